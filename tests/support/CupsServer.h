/*
 * Runs a private cupsd from a temporary folder and sets up one queue in it. The constructor first
 * lays out the folder tree and cups-files.conf, then calls startScheduler up to three times, each
 * with a new port and a rewritten cupsd.conf. It then runs lpadmin through runClient, with
 * CUPS_SERVER aimed at this instance, to add the queue and make it the default. running_ turns
 * true only if every step succeeds, and error_ keeps the last failure. The destructor stops cupsd,
 * and QTemporaryDir removes the folder.
 */
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

// A private CUPS scheduler on a free loopback port with one queue that prints into a
// PDF file through the generic PDF driver. Stopped when this goes.
class CupsServer {
public:
    explicit CupsServer(const QString &queue)
        : queue_(queue)
    {
        // Nothing else can be written without the folder, so running_ stays false and error()
        // tells why.
        if (!dir_.isValid()) {
            fail(QStringLiteral("no temporary folder"));
            return;
        }
        const QString root = dir_.path();
        // Filters run as the lp user: they must reach the spool and the output.
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        // These are the folders that cups-files.conf names below.
        for (const char *sub : {"spool", "cache", "state", "log", "out", "tmp"})
            QDir(root).mkpath(QLatin1String(sub));
        // Qt's 0x7777 flag mask grants read, write and execute to every class of user, so filters
        // running as another user can create the PDF and temporary files here.
        for (const char *open : {"out", "tmp"})
            QFile::setPermissions(root + QLatin1Char('/') + QLatin1String(open), QFileDevice::Permissions(0x7777));

        writeFile(QStringLiteral("cups-files.conf"),
                  QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nCacheDir %1/cache\nStateDir %1/state\n"
                                 "TempDir %1/tmp\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                                 "PageLog %1/log/page_log\nPrintcap %1/printcap\nFileDevice Yes\n")
                      .arg(root));

        // The port is free when picked; another program may take it before cupsd binds
        // it, so try again with another.
        bool started = false;
        for (int attempt = 0; attempt < 3 && !started; ++attempt)
            started = startScheduler();
        // error_ already holds the reason from the last failed attempt.
        if (!started)
            return;

        QString output;
        // -E enables the queue and lets it accept jobs. -v sends its output to outputFile(), and
        // -P picks the generic PDF driver's PPD.
        if (!runClient(QStringLiteral("lpadmin"),
                       {QStringLiteral("-p"), queue_, QStringLiteral("-E"), QStringLiteral("-v"),
                        QStringLiteral("file://") + outputFile(), QStringLiteral("-P"),
                        QStringLiteral("/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd")},
                       &output)) {
            fail(QStringLiteral("lpadmin failed: ") + output);
            return;
        }
        // Makes the queue the default destination, so a job that names no printer lands here.
        if (!runClient(QStringLiteral("lpadmin"), {QStringLiteral("-d"), queue_}, &output)) {
            fail(QStringLiteral("lpadmin -d failed: ") + output);
            return;
        }
        running_ = true;
    }

    ~CupsServer() { stopScheduler(); }

    CupsServer(const CupsServer &) = delete;
    CupsServer &operator=(const CupsServer &) = delete;

    bool isRunning() const { return running_; }
    QString error() const { return error_; }
    // The value given to clients as CUPS_SERVER. It holds port 0 until a scheduler has started.
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    QString outputFile() const { return dir_.path() + QStringLiteral("/out/page.pdf"); }

    // Waits until the queue holds no unfinished job.
    bool waitUntilIdle(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        // Polls lpstat -o about every 100 ms plus lpstat's own run time. Empty output means no job
        // is pending, while a failing lpstat counts as not idle.
        while (timer.elapsed() < timeoutMs) {
            QString output;
            if (runClient(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue_}, &output)
                && output.trimmed().isEmpty())
                return true;
            QThread::msleep(100);
        }
        return false;
    }

