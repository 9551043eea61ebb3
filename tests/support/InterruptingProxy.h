#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// Passes connections on 127.0.0.1 through to a server's port, until the server has sent
// a given number of bytes in all: then it closes every connection (Cut), or passes
// nothing more on and holds them open (Stall), as a network that fails mid-transfer.
class InterruptingProxy {
public:
    enum class After { Cut, Stall };

    InterruptingProxy(std::uint16_t serverPort, std::uint64_t serverBytes, After after);
    ~InterruptingProxy();
    InterruptingProxy(const InterruptingProxy &) = delete;
    InterruptingProxy &operator=(const InterruptingProxy &) = delete;

    std::uint16_t port() const { return port_; }
    // Whether the server's bytes ran out within the time.
    bool waitUntilInterrupted(int milliseconds);
    // Passes everything on again, for good.
    void release();

private:
    void accept();
    void pass(int client);

    std::uint16_t serverPort_;
    std::uint64_t budget_;
    After after_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable interrupted_;
    std::uint64_t sent_ = 0;
    bool spent_ = false;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};
