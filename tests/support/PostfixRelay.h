#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>

// A private Postfix instance on 127.0.0.1 and a free port, for one test: its own
// configuration, queue, data and mail directories under /var/tmp (Postfix writes its
// log only under /var), every recipient delivered into one Maildir. Stopped and
// removed when the object goes. Needs root and the postfix package.
class PostfixRelay {
public:
    struct Options {
        bool startTls = false; // offer STARTTLS with a certificate of a test CA made for the test
        bool implicitTls = false; // TLS from the first byte on the port (RFC 8314), instead of STARTTLS
        bool certificateForOtherHost = false; // the certificate names relay.elsewhere.example, not this host
        bool caInChain = false; // presents the test CA after its own certificate (smtpd_tls_chain_files)
    };

    explicit PostfixRelay(Options options);
    ~PostfixRelay();

    PostfixRelay(const PostfixRelay &) = delete;
    PostfixRelay &operator=(const PostfixRelay &) = delete;

    // Starts the relay and waits until it greets; on failure says why.
    bool start(QString *why);
    quint16 port() const { return port_; }
    // The test CA that signed the relay's certificate (with TLS), for the client to trust.
    QList<QSslCertificate> certificate() const;
    // That CA as a PEM file; the system store does not know it.
    QString caPemPath() const;

    // The delivered messages, oldest first, once at least count have arrived (empty on timeout).
    QList<QByteArray> waitForMessages(int count, int timeoutMs = 10000) const;
    // Everything currently delivered.
    QList<QByteArray> messages() const;
    // The Maildir every recipient's messages are delivered into.
    QString maildir() const;
    QString log() const;

private:
    bool writeConfiguration(QString *why);
    bool makeCertificates(QString *why) const;
    bool runPostfix(const QString &command, QString *output) const;
    bool greets() const;
    void stop();

    Options options_;
    QTemporaryDir dir_;
    quint16 port_ = 0;
    bool running_ = false;
};
