/*
 * Runs a private Postfix instance as root from a directory under /var/tmp. It listens only on a
 * loopback port and delivers every recipient into one Maildir owned by nobody, optionally behind
 * STARTTLS or implicit TLS with a test CA made by openssl. start checks the preconditions, reaps
 * relays left behind by dead test processes and writes owner.pid. It then picks a port, writes
 * main.cf and master.cf, starts Postfix and probes for the SMTP greeting, retrying with a new
 * port. Tests then read delivered messages from Maildir/new, oldest first, and stop runs from the
 * destructor.
 */
#include "PostfixRelay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>

#include <cerrno>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Used for the installation check, and as the program started and stopped with -c pointing at the
// private conf directory.
const QString postfixProgram = QStringLiteral("/usr/sbin/postfix");

// The services a relay that only receives and delivers locally needs; none chrooted.
const char *masterServices = R"(pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
virtual   unix  -       n       n       -       -       virtual
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
)";

// Truncates any existing file. Returns false if it cannot be opened or the write is short.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Gives the path the uid and gid of the named account. Returns false for an unknown account or a
// failed chown.
bool chownTo(const QString &path, const char *user)
{
    const passwd *account = getpwnam(user);
    return account && ::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) == 0;
}

// Stops the Postfix whose directories are under base and waits until its master is gone.
void stopMaster(const QString &base)
{
    QFile lock(base + QStringLiteral("/data/master.lock"));
    // The pid is read before stopping, while the lock file is still there. Unreadable or
    // unparsable text gives 0, which skips the wait and the kill; kill with pid 0 would signal the
    // whole process group.
    const pid_t master = lock.open(QIODevice::ReadOnly) ? static_cast<pid_t>(lock.readAll().trimmed().toLong()) : 0;
    QProcess::execute(postfixProgram, {QStringLiteral("-c"), base + QStringLiteral("/conf"), QStringLiteral("stop")});
    const QDeadlineTimer deadline(10000);
    // kill with signal 0 only tests whether the process exists. The loop checks every 20 ms for up
    // to 10 s, then the master is killed outright.
    while (master > 0 && ::kill(master, 0) == 0 && !deadline.hasExpired())
        QThread::msleep(20);
    if (master > 0 && ::kill(master, 0) == 0)
        ::kill(master, SIGKILL);
}

