#pragma once

#include "smtp/SmtpDocInput.h"
#include "smtp/SmtpErrorEvent.h"
#include "smtp/SmtpTimeouts.h"
#include "smtp/TransportSecurity.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

class QHostInfo;
class QSslSocket;

namespace smtp {
class SmtpDialogue;
}

// An SMTP client for one session with one mail server, on the UI thread's event
// loop. Calls return at once; results arrive as the On... signals, always from the
// event loop, in the order things happened, never from inside a call.
class SmtpControl : public QObject {
    Q_OBJECT

public:
    // Connection states as State reads them and OnStateChanged reports them.
    enum ConnectionState {
        Connecting = 1,
        Resolving = 2,
        Resolved = 3,
        Connected = 4,
        Disconnecting = 5,
        Disconnected = 6,
    };

    // Scode of errors that are not a reply of the server (those carry the reply code).
    enum ErrorCode {
        HostNotFound = 1001,
        ConnectionRefused = 1002,
        ConnectionLost = 1003,
        TimedOut = 1004,
        TlsFailed = 1005,
        NotSmtp = 1006,
        InvalidRequest = 1007, // a call the control cannot carry out (not connected, bad message)
        NetworkError = 1008,
    };

    explicit SmtpControl(QObject *parent = nullptr);
    ~SmtpControl() override;

    QString RemoteHost() const { return remoteHost_; }
    void setRemoteHost(const QString &host) { remoteHost_ = host; }
    int RemotePort() const { return remotePort_; }
    void setRemotePort(int port) { remotePort_ = port; }

    int State() const { return state_; }
    // True from a call until its work is done and its events have been delivered.
    bool Busy() const { return busy_; }
    SmtpDocInput &DocInput() { return docInput_; }

    void Connect();
    void Verify(const QString &address);
    void SendDocument(const SmtpHeaders &headers, const QString &body);
    void Disconnect();

    void setTimeouts(const SmtpTimeouts &timeouts) { timeouts_ = timeouts; }
    // The addresses to try instead of looking RemoteHost up (a test's own; empty: look up).
    void setResolvedAddresses(const QList<QHostAddress> &addresses) { fixedAddresses_ = addresses; }
    const SmtpTimeouts &timeouts() const { return timeouts_; }
    // How the connection is protected; STARTTLS is required unless set otherwise.
    void setTransportSecurity(smtp::TransportSecurity security) { security_ = security; }
    smtp::TransportSecurity transportSecurity() const { return security_; }
    // Certificate authorities trusted besides the system's (a test relay's own, say).
    void setExtraCaCertificates(const QList<QSslCertificate> &certificates) { extraCas_ = certificates; }
    // Shows an error whose handler left CancelDisplay false. The control has no
    // window of its own; without a display such errors are only signalled.
    using ErrorDisplay = std::function<void(const QString &description)>;
    void setErrorDisplay(ErrorDisplay display) { errorDisplay_ = std::move(display); }
    // Whether the last session ran under TLS.
    bool tlsActive() const;

    static QString sourceName() { return QStringLiteral("SmtpControl"); }

Q_SIGNALS:
    void OnStateChanged(int State);
    void OnVerify();
    void OnDocInput(SmtpDocInput *DocInput);
    void OnError(SmtpErrorEvent *error);
    // Busy fell (false) or rose (true): lets a caller wait without polling.
    void BusyChanged(bool busy);

private:
    void hostLookedUp(const QHostInfo &info);
    void connectToAddresses(const QList<QHostAddress> &addresses);
    void connectNextAddress();
    void attemptConnected(QSslSocket *attempt);
    void attemptFailed(QSslSocket *attempt);
    void abortAttempts();
    void wireSocket(QSslSocket *socket);
    void socketConnected();
    void socketReadyRead();
    void socketBytesWritten();
    void socketEncrypted();
    void socketError();
    void socketDisconnected();
    void timerExpired();

    void runSteps();
    void configureTls(QSslSocket &socket);
    void armReplyTimer();
    // Ends an open session when the program ends: QUIT, and its reply awaited when asked.
    void quitAtExit(bool awaitReply);
    void closeConnection(bool graceful);
    void toDisconnected();
    void startWork();
    void finishWork();
    void reportError(int scode, const QString &description);
    void setState(int state);
    void postDocument(int state);
    void post(std::function<void()> event);
    void deliverNext();

    QString remoteHost_;
    int remotePort_ = 25;
    int state_ = Disconnected;
    bool busy_ = false;
    bool working_ = false;
    int pendingFinishes_ = 0;
    SmtpDocInput docInput_;
    SmtpTimeouts timeouts_;
    smtp::TransportSecurity security_ = smtp::TransportSecurity::StartTls;
    QList<QSslCertificate> extraCas_;

    QSslSocket &socket();

    QSslSocket *socket_ = nullptr;
    QTimer timer_;
    int lookupId_ = -1;
    QList<QHostAddress> fixedAddresses_;
    QList<QHostAddress> addresses_;
    qsizetype addressIndex_ = 0;
    // Connection attempts still running; the first to connect becomes socket_.
    QList<QSslSocket *> attempts_;
    QTimer attemptDelay_;
    std::unique_ptr<smtp::SmtpDialogue> dialogue_;
    bool closing_ = false;
    bool abortOnClose_ = false;
    // Set by Disconnect: how long the reply to a message already sent may still take.
    QDeadlineTimer verdictDeadline_{QDeadlineTimer::Forever};

    bool documentActive_ = false;
    bool payloadPending_ = false;
    qint64 bytesTotal_ = 0;
    qint64 bytesWritten_ = 0;

    QList<std::function<void()>> events_;
    ErrorDisplay errorDisplay_;
};
