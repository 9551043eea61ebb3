#include "decode/ReadAhead.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

namespace decode {

namespace {

// Enough to keep both threads busy; few enough that a queue of large texts stays small.
constexpr std::size_t MostWaiting = 32;

struct Event {
    MessageSource source;
    std::optional<MessageTexts> texts; // nothing: a failure
    std::string reason{};
};

// A queue of one writer and one reader that makes the writer wait while it is full.
class EventQueue : public MailVisitor {
public:
    void message(const MessageSource &source, const MessageTexts &texts) override { push({source, texts}); }
    void failure(const MessageSource &source, const std::string &reason) override
    {
        push({source, std::nullopt, reason});
    }

    void close()
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    // The next event, or nothing once the writer has closed the queue and it is empty.
    std::optional<Event> pop()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !events_.empty() || closed_; });
        if (events_.empty())
            return std::nullopt;
        Event event = std::move(events_.front());
        events_.pop_front();
        changed_.notify_all();
        return event;
    }

private:
    void push(Event event)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return events_.size() < MostWaiting; });
        events_.push_back(std::move(event));
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Event> events_;
    bool closed_ = false;
};

}

void readMailPathsAhead(const std::vector<std::string> &paths, MailVisitor &visitor, const MailLimits &limits)
{
    EventQueue queue;
    std::thread reader([&] {
        for (const std::string &path : paths) {
            try {
                readMailPath(path, queue, limits);
            } catch (const std::bad_alloc &) {
                queue.failure({path, 0}, "not enough memory to read it");
            }
        }
        queue.close();
    });
    while (std::optional<Event> event = queue.pop()) {
        if (event->texts)
            visitor.message(event->source, *event->texts);
        else
            visitor.failure(event->source, event->reason);
    }
    reader.join();
}

}
