#include "smtp/SmtpControl.h"

#include "smtp/Mailbox.h"
#include "smtp/MessageData.h"
#include "smtp/SmtpDialogue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>
#include <utility>

using smtp::DialogueStep;

namespace {

Q_LOGGING_CATEGORY(smtpLog, "brevato.smtp")

// The value of the first header with this name, if any.
QString headerValue(const SmtpHeaders &headers, QLatin1StringView name)
{
    for (const SmtpHeaders::Item &item : headers.items())
        if (item.name.compare(name, Qt::CaseInsensitive) == 0)
            return item.value;
    return {};
}

int scodeOf(const DialogueStep &step)
{
    switch (step.failure) {
    case DialogueStep::Failure::Reply: return step.code;
    case DialogueStep::Failure::Protocol: return SmtpControl::NotSmtp;
    case DialogueStep::Failure::Timeout: return SmtpControl::TimedOut;
    case DialogueStep::Failure::ConnectionLost: return SmtpControl::ConnectionLost;
    case DialogueStep::Failure::Insecure: return SmtpControl::TlsFailed;
    case DialogueStep::Failure::Local:
    case DialogueStep::Failure::None: break;
    }
    return SmtpControl::InvalidRequest;
}

}

SmtpControl::SmtpControl(QObject *parent)
    : QObject(parent)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SmtpControl::timerExpired);
    attemptDelay_.setSingleShot(true);
    connect(&attemptDelay_, &QTimer::timeout, this, &SmtpControl::connectNextAddress);
    // A session still open when the program ends is ended as RFC 5321 asks: with QUIT.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { quitAtExit(true); });
}

