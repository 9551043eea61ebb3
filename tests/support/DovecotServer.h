#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// A private Dovecot IMAP server on 127.0.0.1, for one test: its own configuration, state
// and Maildir in a temporary folder, one passwd-file user, a self-signed certificate for
// localhost. Mail is served as nobody and logins handled as dovenull (as root), or all as
// the caller (unprivileged). Stopped and removed when the object goes. Needs dovecot-imapd.
class DovecotServer {
public:
    struct Options {
        bool tls = true; // false: no TLS at all, so STARTTLS is not offered
        std::string maildir{}; // serve this Maildir (another server delivers into it); empty: its own
    };

    static constexpr const char *User = "orders@example.com";
    static constexpr const char *Password = "open sesame";
    static constexpr const char *Token = "ya29.test-access-token"; // also accepted as an OAuth 2 token

    explicit DovecotServer(Options options);
    ~DovecotServer();
    DovecotServer(const DovecotServer &) = delete;
    DovecotServer &operator=(const DovecotServer &) = delete;

    // Starts it and waits until both ports answer; on failure says why.
    bool start(std::string *why);

    std::uint16_t imapPort() const { return imapPort_; } // STARTTLS (or clear text without TLS)
    std::uint16_t imapsPort() const { return imapsPort_; } // TLS from the first byte
    // The server's certificate, which the system's trust store does not know.
    std::string certificatePath() const { return (dir_ / "cert.pem").string(); }
    std::string log() const;

    // doveadm with the server's configuration, for the user; its output, or nothing on failure.
    bool doveadm(const std::string &arguments, std::string *output = nullptr) const;
    // A message put into the folder (made when missing), as the local delivery agent does.
    bool deliver(const std::string &message, const std::string &folder = "INBOX") const;
    // "uid flags" of each message in the folder, one line per message: "3 \Seen".
    std::string flags(const std::string &folder = "INBOX") const;

private:
    bool writeConfiguration(std::string *why);
    void stop();

    Options options_;
    std::filesystem::path dir_{};
    std::uint16_t imapPort_ = 0;
    std::uint16_t imapsPort_ = 0;
    int master_ = -1;
};
