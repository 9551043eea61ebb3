#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// An SMTP server inside the test, on 127.0.0.1 and a free port: it answers each
// command from a table the test may change, and records what the client sent.
// A reply text may hold several lines separated by "\r\n". Two reply texts are special:
// Silent (no reply at all) and Close (the server hangs up instead of answering).
class ScriptedSmtpServer : public QObject {
    Q_OBJECT

public:
    static inline const QString Silent = QStringLiteral("<silent>");
    static inline const QString Close = QStringLiteral("<close>");

    ScriptedSmtpServer();

    quint16 port() const { return server_.serverPort(); }
    // Hangs up on every client, unasked.
    void dropClients();

    // The greeting, and the reply for each command by its verb in capitals
    // ("EHLO", "VRFY", "MAIL", "RCPT", "DATA", ".", "RSET", "QUIT", ...).
    QString greeting = QStringLiteral("220 test.example ESMTP");
    QMap<QString, QString> replies;
    // Hang up once this many bytes of message data have arrived (negative: never).
    qint64 closeInDataAfter = -1;
    // Stops reading once message data begins, so the client's writes stall.
    bool stallInData = false;
    // Each reply goes this much later: a slow relay.
    int replyDelayMs = 0;
    // The reply to the final "." (or the hang-up in its place) goes this much later.
    int finalReplyDelayMs = 0;
    // The reply to the command with this verb goes this much later (besides replyDelayMs).
    QMap<QString, int> replyDelayForVerb;
    // With a certificate and its key, STARTTLS is taken: "220" and then the handshake.
    // Set them before the client connects.
    QSslCertificate tlsCertificate;
    QSslKey tlsKey;

    // Every command line the client sent, in order, without CR LF, over all connections.
    QStringList commands;
    // The message data of each DATA, as sent (dot-stuffed, CR LF), without the final ".".
    QList<QByteArray> messages;
    int connections = 0;

Q_SIGNALS:
    // A message's final "." has arrived (it is in `messages`); the reply to it follows.
    void messageReceived();

private:
    void accept();
    void readClient(QTcpSocket *client);
    void answer(QTcpSocket *client, const QString &reply);

    // Makes TLS-capable sockets when the server has a certificate.
    class Listener : public QTcpServer {
    public:
        explicit Listener(ScriptedSmtpServer &owner)
            : owner_(owner)
        {
        }

    protected:
        void incomingConnection(qintptr descriptor) override;

    private:
        ScriptedSmtpServer &owner_;
    };

    Listener server_{*this};
    QByteArray pending_;
    bool inData_ = false;
};