SmtpControl::~SmtpControl()
{
    if (lookupId_ != -1)
        QHostInfo::abortHostLookup(lookupId_);
    abortAttempts();
    // No event loop may run here, so the relay gets its QUIT but no wait for the answer.
    quitAtExit(false);
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

void SmtpControl::quitAtExit(bool awaitReply)
{
    if (!socket_ || !dialogue_ || closing_ || !dialogue_->ready()
        || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    // From here on nothing is reported: the program is ending.
    socket_->disconnect(this);
    closing_ = true;
    timer_.stop();
    dialogue_->quit();
    for (const DialogueStep &step : dialogue_->takeSteps())
        if (step.kind == DialogueStep::Kind::Write)
            socket_->write(step.bytes.data(), static_cast<qint64>(step.bytes.size()));
    QDeadlineTimer deadline(timeouts_.quit);
    while ((socket_->bytesToWrite() > 0 || socket_->encryptedBytesToWrite() > 0) && !deadline.hasExpired())
        socket_->waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    if (awaitReply) {
        while (!dialogue_->closed() && !deadline.hasExpired()
               && socket_->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            const QByteArray bytes = socket_->readAll();
            dialogue_->received(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        }
    }
    socket_->abort();
}

// The socket is made on first use: making one loads the TLS library, which the form
// should not pay for at start-up.
QSslSocket &SmtpControl::socket()
{
    if (!socket_)
        wireSocket(new QSslSocket(this));
    return *socket_;
}

void SmtpControl::wireSocket(QSslSocket *socket)
{
    socket_ = socket;
    connect(socket_, &QSslSocket::readyRead, this, &SmtpControl::socketReadyRead);
    // Under TLS, bytesWritten only says the plain text was encrypted, before the encrypted
    // bytes even reach the socket's buffer; encryptedBytesWritten says bytes went out.
    connect(socket_, &QSslSocket::bytesWritten, this, [this] {
        if (!socket_->isEncrypted())
            socketBytesWritten();
    });
    connect(socket_, &QSslSocket::encryptedBytesWritten, this, &SmtpControl::socketBytesWritten);
    connect(socket_, &QSslSocket::encrypted, this, &SmtpControl::socketEncrypted);
    connect(socket_, &QSslSocket::errorOccurred, this, &SmtpControl::socketError);
    connect(socket_, &QSslSocket::disconnected, this, &SmtpControl::socketDisconnected);
}

bool SmtpControl::tlsActive() const
{
    return dialogue_ && dialogue_->tlsActive();
}

void SmtpControl::Connect()
{
    if (state_ != Disconnected)
        return;
    startWork();
    dialogue_.reset();
    closing_ = false;
    abortOnClose_ = false;
    verdictDeadline_ = QDeadlineTimer(QDeadlineTimer::Forever);
    setState(Connecting);
    if (remoteHost_.trimmed().isEmpty()) {
        reportError(HostNotFound, QStringLiteral("No mail server is set to connect to."));
        toDisconnected();
        return;
    }
    if (smtp::requiresTls(security_) && !QSslSocket::supportsSsl()) {
        reportError(TlsFailed, QStringLiteral("This computer has no TLS library to encrypt the connection to the "
                                              "mail server with, so nothing was sent."));
        toDisconnected();
        return;
    }
    setState(Resolving);
    if (!fixedAddresses_.isEmpty()) {
        setState(Resolved);
        connectToAddresses(fixedAddresses_);
        return;
    }
    timer_.start(timeouts_.lookup);
    lookupId_ = QHostInfo::lookupHost(remoteHost_.trimmed(), this, &SmtpControl::hostLookedUp);
}

void SmtpControl::hostLookedUp(const QHostInfo &info)
{
    if (info.lookupId() != lookupId_)
        return;
    lookupId_ = -1;
    timer_.stop();
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        reportError(HostNotFound,
                    QStringLiteral("The mail server \"%1\" was not found (%2).").arg(remoteHost_, info.errorString()));
        toDisconnected();
        return;
    }
    setState(Resolved);
    connectToAddresses(info.addresses());
}

void SmtpControl::connectToAddresses(const QList<QHostAddress> &addresses)
{
    if (socket_)
        socket_->abort();
    addresses_ = addresses;
    addressIndex_ = 0;
    timer_.start(timeouts_.connect); // the budget of all attempts together
    connectNextAddress();
}

// Starts an attempt on the next address. A slow first address does not hold up the
// others: the next starts after a short delay while the earlier ones go on.
void SmtpControl::connectNextAddress()
{
    if (addressIndex_ >= addresses_.size())
        return;
    auto *attempt = new QSslSocket(this);
    attempts_.append(attempt);
    connect(attempt, &QSslSocket::connected, this, [this, attempt] { attemptConnected(attempt); });
    connect(attempt, &QSslSocket::errorOccurred, this, [this, attempt] { attemptFailed(attempt); });
    attempt->setPeerVerifyName(remoteHost_.trimmed());
    const QHostAddress &address = addresses_.at(addressIndex_++);
    if (security_ == smtp::TransportSecurity::Implicit) {
        configureTls(*attempt);
        attempt->connectToHostEncrypted(address.toString(), static_cast<quint16>(remotePort_), remoteHost_.trimmed());
    } else {
        attempt->connectToHost(address, static_cast<quint16>(remotePort_));
    }
    if (addressIndex_ < addresses_.size())
        attemptDelay_.start(timeouts_.attemptDelay);
}

void SmtpControl::attemptFailed(QSslSocket *attempt)
{
    const QString why = attempt->errorString();
    const bool refused = attempt->error() == QAbstractSocket::ConnectionRefusedError;
    attempts_.removeOne(attempt);
    attempt->disconnect(this);
    attempt->deleteLater();
    if (addressIndex_ < addresses_.size()) {
        attemptDelay_.stop();
        connectNextAddress(); // a failure frees the way for the next at once
        return;
    }
    if (!attempts_.isEmpty())
        return;
    // The last attempt to end speaks for all of them.
    timer_.stop();
    reportError(
        refused ? ConnectionRefused : NetworkError,
        QStringLiteral("Cannot connect to the mail server %1 port %2: %3.").arg(remoteHost_).arg(remotePort_).arg(why));
    toDisconnected();
}

void SmtpControl::attemptConnected(QSslSocket *attempt)
{
    attempts_.removeOne(attempt);
    attempt->disconnect(this);
    abortAttempts();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
    }
    wireSocket(attempt);
    socketConnected();
}

void SmtpControl::abortAttempts()
{
    attemptDelay_.stop();
    for (QSslSocket *attempt : std::as_const(attempts_)) {
        attempt->disconnect(this);
        attempt->abort();
        attempt->deleteLater();
    }
    attempts_.clear();
}

void SmtpControl::socketConnected()
{
    timer_.stop();
    dialogue_ = std::make_unique<smtp::SmtpDialogue>(security_, security_ != smtp::TransportSecurity::Off
                                                                    && QSslSocket::supportsSsl());
    // EHLO names the client by its address literal (RFC 5321 §4.1.3): always true, never guessed.
    const QHostAddress local = socket().localAddress();
    const QString literal = local.protocol() == QAbstractSocket::IPv6Protocol
                                ? QStringLiteral("[IPv6:%1]").arg(local.toString())
                                : QStringLiteral("[%1]").arg(local.toString());
    dialogue_->connected(literal.toStdString());
    armReplyTimer();
}

void SmtpControl::socketReadyRead()
{
    const QByteArray bytes = socket().readAll();
    if (!dialogue_ || closing_)
        return;
    dialogue_->received(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    runSteps();
}

void SmtpControl::socketBytesWritten()
{
    if (!payloadPending_ || !dialogue_)
        return;
    // The message data is the last thing written, so what still waits in the socket's
    // buffers, plain or encrypted, is message data that has not left.
    const qint64 unsent = socket().bytesToWrite() + socket().encryptedBytesToWrite();
    const qint64 sent = std::clamp<qint64>(bytesTotal_ - unsent, 0, bytesTotal_);
    if (sent == bytesWritten_ && unsent > 0)
        return; // encrypted, not yet sent: no progress on the wire
    bytesWritten_ = sent;
    postDocument(SmtpDocInput::DocData);
    if (unsent == 0) {
        payloadPending_ = false;
        bytesWritten_ = bytesTotal_;
        dialogue_->payloadFlushed();
    }
    armReplyTimer(); // progress restarts the data-block wait
}

void SmtpControl::socketEncrypted()
{
    if (!dialogue_)
        return;
    dialogue_->tlsStarted();
    runSteps();
}

void SmtpControl::socketError()
{
    const QAbstractSocket::SocketError error = socket().error();
    if (!dialogue_ || closing_)
        return;
    if (error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::SslInternalError
        || error == QAbstractSocket::SslInvalidUserDataError) {
        // Before the handshake is done, only greetings and EHLO/STARTTLS have crossed.
        const QString unsent = dialogue_->tlsActive() ? QString() : QStringLiteral(" Nothing was sent.");
        reportError(TlsFailed, QStringLiteral("The secure (TLS) connection to the mail server failed: %1.%2")
                                   .arg(socket().errorString(), unsent));
        closing_ = true;
        socket().abort();
        toDisconnected();
        return;
    }
    if (error != QAbstractSocket::RemoteHostClosedError) {
        // The connection broke: the dialogue says what it was waiting for.
        dialogue_->connectionLost();
        runSteps();
        socket().abort();
        toDisconnected();
    }
}

void SmtpControl::socketDisconnected()
{
    if (state_ == Disconnected)
        return;
    if (dialogue_ && !closing_) {
        dialogue_->connectionLost();
        runSteps();
    }
    toDisconnected();
}

void SmtpControl::timerExpired()
{
    if (lookupId_ != -1) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
        reportError(TimedOut, QStringLiteral("Looking up the mail server \"%1\" took too long.").arg(remoteHost_));
        toDisconnected();
        return;
    }
    if (!dialogue_) {
        if (state_ == Resolved) {
            abortAttempts();
            reportError(TimedOut, QStringLiteral("Connecting to the mail server %1 port %2 took too long.")
                                      .arg(remoteHost_)
                                      .arg(remotePort_));
            toDisconnected();
        }
        return;
    }
    if (closing_) {
        socket().abort();
        toDisconnected();
        return;
    }
    // A peer that does not answer will not take a QUIT either: the connection is cut.
    abortOnClose_ = true;
    dialogue_->timedOut();
    runSteps();
}

void SmtpControl::runSteps()
{
    for (DialogueStep &step : dialogue_->takeSteps()) {
        switch (step.kind) {
        case DialogueStep::Kind::Write:
            socket().write(step.bytes.data(), static_cast<qint64>(step.bytes.size()));
            break;
        case DialogueStep::Kind::WriteData:
            bytesWritten_ = 0;
            payloadPending_ = true;
            postDocument(SmtpDocInput::DocHeaders);
            socket().write(step.bytes.data(), static_cast<qint64>(step.bytes.size()));
            break;
        case DialogueStep::Kind::StartTls:
            configureTls(socket());
            socket().startClientEncryption();
            break;
        case DialogueStep::Kind::SessionReady: setState(Connected); break;
        case DialogueStep::Kind::AddressVerified: post([this] { emit OnVerify(); }); break;
        case DialogueStep::Kind::AddressNotVerified: break;
        case DialogueStep::Kind::MessageAccepted:
            if (!step.text.empty())
                qCWarning(smtpLog) << "The relay accepted the message, but"
                                   << QString::fromStdString(step.text).toUtf8().constData();
            payloadPending_ = false;
            bytesWritten_ = bytesTotal_; // the server has all of it
            postDocument(SmtpDocInput::DocFinished);
            documentActive_ = false;
            break;
        case DialogueStep::Kind::Failed:
            reportError(scodeOf(step), QString::fromStdString(step.text));
            if (documentActive_) {
                payloadPending_ = false;
                postDocument(SmtpDocInput::DocFinished);
                documentActive_ = false;
            }
            break;
        case DialogueStep::Kind::Close:
            // Message data still queued is of no use to anyone: cut instead of flushing it.
            closeConnection(!abortOnClose_ && !payloadPending_);
            return;
        }
    }
    if (dialogue_->ready() && working_)
        finishWork();
    armReplyTimer();
}

// The system's CAs and the seller's own; the peer is always verified, its name against the relay host.
void SmtpControl::configureTls(QSslSocket &socket)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (!extraCas_.isEmpty())
        configuration.addCaCertificates(extraCas_);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket.setSslConfiguration(configuration);
}

