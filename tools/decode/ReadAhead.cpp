#include "decode/ReadAhead.h"

#include "decode/MimeText.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>

namespace decode {

namespace {

// How far the workers may run ahead of the visitor, in files and in bytes. A file is
// counted at its size while its bytes are read and checked, then at what its parsing
// and its texts take, which its shape tells (MessageShapeCheck::parsedCost).
constexpr std::size_t MostAhead = 64;
constexpr std::size_t MostAheadBytes = 24u << 20;
constexpr std::size_t HeldPerFile = 4096;
// A visitor that keeps up with the workers is woken once for this many messages, not for
// each: every wake costs two system calls and a switch of threads.
constexpr std::size_t WakeEvery = 16;

// What a file holds while it is read and checked: a little for one a worker leaves to the caller.
std::size_t heldFor(const SmallMailFile *file)
{
    return file ? HeldPerFile + file->size() : HeldPerFile;
}

struct Event {
    MessageSource source;
    std::optional<MessageTexts> texts; // nothing: a failure
    std::string reason{};

    void deliver(MailVisitor &visitor) const
    {
        if (texts)
            visitor.message(source, *texts);
        else
            visitor.failure(source, reason);
    }
};

// Keeps what a visitor is handed, to hand it on later.
class EventList : public MailVisitor {
public:
    void message(const MessageSource &source, const MessageTexts &texts) override { events.push_back({source, texts}); }
    void failure(const MessageSource &source, const std::string &reason) override
    {
        events.push_back({source, std::nullopt, reason});
    }
    std::vector<Event> events;
};

// One listed file: a folder's failure to hand on, or a file a worker reads if it can.
struct Item {
    ListedFile file{};
    EventList listed{}; // failures met while listing, delivered before the file
    EventList read{};
    bool done = false;
    bool readByWorker = false;
    std::size_t held = 0; // bytes counted against the read-ahead while it waits
};

class Workers {
public:
    Workers(std::vector<Item> &items, const MailLimits &limits, const MailVisitor &visitor)
        : items_(items)
        , limits_(limits)
        , visitor_(visitor)
        , workerCount_(std::clamp(std::thread::hardware_concurrency(), 1u, 4u))
    {
        for (unsigned i = 0; i < workerCount_; ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~Workers()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread &thread : threads_)
            thread.join();
    }
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    // Waits until the item has been taken care of; the end of the run of items from it
    // that are, which the visitor takes. The workers run on past them. Taking a run at a
    // time, the visitor and the workers seldom wait for each other's lock.
    std::size_t await(std::size_t index)
    {
        std::unique_lock lock(mutex_);
        if (!items_[index].done) {
            awaited_ = index;
            visitorWakes_.wait(lock, [&] { return mayWake(index); });
            awaited_.reset();
        }
        std::size_t end = index;
        while (end < items_.size() && items_[end].done)
            ++end;
        consumed_ = end;
        return end;
    }

    // The items have been delivered: what they held is free for the workers. Done items
    // are the visitor's alone, so they are emptied without the lock.
    void release(std::size_t begin, std::size_t end)
    {
        std::size_t freed = 0;
        for (std::size_t i = begin; i < end; ++i) {
            freed += items_[i].held;
            items_[i] = Item{};
        }
        {
            const std::lock_guard lock(mutex_);
            held_ -= freed;
        }
        changed_.notify_all();
    }

private:
    // Whether the visitor waiting for the item may go on: it is done, and so are the items
    // after it up to a batch, or every worker waits too (no more can come until the
    // visitor frees what the waiting items hold). With the lock held.
    bool mayWake(std::size_t index) const
    {
        const std::size_t batchEnd = std::min(index + WakeEvery, items_.size()) - 1;
        return items_[index].done && (items_[batchEnd].done || idle_ == workerCount_);
    }

    // With the lock held.
    void wakeVisitorIfReady()
    {
        if (awaited_ && mayWake(*awaited_))
            visitorWakes_.notify_one();
    }