// Stops the relays of earlier test processes that died before they could (a crash, a
// kill), and removes their directories. Relays of live processes are left alone.
void reapOrphanedRelays()
{
    const QDir varTmp(QStringLiteral("/var/tmp"));
    for (const QFileInfo &entry :
         varTmp.entryInfoList({QStringLiteral("brevato-postfix-*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile ownerFile(entry.filePath() + QStringLiteral("/owner.pid"));
        if (!ownerFile.open(QIODevice::ReadOnly))
            continue; // still being set up, or not ours
        const pid_t owner = static_cast<pid_t>(ownerFile.readAll().trimmed().toLong());
        // Only ESRCH proves the owner is gone; EPERM means a live process of another user. owner
        // <= 0 is skipped because kill treats 0 and negative pids as process groups.
        if (owner <= 0 || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        stopMaster(entry.filePath());
        QDir(entry.filePath()).removeRecursively();
    }
}

// Binding port 0 makes the system choose a free port. The probe closes when it goes out of scope,
// leaving the port free but unreserved.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

}

// The XXXXXX suffix is the template part replaced by a unique name.
PostfixRelay::PostfixRelay(Options options)
    : options_(options)
    , dir_(QStringLiteral("/var/tmp/brevato-postfix-XXXXXX"))
{
}

PostfixRelay::~PostfixRelay()
{
    stop();
}

// why must not be null, because every failure path writes through it. Returns true only once the
// relay has answered with a greeting.
bool PostfixRelay::start(QString *why)
{
    if (!QFileInfo(postfixProgram).isExecutable()) {
        *why = QStringLiteral("postfix is not installed (run scripts/install-deps.sh test)");
        return false;
    }
    if (::geteuid() != 0) {
        *why = QStringLiteral("starting a private postfix needs root");
        return false;
    }
    if (!dir_.isValid()) {
        *why = QStringLiteral("cannot make a directory under /var/tmp");
        return false;
    }
    reapOrphanedRelays();
    // Written before Postfix runs, so a later test process can tell from this pid whether the
    // directory is orphaned.
    writeFile(dir_.path() + QStringLiteral("/owner.pid"), QByteArray::number(static_cast<qint64>(::getpid())));
    // Sets 0755 so the postfix and nobody accounts can traverse to the subdirectories below.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                           | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // The port is free when picked; another process may take it before Postfix binds it, so try again.
    for (int attempt = 0; attempt < 3 && !running_; ++attempt) {
        port_ = freeLoopbackPort();
        if (!writeConfiguration(why))
            return false;
        QString output;
        if (!runPostfix(QStringLiteral("start"), &output)) {
            *why = QStringLiteral("postfix start failed: %1\n%2").arg(output, log());
            stopMaster(dir_.path()); // in case it got halfway
            continue;
        }
        // running_ is set before the probe so that stop() below actually stops the master. stop()
        // clears running_ again, which makes the loop retry with a new port.
        running_ = true;
        if (!greets()) {
            *why = QStringLiteral("postfix started but does not greet on port %1\n%2").arg(port_).arg(log());
            stop();
        }
    }
    return running_;
}

bool PostfixRelay::writeConfiguration(QString *why)
{
    const QString base = dir_.path();
    // data goes to the postfix account; mail goes to nobody, whose uid and gid the virtual
    // delivery agent uses below.
    for (const char *sub : {"conf", "queue", "data", "mail"})
        QDir(base).mkpath(QString::fromLatin1(sub));
    if (!chownTo(base + QStringLiteral("/data"), "postfix") || !chownTo(base + QStringLiteral("/mail"), "nobody")) {
        *why = QStringLiteral("cannot hand the data and mail directories to postfix and nobody");
        return false;
    }
    // chownTo has just succeeded for nobody, so the lookup finds the account.
    const passwd *nobody = getpwnam("nobody");
    // With mydestination empty and static:all, every recipient domain is virtual and lands in the
    // single mail/Maildir/ directory. Loopback clients may relay, and all other clients are
    // rejected.
    QByteArray main = QStringLiteral("compatibility_level = 3.6\n"
                                     "queue_directory = %1/queue\n"
                                     "data_directory = %1/data\n"
                                     "maillog_file = %1/maillog\n"
                                     "myhostname = relay.test.localdomain\n"
                                     "mydestination =\n"
                                     "inet_interfaces = loopback-only\n"
                                     "inet_protocols = ipv4\n"
                                     "mynetworks = 127.0.0.0/8\n"
                                     "alias_maps =\n"
                                     "alias_database =\n"
                                     "biff = no\n"
                                     "disable_vrfy_command = no\n"
                                     "smtpd_relay_restrictions = permit_mynetworks, reject\n"
                                     "virtual_mailbox_domains = static:all\n"
                                     "virtual_mailbox_base = %1/mail\n"
                                     "virtual_mailbox_maps = static:Maildir/\n"
                                     "virtual_uid_maps = static:%2\n"
                                     "virtual_gid_maps = static:%3\n")
                          .arg(base)
                          .arg(nobody->pw_uid)
                          .arg(nobody->pw_gid)
                          .toUtf8();
    if (options_.startTls || options_.implicitTls) {
        // Certificates are made once per directory, so a retry on another port reuses them.
        if (!QFile::exists(base + QStringLiteral("/conf/cert.pem")) && !makeCertificates(why))
            return false;
        if (options_.caInChain) {
            // One file: the key, then the relay's certificate, then the CA that signed it.
            QByteArray chain;
            for (const char *part : {"key.pem", "cert.pem", "ca.pem"}) {
                QFile file(base + QStringLiteral("/conf/") + QLatin1String(part));
                if (!file.open(QIODevice::ReadOnly)) {
                    *why = QStringLiteral("cannot read the test certificate ") + QLatin1String(part);
                    return false;
                }
                chain += file.readAll();
            }
            const QString chainPath = base + QStringLiteral("/conf/chain.pem");
            // Limited to the owner, because the file holds the private key.
            if (!writeFile(chainPath, chain)
                || !QFile::setPermissions(chainPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
                *why = QStringLiteral("cannot write the relay's certificate chain");
                return false;
            }
            main += QStringLiteral("smtpd_tls_chain_files = %1\n").arg(chainPath).toUtf8();
        } else {
            main += QStringLiteral("smtpd_tls_cert_file = %1/conf/cert.pem\nsmtpd_tls_key_file = %1/conf/key.pem\n")
                        .arg(base)
                        .toUtf8();
        }
        // The level "may" offers STARTTLS without requiring it.
        main += "smtpd_tls_security_level = may\nsmtpd_tls_loglevel = 1\n";
    }
    // Wrapper mode starts TLS as soon as the client connects, and "encrypt" refuses the session
    // without it.
    const QString wrapper = options_.implicitTls
                                ? QStringLiteral(" -o smtpd_tls_wrappermode=yes -o smtpd_tls_security_level=encrypt")
                                : QString();
    // The smtpd listener on the chosen port comes first, followed by the fixed services. Because
    // port_ changes between attempts, this file is rewritten each time.
    const QByteArray master
        = QStringLiteral("127.0.0.1:%1 inet n - n - - smtpd%2\n").arg(port_).arg(wrapper).toUtf8() + masterServices;
    if (!writeFile(base + QStringLiteral("/conf/main.cf"), main)
        || !writeFile(base + QStringLiteral("/conf/master.cf"), master)) {
        *why = QStringLiteral("cannot write the postfix configuration");
        return false;
    }
    return true;
}

// A test CA and a certificate it signs for localhost and 127.0.0.1, as a seller with a
// private relay would have: the client trusts the CA, not the relay's certificate itself.
bool PostfixRelay::makeCertificates(QString *why) const
{
    const QString conf = dir_.path() + QStringLiteral("/conf/");
    // With certificateForOtherHost, the leaf names only another host, so the name check against
    // localhost fails although the CA is trusted.
    const QByteArray names
        = options_.certificateForOtherHost ? "DNS:relay.elsewhere.example" : "DNS:localhost, IP:127.0.0.1";
    if (!writeFile(conf + QStringLiteral("leaf.ext"), "subjectAltName = " + names
                                                          + "\nbasicConstraints = CA:FALSE\n"
                                                            "extendedKeyUsage = serverAuth\n"))
        return false;
    // An EC P-256 key. -nodes leaves it unencrypted, so Postfix reads it without a passphrase.
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The order matters: the self-signed CA, then the leaf key and request, then the CA signing
    // the request with leaf.ext. Each step reads files the earlier one wrote.
    const QList<QStringList> steps = {
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
            + QStringList{QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                          QStringLiteral("/CN=Brevato Test CA"), QStringLiteral("-addext"),
                          QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                          QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"), QStringLiteral("-keyout"),
                          conf + QStringLiteral("ca-key.pem"), QStringLiteral("-out"), conf + QStringLiteral("ca.pem")},
        QStringList{QStringLiteral("req")} + ec
            + QStringList{QStringLiteral("-subj"),
                          options_.certificateForOtherHost ? QStringLiteral("/CN=relay.elsewhere.example")
                                                           : QStringLiteral("/CN=localhost"),
                          QStringLiteral("-keyout"), conf + QStringLiteral("key.pem"), QStringLiteral("-out"),
                          conf + QStringLiteral("leaf.csr")},
        {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), conf + QStringLiteral("leaf.csr"),
         QStringLiteral("-CA"), conf + QStringLiteral("ca.pem"), QStringLiteral("-CAkey"),
         conf + QStringLiteral("ca-key.pem"), QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
         QStringLiteral("2"), QStringLiteral("-extfile"), conf + QStringLiteral("leaf.ext"), QStringLiteral("-out"),
         conf + QStringLiteral("cert.pem")},
    };
    for (const QStringList &arguments : steps) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), arguments);
        // Stops at the first step that times out, crashes or exits nonzero, and reports its
        // stderr.
        if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit
            || openssl.exitCode() != 0) {
            *why = QStringLiteral("openssl could not make the test certificates: ")
                   + QString::fromUtf8(openssl.readAllStandardError());
            return false;
        }
    }
    return true;
}