void SmtpControl::armReplyTimer()
{
    if (!dialogue_ || closing_)
        return;
    using smtp::ReplyWait;
    switch (dialogue_->waitingFor()) {
    case ReplyWait::None: timer_.stop(); break;
    case ReplyWait::Greeting: timer_.start(timeouts_.greeting); break;
    case ReplyWait::Command: timer_.start(timeouts_.command); break;
    case ReplyWait::TlsHandshake: timer_.start(timeouts_.tlsHandshake); break;
    case ReplyWait::MailRcpt: timer_.start(timeouts_.mailRcpt); break;
    case ReplyWait::DataInit: timer_.start(timeouts_.dataInit); break;
    case ReplyWait::DataBlock:
    case ReplyWait::DataTerm: {
        // After a Disconnect the relay's verdict on the order is awaited only briefly.
        const auto limit = dialogue_->waitingFor() == ReplyWait::DataBlock ? timeouts_.dataBlock : timeouts_.dataTerm;
        const auto left = std::chrono::milliseconds(verdictDeadline_.remainingTime());
        timer_.start(verdictDeadline_.isForever() ? limit : std::min(limit, left));
        break;
    }
    case ReplyWait::Quit: timer_.start(timeouts_.quit); break;
    }
}

void SmtpControl::closeConnection(bool graceful)
{
    closing_ = true;
    payloadPending_ = false;
    if (!graceful) {
        socket().abort();
        toDisconnected();
        return;
    }
    // What is written (a QUIT, say) still goes out; a peer that does not take it is cut off.
    timer_.start(timeouts_.quit);
    socket().disconnectFromHost();
    if (socket().state() == QAbstractSocket::UnconnectedState)
        toDisconnected();
}

