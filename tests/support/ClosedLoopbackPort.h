#pragma once

#include <QHostAddress>
#include <QTcpSocket>

// A loopback port on which nothing listens, held for as long as this lives. Its
// socket is bound but never listens, so connecting to the port is refused; and since
// it is bound exclusively, no other program can bind the port meanwhile. A port only
// found free and let go could be taken by another test's listener before it is used.
class ClosedLoopbackPort {
public:
    ClosedLoopbackPort()
    {
        if (socket_.bind(QHostAddress(QHostAddress::LocalHost), 0, QAbstractSocket::DontShareAddress))
            port_ = socket_.localPort();
    }

    ClosedLoopbackPort(const ClosedLoopbackPort &) = delete;
    ClosedLoopbackPort &operator=(const ClosedLoopbackPort &) = delete;

    // 0 when no port could be held.
    quint16 port() const { return port_; }

private:
    QTcpSocket socket_;
    quint16 port_ = 0;
};