bool PostfixRelay::runPostfix(const QString &command, QString *output) const
{
    QProcess postfix;
    // Merged channels put stderr into output too. output may be null.
    postfix.setProcessChannelMode(QProcess::MergedChannels);
    postfix.start(postfixProgram, {QStringLiteral("-c"), dir_.path() + QStringLiteral("/conf"), command});
    const bool finished = postfix.waitForFinished(30000);
    if (output)
        *output = QString::fromUtf8(postfix.readAll());
    return finished && postfix.exitStatus() == QProcess::NormalExit && postfix.exitCode() == 0;
}

bool PostfixRelay::greets() const
{
    // Retries for up to 10 s, 50 ms apart, since Postfix may not accept connections right after
    // start returns.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QSslSocket probe;
        bool connected = false;
        if (options_.implicitTls) {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.addCaCertificates(certificate());
            probe.setSslConfiguration(configuration);
            probe.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port_);
            connected = probe.waitForEncrypted(3000);
        } else {
            // Plain TCP is used even when STARTTLS is configured, because the greeting comes
            // before STARTTLS.
            probe.connectToHost(QHostAddress::LocalHost, port_);
            connected = probe.waitForConnected(1000);
        }
        // A reply starting with 220 is the SMTP greeting; QUIT then ends the session.
        if (connected && probe.waitForReadyRead(3000) && probe.readAll().startsWith("220")) {
            probe.write("QUIT\r\n");
            probe.waitForBytesWritten(1000);
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

void PostfixRelay::stop()
{
    // The guard makes stop idempotent, so an explicit call and the destructor can both run it.
    if (!running_)
        return;
    running_ = false;
    // The master and its children must be gone before the directories are removed.
    stopMaster(dir_.path());
}

QList<QSslCertificate> PostfixRelay::certificate() const
{
    // Gives an empty list while ca.pem has not been made.
    return QSslCertificate::fromPath(caPemPath());
}

QString PostfixRelay::caPemPath() const
{
    return dir_.path() + QStringLiteral("/conf/ca.pem");
}

QString PostfixRelay::maildir() const
{
    return dir_.path() + QStringLiteral("/mail/Maildir");
}

QList<QByteArray> PostfixRelay::messages() const
{
    QDir maildir(this->maildir() + QStringLiteral("/new"));
    QList<QByteArray> result;
    // QDir::Time sorts newest first and Reversed flips that, so messages come oldest first. Files
    // that cannot be opened are skipped.
    for (const QFileInfo &entry : maildir.entryInfoList(QDir::Files, QDir::Time | QDir::Reversed)) {
        QFile file(entry.filePath());
        if (file.open(QIODevice::ReadOnly))
            result.append(file.readAll());
    }
    return result;
}

QList<QByteArray> PostfixRelay::waitForMessages(int count, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QList<QByteArray> found = messages();
        // May return more than count messages.
        if (found.size() >= count)
            return found;
        // A timeout returns an empty list, not the partial result. Example: count 2 with one
        // message at the deadline gives {}.
        if (deadline.hasExpired())
            return {};
        QThread::msleep(5);
    }
}

QString PostfixRelay::log() const
{
    // maillog_file in main.cf points here. The result is empty when Postfix has not written the
    // file.
    QFile file(dir_.path() + QStringLiteral("/maillog"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