void SmtpControl::toDisconnected()
{
    timer_.stop();
    abortAttempts();
    if (lookupId_ != -1) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    closing_ = true;
    if (state_ != Disconnected) {
        if (documentActive_) {
            postDocument(SmtpDocInput::DocFinished);
            documentActive_ = false;
        }
        setState(Disconnected);
    }
    payloadPending_ = false;
    if (working_)
        finishWork();
}

void SmtpControl::Verify(const QString &address)
{
    if (state_ != Connected || !dialogue_ || !dialogue_->ready() || working_) {
        // Busy still rises and falls, so a caller waiting on it sees the error first.
        startWork();
        reportError(InvalidRequest, QStringLiteral("The address cannot be verified: not connected, or busy."));
        finishWork();
        return;
    }
    startWork();
    dialogue_->verify(address.toStdString());
    runSteps();
}

void SmtpControl::SendDocument(const SmtpHeaders &headers, const QString &body)
{
    if (state_ != Connected || !dialogue_ || !dialogue_->ready()) {
        startWork();
        reportError(InvalidRequest, QStringLiteral("The message cannot be sent: not connected, or busy."));
        finishWork();
        return;
    }
    std::vector<smtp::HeaderField> fields;
    for (const SmtpHeaders::Item &item : headers.items())
        fields.push_back({item.name.toStdString(), item.value.toStdString()});
    const QString date = QDateTime::currentDateTime().toString(Qt::RFC2822Date);
    smtp::MessageData data = smtp::buildMessageData(fields, body.toStdString(), date.toStdString());
    if (!data.error.empty()) {
        startWork();
        reportError(InvalidRequest, QString::fromStdString(data.error));
        finishWork();
        return;
    }
    const std::string from = smtp::envelopeAddress(headerValue(headers, QLatin1StringView("From")).toStdString());
    const std::string to = smtp::envelopeAddress(headerValue(headers, QLatin1StringView("To")).toStdString());

    startWork();
    documentActive_ = true;
    bytesTotal_ = static_cast<qint64>(data.bytes.size());
    bytesWritten_ = 0;
    postDocument(SmtpDocInput::DocBegin);
    dialogue_->sendMessage(from, to, std::move(data.bytes));
    runSteps();
}