private:
    void fail(const QString &why) { error_ = why; }

    // Listens on port 0 so the system picks a port, reads it, and closes the probe on return.
    // Returns 0 if listen fails.
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    // Starts cupsd on a free port. True once this cupsd answers there as a scheduler:
    // a listener of another test on the same port fails the check.
    bool startScheduler()
    {
        // A fresh port on each attempt, because the previous one may be taken.
        port_ = freePort();
        const QString root = dir_.path();
        writeFile(QStringLiteral("cupsd.conf"), QStringLiteral("Listen 127.0.0.1:%1\n"
                                                               "LogLevel warn\nBrowsing Off\nWebInterface No\n"
                                                               "DefaultAuthType None\n"
                                                               "<Location />\n  Order allow,deny\n  Allow all\n"
                                                               "</Location>\n")
                                                    .arg(port_));
        // Sends cupsd's own messages straight to the test's stdout and stderr.
        cupsd_.setProcessChannelMode(QProcess::ForwardedChannels);
        // -f keeps cupsd in the foreground, so this QProcess owns the scheduler itself and can
        // terminate it.
        cupsd_.start(QStringLiteral("cupsd"), {QStringLiteral("-f"), QStringLiteral("-c"), root + "/cupsd.conf",
                                               QStringLiteral("-s"), root + "/cups-files.conf"});
        if (!cupsd_.waitForStarted(5000)) {
            fail(QStringLiteral("cupsd did not start: ") + cupsd_.errorString());
            return false;
        }
        // Order matters. First wait up to 10 s for any listener on the port. Then check that cupsd
        // still runs, since one that could not bind the port exits while another program's
        // listener would still answer. Last, make sure the answer comes from CUPS.
        if (!waitUntilListening() || cupsd_.state() != QProcess::Running || !answersAsCups()) {
            fail(QStringLiteral("cupsd does not answer on port %1").arg(port_));
            // Resets cupsd_ to NotRunning, so the next attempt can start the same QProcess again.
            stopScheduler();
            return false;
        }
        return true;
    }

    void stopScheduler()
    {
        // Sends SIGTERM, waits 5 s, then kills it outright and waits up to 2 s more.
        if (cupsd_.state() != QProcess::NotRunning) {
            cupsd_.terminate();
            if (!cupsd_.waitForFinished(5000)) {
                cupsd_.kill();
                cupsd_.waitForFinished(2000);
            }
        }
    }

    void writeFile(const QString &name, const QString &text) const
    {
        // If the file cannot be opened, nothing is written and no error is reported.
        QFile file(dir_.path() + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
    }

    bool waitUntilListening() const
    {
        QElapsedTimer timer;
        timer.start();
        // Tries to connect for 200 ms at a time, with 50 ms pauses in between, for up to 10 s in
        // all.
        while (timer.elapsed() < 10000) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port_);
            if (socket.waitForConnected(200))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // Whether the server on the port speaks HTTP as CUPS does.
    bool answersAsCups() const
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port_);
        if (!socket.waitForConnected(5000))
            return false;
        socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray reply;
        // Reads until the blank line that ends the headers, or until 5 s pass with no new data.
        while (!reply.contains("\r\n\r\n") && socket.waitForReadyRead(5000))
            reply += socket.readAll();
        return reply.startsWith("HTTP/1.1 ") && reply.contains("Server: CUPS/");
    }

    // stderr is merged into output, so lpadmin's errors end up in the fail() messages. Success
    // needs the client to finish within 20 s, exit normally and return code 0. Output is read even
    // after a timeout.
    bool runClient(const QString &program, const QStringList &arguments, QString *output) const
    {
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUPS_SERVER"), address());
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(program, arguments);
        const bool finished = client.waitForFinished(20000);
        *output = QString::fromLocal8Bit(client.readAll());
        return finished && client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0;
    }

    QString queue_;
    QTemporaryDir dir_;
    // One process object, reused across all start attempts.
    QProcess cupsd_;
    quint16 port_ = 0;
    bool running_ = false;
    QString error_;
};