    // Waits until ready, counted as idle meanwhile. With the lock held.
    template <typename Ready> void waitUntil(std::unique_lock<std::mutex> &lock, Ready ready)
    {
        if (ready())
            return;
        ++idle_;
        wakeVisitorIfReady();
        changed_.wait(lock, ready);
        --idle_;
    }

    void work()
    {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(mutex_);
                waitUntil(lock, [&] { return stopping_ || next_ >= items_.size() || next_ < consumed_ + MostAhead; });
                if (stopping_ || next_ >= items_.size()) {
                    ++idle_; // for good
                    wakeVisitorIfReady();
                    return;
                }
                index = next_++;
            }
            Item &item = items_[index];
            // The file the visitor waits for is always read; those after it only within the bytes.
            const std::unique_ptr<SmallMailFile> file = SmallMailFile::open(item.file, limits_);
            if (!reserve(item, index, heldFor(file.get())))
                return;
            bool read = false;
            try {
                // Parsed only once what the parsing takes is free, as its shape tells it.
                const bool loaded = file && file->load(limits_);
                if (loaded && !reserve(item, index, HeldPerFile + file->cost()))
                    return;
                read = loaded && file->read(item.read, limits_);
                for (Event &event : item.read.events)
                    if (read && event.texts)
                        visitor_.prepare(*event.texts);
            } catch (const std::bad_alloc &) {
                item.read.events.clear(); // read again on the caller's thread
            }
            const std::lock_guard lock(mutex_);
            item.readByWorker = read;
            item.done = true;
            wakeVisitorIfReady();
        }
    }

    // Waits until the item may hold held bytes (the item the visitor waits for always
    // may), then counts them for it, in place of what it held; false when stopping.
    bool reserve(Item &item, std::size_t index, std::size_t held)
    {
        std::unique_lock lock(mutex_);
        waitUntil(lock, [&] { return stopping_ || index <= consumed_ || held_ - item.held + held <= MostAheadBytes; });
        if (stopping_)
            return false;
        held_ = held_ - item.held + held;
        item.held = held;
        return true;
    }

    std::vector<Item> &items_;
    const MailLimits &limits_;
    const MailVisitor &visitor_;
    std::mutex mutex_;
    std::condition_variable changed_; // for the workers
    std::condition_variable visitorWakes_;
    std::optional<std::size_t> awaited_; // the item the visitor sleeps for
    const unsigned workerCount_;
    unsigned idle_ = 0; // workers waiting, or done for good
    std::size_t next_ = 0;
    std::size_t consumed_ = 0;
    std::size_t held_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}

void readMailPathsAhead(const std::vector<std::string> &paths, MailVisitor &visitor, const MailLimits &limits)
{
    initialiseMime(); // once, before any worker parses
    std::vector<Item> items;
    EventList listing;
    bool standardInputListed = false;
    for (const std::string &path : paths) {
        if (path == "-" && std::exchange(standardInputListed, true)) {
            listing.failure({"standard input", 0}, "\"-\" given again: standard input is read once, at the first");
            continue;
        }
        listMailFiles(
            path,
            [&](const ListedFile &file) {
                items.push_back({file});
                items.back().listed.events = std::move(listing.events);
                listing.events.clear();
            },
            listing);
    }

    {
        Workers workers(items, limits, visitor);
        for (std::size_t begin = 0; begin < items.size();) {
            const std::size_t end = workers.await(begin);
            for (std::size_t i = begin; i < end; ++i) {
                const Item &item = items[i];
                for (const Event &event : item.listed.events)
                    event.deliver(visitor);
                if (item.readByWorker) {
                    for (const Event &event : item.read.events)
                        event.deliver(visitor);
                } else {
                    readMailPath(item.file.path, visitor, limits);
                }
            }
            workers.release(begin, end); // their texts are no longer needed
            begin = end;
        }
    }
    for (const Event &event : listing.events) // failures after the last file
        event.deliver(visitor);
}

}
