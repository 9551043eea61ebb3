#pragma once

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A loopback port on which nothing listens, held for as long as this lives. Its
// socket is bound but never listens, so connecting to the port is refused; and since
// it sets no SO_REUSEADDR, no other program can bind the port meanwhile. A port only
// found free and let go could be taken by another test's listener before it is used.
class ClosedLoopbackPort {
public:
    ClosedLoopbackPort()
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto *raw = reinterpret_cast<sockaddr *>(&address);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, raw, sizeof address) == 0 && ::getsockname(fd_, raw, &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~ClosedLoopbackPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    ClosedLoopbackPort(const ClosedLoopbackPort &) = delete;
    ClosedLoopbackPort &operator=(const ClosedLoopbackPort &) = delete;

    // 0 when no port could be held.
    quint16 port() const { return port_; }

private:
    int fd_;
    quint16 port_ = 0;
};
