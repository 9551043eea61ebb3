/*
 * Relays TCP connections from a kernel-chosen loopback port to a server's loopback port, and stops
 * the server-to-client direction once a shared byte budget is used up. The constructor binds the
 * listener and starts an accept thread. That thread polls every 100 ms and starts one pass thread
 * per client, which opens its own server connection and copies bytes both ways. All pass threads
 * add server bytes to sent_ under mutex_. The thread that reaches budget_ sets spent_ and wakes
 * waitUntilInterrupted; after that, Cut closes every pair, while Stall stops reading from the
 * server but still forwards client bytes.
 */
#include "InterruptingProxy.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace {

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Loops until every byte is written, because send may take only part of the buffer. MSG_NOSIGNAL
// makes a closed peer return an error instead of raising SIGPIPE. Returns false on an error or a
// zero return.
bool sendAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}

InterruptingProxy::InterruptingProxy(std::uint16_t serverPort, std::uint64_t serverBytes, After after)
    : serverPort_(serverPort)
    , budget_(serverBytes)
    , after_(after)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back into port_.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(listener_, 8);
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread(&InterruptingProxy::accept, this);
}

InterruptingProxy::~InterruptingProxy()
{
    // The accept and pass threads check stopping_ at least once per 100 ms poll timeout, so the
    // joins below return. The acceptor is joined first, so threads_ no longer grows while it is
    // walked.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    for (std::thread &thread : threads_)
        thread.join();
    ::close(listener_);
}

bool InterruptingProxy::waitUntilInterrupted(int milliseconds)
{
    std::unique_lock lock(mutex_);
    return interrupted_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return spent_; });
}

void InterruptingProxy::release()
{
    const std::lock_guard lock(mutex_);
    // sent_ is kept, so budget_ - sent_ stays huge and every later read gets a full buffer. Under
    // Cut, connections that already closed stay closed.
    budget_ = UINT64_MAX;
    spent_ = false;
}

void InterruptingProxy::accept()
{
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        threads_.emplace_back(&InterruptingProxy::pass, this, client);
    }
}

void InterruptingProxy::pass(int client)
{
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(serverPort_);
    if (::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(server);
        ::close(client);
        return;
    }
    std::array<char, 16 * 1024> buffer{};
    bool open = true;
    while (open && !stopping_) {
        {
            const std::lock_guard lock(mutex_);
            if (spent_ && after_ == After::Cut)
                break;
        }
        std::array<pollfd, 2> fds{{{client, POLLIN, 0}, {server, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        if (fds[0].revents) {
            const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
            open = n > 0 && sendAll(server, buffer.data(), static_cast<std::size_t>(n));
        }
        if (open && fds[1].revents) {
            std::size_t allowed = buffer.size();
            {
                const std::lock_guard lock(mutex_);
                // Example: budget_ 100 and sent_ 90 give min(16384, 10) = 10. The recv below then
                // cannot overshoot the budget, and sent_ lands exactly on 100.
                allowed = spent_ ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(allowed, budget_ - sent_));
            }
            if (allowed == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20)); // stalled: the server's bytes wait
                continue;
            }
            const ssize_t n = ::recv(server, buffer.data(), allowed, 0);
            open = n > 0 && sendAll(client, buffer.data(), static_cast<std::size_t>(n));
            if (n > 0) {
                const std::lock_guard lock(mutex_);
                sent_ += static_cast<std::uint64_t>(n);
                if (sent_ >= budget_ && !spent_) {
                    spent_ = true;
                    interrupted_.notify_all();
                }
            }
        }
    }
    ::close(server);
    ::close(client);
}
