/*
 * Runs an SMTP server inside the test that answers from an editable reply table and records the
 * client's command lines and message data. The constructor fills the default table and listens on
 * a free loopback port. Listener decides per connection whether the socket can take STARTTLS.
 * accept() sends the greeting to each new client and then hands its bytes to readClient().
 * readClient() cuts the bytes into CR LF command lines or, after a 354, collects message data up
 * to the lone dot. answer() sends every reply, so it is where the special texts and the global
 * delay apply. All clients share one parse buffer and one data-mode flag, and both are reset at
 * each new connection.
 */
#include "ScriptedSmtpServer.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

ScriptedSmtpServer::ScriptedSmtpServer()
{
    replies = {
        {QStringLiteral("EHLO"), QStringLiteral("250-test.example\r\n250-SIZE 10240000\r\n250 8BITMIME")},
        {QStringLiteral("HELO"), QStringLiteral("250 test.example")},
        {QStringLiteral("VRFY"), QStringLiteral("252 2.0.0 Will try")},
        {QStringLiteral("MAIL"), QStringLiteral("250 2.1.0 Ok")},
        {QStringLiteral("RCPT"), QStringLiteral("250 2.1.5 Ok")},
        {QStringLiteral("DATA"), QStringLiteral("354 End data with <CR><LF>.<CR><LF>")},
        {QStringLiteral("."), QStringLiteral("250 2.0.0 Ok: queued as 4F2A")},
        {QStringLiteral("RSET"), QStringLiteral("250 2.0.0 Ok")},
        {QStringLiteral("QUIT"), QStringLiteral("221 2.0.0 Bye")},
        {QStringLiteral("STARTTLS"), QStringLiteral("454 4.7.0 TLS not available")},
    };
    connect(&server_, &QTcpServer::newConnection, this, &ScriptedSmtpServer::accept);
    // Port 0 lets the system pick a free port, which port() then reads back from the server.
    server_.listen(QHostAddress::LocalHost, 0);
}

void ScriptedSmtpServer::Listener::incomingConnection(qintptr descriptor)
{
    // Without a certificate, QTcpServer's own handling makes a plain QTcpSocket, so STARTTLS falls
    // through to the table's reply.
    if (owner_.tlsCertificate.isNull()) {
        QTcpServer::incomingConnection(descriptor);
        return;
    }
    // Parented to the listener, as Qt parents the plain sockets it makes, so dropClients() finds
    // sockets of both kinds.
    auto *socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    socket->setLocalCertificate(owner_.tlsCertificate);
    socket->setPrivateKey(owner_.tlsKey);
    // Queued like a plain socket, so accept() takes it through nextPendingConnection() without
    // knowing it is TLS-capable.
    addPendingConnection(socket);
}