void SmtpControl::Disconnect()
{
    if (state_ == Disconnected || state_ == Disconnecting)
        return;
    if (dialogue_ && !dialogue_->closed() && !closing_) {
        // The server is there: end with QUIT. An order already on its way gets its
        // reply first, so a delivered order is reported as delivered.
        startWork();
        setState(Disconnecting);
        verdictDeadline_ = QDeadlineTimer(timeouts_.finalReplyOnDisconnect);
        dialogue_->quit();
        runSteps();
        return;
    }
    // Work in hand is cut short: it fails, and the connection goes at once.
    if (working_)
        reportError(InvalidRequest, QStringLiteral("The connection was closed before the work in hand was done."));
    closing_ = true;
    setState(Disconnecting);
    socket().abort();
    toDisconnected();
}

void SmtpControl::startWork()
{
    working_ = true;
    if (!busy_) {
        busy_ = true;
        emit BusyChanged(true);
    }
}

void SmtpControl::finishWork()
{
    working_ = false;
    // Busy falls in turn with the events, so a waiter sees them all first; work
    // started and ended by an event handler meanwhile keeps it up until its own end.
    ++pendingFinishes_;
    post([this] {
        --pendingFinishes_;
        if (!working_ && pendingFinishes_ == 0 && busy_) {
            busy_ = false;
            emit BusyChanged(false);
        }
    });
}

void SmtpControl::reportError(int scode, const QString &description)
{
    post([this, scode, description] {
        SmtpErrorEvent error;
        error.Number = static_cast<short>(scode);
        error.Description = description;
        error.Scode = scode;
        error.Source = sourceName();
        emit OnError(&error);
        if (!error.CancelDisplay && errorDisplay_)
            errorDisplay_(error.Description);
    });
}

void SmtpControl::setState(int state)
{
    state_ = state;
    post([this, state] { emit OnStateChanged(state); });
}

void SmtpControl::postDocument(int state)
{
    post([this, state, total = bytesTotal_, written = bytesWritten_] {
        docInput_.setProgress(state, total, written);
        emit OnDocInput(&docInput_);
    });
}

void SmtpControl::post(std::function<void()> event)
{
    events_.append(std::move(event));
    QMetaObject::invokeMethod(this, &SmtpControl::deliverNext, Qt::QueuedConnection);
}

void SmtpControl::deliverNext()
{
    if (events_.isEmpty())
        return;
    const std::function<void()> event = events_.takeFirst();
    event();
}
