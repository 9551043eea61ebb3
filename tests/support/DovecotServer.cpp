/*
 * Implements DovecotServer. start checks for the program, makes a folder with mkdtemp and, with
 * TLS, a self-signed certificate from openssl. It then makes up to three attempts, each picking
 * ports, writing passwd and dovecot.conf, and forking the dovecot master in the foreground. Each
 * attempt polls until the ports answer or the child exits. stop signals and reaps the master and
 * sets master_ back to -1, and the destructor then removes the folder. doveadm, deliver and flags
 * run doveadm against the same configuration through a shell, with paths wrapped by quoted().
 */
#include "DovecotServer.h"

#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char *const DovecotProgram = "/usr/sbin/dovecot";

std::uint16_t freeLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

// A blocking connect that is true whenever anything accepts; it does not check who.
bool answers(std::uint16_t port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = ::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

// A command's standard output, and whether it succeeded.
bool run(const std::string &command, std::string *output)
{
    // stderr joins the pipe, so error text ends up in output as well. Success requires a normal
    // exit with status 0.
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return false;
    std::string text;
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        text.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Wraps text in POSIX single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string quoted(const std::string &text)
{
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Truncates the file first. The result is the stream's state after writing, so it is false if the
// open or the write failed.
bool writeFile(const fs::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

}

DovecotServer::DovecotServer(Options options)
    : options_(std::move(options))
{
}

DovecotServer::~DovecotServer()
{
    // Stops the master before removing its folder, so no process keeps working inside it. Removal
    // errors are ignored.
    stop();
    if (!dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

bool DovecotServer::start(std::string *why)
{
    if (::access(DovecotProgram, X_OK) != 0) {
        *why = "dovecot is not installed (run scripts/install-deps.sh test)";
        return false;
    }
    std::string pattern = (fs::temp_directory_path() / "brevato-dovecot-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place inside pattern's own buffer.
    if (!::mkdtemp(pattern.data())) {
        *why = "cannot make a temporary folder";
        return false;
    }
    dir_ = pattern;
    // The login and mail processes of another user must reach their sockets and mail.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                              | fs::perms::others_exec);
    std::string output;
    // -nodes leaves the key without a passphrase, so dovecot can read it without a prompt. The
    // localhost SAN lets clients that trust cert.pem verify the host name.
    if (options_.tls
        && !run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost"
                " -addext subjectAltName=DNS:localhost -keyout "
                    + quoted((dir_ / "key.pem").string()) + " -out " + quoted(certificatePath()),
                &output)) {
        *why = "openssl could not make the certificate: " + output;
        return false;
    }
    // Each attempt picks new ports and so has to rewrite the configuration, which contains them.
    for (int attempt = 0; attempt < 3; ++attempt) {
        imapPort_ = freeLoopbackPort();
        imapsPort_ = freeLoopbackPort();
        if (!writeConfiguration(why))
            return false;
        const pid_t child = ::fork();
        // -F keeps dovecot in the foreground, so the forked child is the master that waitpid
        // reaps. _exit(127) ends a child whose execl failed without running the parent's exit
        // handlers.
        if (child == 0) {
            ::execl(DovecotProgram, DovecotProgram, "-F", "-c", (dir_ / "dovecot.conf").c_str(), nullptr);
            ::_exit(127);
        }
        master_ = child;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // Without TLS only the imap port is checked, because the imaps listener is disabled.
            if (answers(imapPort_) && (!options_.tls || answers(imapsPort_)))
                return true;
            // A master that has already exited, for example over a port taken meanwhile, ends this
            // attempt early. master_ is cleared because that pid is already reaped and must not be
            // signalled.
            if (::waitpid(master_, nullptr, WNOHANG) == master_) {
                master_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Ends a master that failed to answer within 10 s. Does nothing when it was already
        // reaped.
        stop();
    }
    *why = "dovecot did not start:\n" + log();
    return false;
}

bool DovecotServer::writeConfiguration(std::string *why)
{
    // As root, mail is served as nobody and dovecot's own users are used. Otherwise everything
    // runs under the caller's account name, or "nobody" if the uid has no passwd entry.
    const bool root = ::geteuid() == 0;
    const passwd *self = ::getpwuid(::geteuid());
    const std::string owner = self ? self->pw_name : "nobody";
    const passwd *mailAccount = root ? ::getpwnam("nobody") : self;
    if (!mailAccount) {
        *why = "no account to serve mail as";
        return false;
    }
    const std::string mailUser = std::to_string(mailAccount->pw_uid);
    const std::string mailGroup = std::to_string(mailAccount->pw_gid);
    const std::string mailDir = options_.maildir.empty() ? (dir_ / "mail").string() : options_.maildir;
    fs::create_directories(dir_ / "run");
    fs::create_directories(dir_ / "state");
    // Only a Maildir of its own is created and handed to nobody. A given Maildir is used as it is.
    if (options_.maildir.empty()) {
        fs::create_directories(mailDir);
        if (root) {
            const passwd *nobody = ::getpwnam("nobody");
            if (!nobody || ::chown(mailDir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                *why = "cannot hand the mail folder to nobody";
                return false;
            }
        }
    }
    // passwd-file format: user, {PLAIN} and the password, then six empty fields.
    if (!writeFile(dir_ / "passwd", std::string(User) + ":{PLAIN}" + Password + "::::::\n")) {
        *why = "cannot write the passwd file";
        return false;
    }
    const std::string base = dir_.string();
    std::ostringstream conf;
    conf << "base_dir = " << base << "/run\n"
         << "state_dir = " << base << "/state\n"
         << "log_path = " << base << "/dovecot.log\n"
         << "instance_name = brevato-test-" << ::getpid() << "-" << imapPort_ << "\n"
         << "protocols = imap\n"
         << "listen = 127.0.0.1\n"
         << "shutdown_clients = yes\n"
         << "auth_failure_delay = 0\n"
         << "auth_mechanisms = plain login xoauth2 oauthbearer\n"
         << "default_internal_user = " << (root ? "dovecot" : owner) << "\n"
         << "default_internal_group = " << (root ? "dovecot" : owner) << "\n"
         << "default_login_user = " << (root ? "dovenull" : owner) << "\n"
         << "mail_location = maildir:" << mailDir << "\n";
    // Without TLS, plaintext authentication must be allowed explicitly, or dovecot refuses
    // clear-text logins.
    if (options_.tls)
        conf << "ssl = required\nssl_cert = <" << certificatePath() << "\nssl_key = <" << base << "/key.pem\n";
    else
        conf << "ssl = no\ndisable_plaintext_auth = no\n";
    // The password file's entry holds the password; an OAuth 2 token is checked the same way.
    conf << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " << base << "/passwd\n}\n"
         << "passdb {\n  driver = static\n  args = password=" << Token << "\n  mechanisms = xoauth2 oauthbearer\n}\n"
         << "userdb {\n  driver = static\n  args = uid=" << mailUser << " gid=" << mailGroup << " home=" << mailDir
         << "\n}\n"
         << "service imap-login {\n  chroot =\n"
         << "  inet_listener imap {\n    port = " << imapPort_ << "\n  }\n"
         << "  inet_listener imaps {\n    port = " << (options_.tls ? imapsPort_ : 0) << "\n    ssl = yes\n  }\n}\n"
         << "service anvil {\n  chroot =\n}\n";
    if (!writeFile(dir_ / "dovecot.conf", conf.str())) {
        *why = "cannot write the dovecot configuration";
        return false;
    }
    return true;
}

void DovecotServer::stop()
{
    // -1 means there is no child to signal.
    if (master_ <= 0)
        return;
    ::kill(master_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms for up to 10 s after SIGTERM, then sends SIGKILL and waits without a
    // limit.
    while (::waitpid(master_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(master_, SIGKILL);
            ::waitpid(master_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    master_ = -1;
}

std::string DovecotServer::log() const
{
    // The whole log, or an empty string if the file cannot be opened.
    std::ifstream in(dir_ / "dovecot.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool DovecotServer::doveadm(const std::string &arguments, std::string *output) const
{
    // -c makes doveadm act on this instance. arguments go to the shell unchanged, so callers quote
    // them.
    return run("doveadm -c " + quoted((dir_ / "dovecot.conf").string()) + " " + arguments, output);
}

bool DovecotServer::deliver(const std::string &message, const std::string &folder) const
{
    // The same file name on every call, overwritten each time, then fed to doveadm save on stdin.
    const fs::path file = dir_ / "delivering.eml";
    if (!writeFile(file, message))
        return false;
    if (folder != "INBOX")
        doveadm(std::string("mailbox create -u ") + User + " " + quoted(folder)); // fails when it is there
    return doveadm(std::string("save -u ") + User + " -m " + quoted(folder) + " < " + quoted(file.string()));
}

std::string DovecotServer::flags(const std::string &folder) const
{
    std::string output;
    // The result is ignored, so the text returned is whatever doveadm printed, including errors,
    // since run merges stderr.
    doveadm(std::string("-f flow fetch -u ") + User + " 'uid flags' mailbox " + quoted(folder), &output);
    return output;
}