void ScriptedSmtpServer::accept()
{
    // One newConnection signal can stand for several queued clients, so the loop drains them all.
    while (QTcpSocket *client = server_.nextPendingConnection()) {
        ++connections;
        pending_.clear();
        inData_ = false;
        connect(client, &QTcpSocket::readyRead, this, [this, client] { readClient(client); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        answer(client, greeting);
    }
}

void ScriptedSmtpServer::dropClients()
{
    for (QTcpSocket *client : server_.findChildren<QTcpSocket *>())
        client->disconnectFromHost();
}

void ScriptedSmtpServer::readClient(QTcpSocket *client)
{
    // This only takes effect once data mode began in an earlier call. Bytes already in pending_
    // stay unparsed, and nothing more is read.
    if (inData_ && stallInData) {
        client->setReadBufferSize(1); // Qt stops taking bytes from the kernel: its buffers fill up
        return;
    }
    pending_ += client->readAll();
    for (;;) {
        if (inData_) {
            // In data mode, pending_ holds only data, because the DATA line was removed. With 100
            // set and 150 bytes arrived, the client is aborted before any reply.
            if (closeInDataAfter >= 0 && pending_.size() >= closeInDataAfter) {
                client->abort();
                return;
            }
            // An empty message arrives as ".\r\n" straight after the DATA line. Otherwise the end
            // is the CR LF that closes the last data line, followed by ".\r\n".
            const qsizetype end = pending_.startsWith(".\r\n") ? 0 : pending_.indexOf("\r\n.\r\n");
            if (end < 0)
                return;
            // For "Hi\r\n.\r\n", end is 2, so the message kept is "Hi\r\n" (4 bytes) and 7 bytes
            // are removed. For ".\r\n", nothing is kept and 3 bytes are removed.
            const qsizetype dataEnd = end == 0 ? 0 : end + 2;
            messages.append(pending_.left(dataEnd));
            pending_.remove(0, dataEnd + 3);
            inData_ = false;
            commands.append(QStringLiteral("."));
            Q_EMIT messageReceived();
            // The "." reply goes through answer(), so Silent and Close work for it too. The timer
            // is bound to the client, so it is dropped if the socket is gone.
            const QString verdict = replies.value(QStringLiteral("."));
            if (finalReplyDelayMs > 0)
                QTimer::singleShot(finalReplyDelayMs, client, [this, client, verdict] { answer(client, verdict); });
            else
                answer(client, verdict);
            // Commands pipelined behind the final dot are parsed in the same call.
            continue;
        }
        const qsizetype end = pending_.indexOf("\r\n");
        if (end < 0)
            return;
        const QString line = QString::fromUtf8(pending_.left(end));
        pending_.remove(0, end + 2);
        commands.append(line);
        // The verb is the first word, cut at a colon and upper-cased. For example, "mail
        // FROM:<a@x>" gives "MAIL".
        const QString verb = line.section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0).toUpper();
        const QString reply = replies.value(verb, QStringLiteral("502 5.5.2 Error: command not recognized"));
        // Data mode starts only if DATA's reply is a 354, so a test that makes DATA fail keeps the
        // server reading commands.
        if (verb == QLatin1StringView("DATA") && reply.startsWith(QLatin1StringView("354")))
            inData_ = true;
        // STARTTLS is taken only on a TLS-capable socket that is not yet encrypted. The 220 is
        // written directly, skipping replyDelayMs, so the handshake follows at once.
        auto *tlsClient = qobject_cast<QSslSocket *>(client);
        if (verb == QLatin1StringView("STARTTLS") && tlsClient && !tlsClient->isEncrypted()) {
            tlsClient->write("220 2.0.0 Ready to start TLS\r\n");
            tlsClient->startServerEncryption();
            continue;
        }
        // The delayed reply still passes through answer(), so replyDelayMs adds to this delay.
        // Meanwhile, later commands are parsed and answered without waiting.
        if (const int delay = replyDelayForVerb.value(verb); delay > 0) {
            QTimer::singleShot(delay, client, [this, client, reply] { answer(client, reply); });
            continue;
        }
        answer(client, reply);
        // With Close, answer() has already hung up; otherwise the server closes after replying to
        // QUIT.
        if (verb == QLatin1StringView("QUIT") && reply != Silent) {
            client->disconnectFromHost();
            return;
        }
        // A Close reply leaves the socket unconnected, so no further lines are parsed.
        if (client->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

void ScriptedSmtpServer::answer(QTcpSocket *client, const QString &reply)
{
    // Silent sends nothing, and Close hangs up in place of a reply; the greeting honours both too.
    if (reply == Silent)
        return;
    if (reply == Close) {
        client->disconnectFromHost();
        return;
    }
    // A multi-line reply text already has its inner CR LFs, so only the final one is added.
    const QByteArray bytes = reply.toUtf8() + "\r\n";
    if (replyDelayMs > 0)
        QTimer::singleShot(replyDelayMs, client, [client, bytes] { client->write(bytes); });
    else
        client->write(bytes);
}
