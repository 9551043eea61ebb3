/*
 * Reads one IMAP folder through vmime. connect sets up the store with TLS, login and the
 * certificate check; open examines the folder read-only; read lists the UIDs after the last mark
 * and streams each message into one reused unnamed temporary file, which readMailFile parses into
 * the batch; settle later reopens the folder read-write to flag or copy the messages that gave
 * orders. All of these share one Connection, made by connect, holding the vmime session, store and
 * folder with the file and the timeout flag. read needs open first, while settle reconnects when
 * the connection is gone. Every failure leaves as ImapError, worded by fail.
 */
#include "decode/ImapMailbox.h"

#include "decode/ImapTrust.h"
#include "decode/OrderBatch.h"

#include <vmime/net/imap/IMAPFolder.hpp>
#include <vmime/security/sasl/SASLMechanismFactory.hpp>
#include <vmime/security/sasl/XOAuth2SASLAuthenticator.hpp>
#include <vmime/security/sasl/XOAuth2SASLMechanism.hpp>
#include <vmime/vmime.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace decode {

namespace {

// The server is given up on after this long without a word; vmime asks while it waits.
// It notes that it gave up, which vmime's error does not always tell.
class Deadline : public vmime::net::timeoutHandler {
public:
    // Each handler's clock starts when it is made and vmime restarts it through resetTimeOut;
    // expired is shared with Connection::timedOut.
    Deadline(std::chrono::seconds limit, std::shared_ptr<bool> expired)
        : limit_(limit)
        , expired_(std::move(expired))
    {
    }
    // With a limit of 60 seconds, this turns true once 60 seconds have passed since the last
    // reset.
    bool isTimeOut() override { return std::chrono::steady_clock::now() - start_ >= limit_; }
    void resetTimeOut() override { start_ = std::chrono::steady_clock::now(); }
    bool handleTimeOut() override
    {
        *expired_ = true;
        // False tells vmime to stop waiting, so the operation fails; the flag stays set for fail
        // to read.
        return false;
    }

private:
    std::chrono::seconds limit_;
    std::shared_ptr<bool> expired_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Hands every handler vmime asks for the same limit and the same flag, so a timeout on any of them
// shows in Connection::timedOut.
class DeadlineFactory : public vmime::net::timeoutHandlerFactory {
public:
    DeadlineFactory(int seconds, std::shared_ptr<bool> expired)
        : limit_(seconds)
        , expired_(std::move(expired))
    {
    }
    vmime::shared_ptr<vmime::net::timeoutHandler> create() override
    {
        return vmime::make_shared<Deadline>(limit_, expired_);
    }

private:
    std::chrono::seconds limit_;
    std::shared_ptr<bool> expired_;
};

// One file without a name in $TMPDIR (else /tmp) that holds the message being read, so
// that a message of any size takes no memory; gone with the program, even when killed.
class MessageFile {
public:
    MessageFile()
    {
        const char *variable = std::getenv("TMPDIR");
        const std::string folder = variable && *variable ? variable : "/tmp";
        // O_TMPFILE makes a file with no name in folder, which disappears when fd_ is closed;
        // O_CLOEXEC keeps it from programs started later.
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0)
            throw ImapError("cannot make a temporary file in " + folder + ": " + std::strerror(errno));
    }
    ~MessageFile() { ::close(fd_); }
    MessageFile(const MessageFile &) = delete;
    MessageFile &operator=(const MessageFile &) = delete;

    int fd() const { return fd_; }
    void clear()
    {
        // Truncating alone leaves the offset where the last message ended, so the next write would
        // start past a hole; the seek puts it back at 0.
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
            throw ImapError(std::string("cannot reuse the temporary file: ") + std::strerror(errno));
    }

private:
    int fd_ = -1;
};

// Where vmime streams a message's bytes as they arrive.
class FileSink : public vmime::utility::outputStream {
public:
    explicit FileSink(int fd)
        : fd_(fd)
    {
    }
    // Nothing is buffered: writeImpl writes straight to the descriptor.
    void flush() override { }
    std::uint64_t written() const { return written_; }
    void restart() { written_ = 0; }

protected:
    void writeImpl(const vmime::byte_t *const data, const size_t count) override
    {
        // Loops until all count bytes are written, retrying after a signal and after a short
        // write.
        for (size_t done = 0; done < count;) {
            const ssize_t n = ::write(fd_, data + done, count - done);
            if (n < 0 && errno == EINTR)
                continue;
            // Thrown as system_error, which read turns into ImapError.
            if (n <= 0)
                throw std::system_error(errno, std::generic_category(), "cannot keep the message in a temporary file");
            done += static_cast<size_t>(n);
        }
        written_ += count;
    }

private:
    int fd_;
    std::uint64_t written_ = 0;
};

// A UID that is not digits parses to 0, which read's test uid > lastUid never keeps.
std::uint32_t uidOf(const vmime::net::message &message)
{
    const std::string text = message.getUID();
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

// Folder names use "/" between levels: "INBOX/Orders" becomes the two-level path INBOX, Orders,
// read as UTF-8.
vmime::net::folder::path folderPath(const std::string &folder)
{
    return vmime::net::folder::path::fromString(folder, "/", vmime::charsets::UTF_8);
}

}

// Made anew by each connect; the one temporary file and its sink serve every message of the
// mailbox.
struct ImapMailbox::Connection {
    vmime::shared_ptr<vmime::net::session> session{vmime::net::session::create()};
    vmime::shared_ptr<ImapTrust> trust{};
    vmime::shared_ptr<vmime::net::store> store{};
    vmime::shared_ptr<vmime::net::folder> folder{};
    // Where messages are streamed; kept as long as the connection, since after a fault
    // vmime may still hand it what arrives while it closes.
    MessageFile file{};
    // Declared after file, so file is constructed first and its descriptor is open when the sink
    // takes it.
    FileSink sink{file.fd()};
    // Set when a message's transfer fails; the destructor then keeps the vmime objects instead of
    // closing them.
    bool broken = false;
    // Shared with every Deadline through DeadlineFactory, so fail can tell a timeout from another
    // fault.
    std::shared_ptr<bool> timedOut = std::make_shared<bool>(false);

    ~Connection()
    {
        if (broken) {
            // vmime (0.9.2) frees a store whose connection failed twice over when it is
            // destroyed; the program ends soon after a fault, so what is left of the
            // connection is kept until then instead.
            static auto *const abandoned = new std::vector<vmime::shared_ptr<vmime::object>>();
            abandoned->push_back(folder);
            abandoned->push_back(store);
            abandoned->push_back(session);
            return;
        }
        try {
            // close(false) does not expunge, so nothing flagged deleted is removed on the way out.
            if (folder && folder->isOpen())
                folder->close(false);
            if (store && store->isConnected())
                store->disconnect();
        } catch (const std::exception &) {
            // The connection is gone already; nothing was changed through it.
        }
    }
};

ImapMailbox::ImapMailbox(ImapAddress address, ImapCredential credential, ImapSettings settings)
    : address_(std::move(address))
    , credential_(std::move(credential))
    , settings_(std::move(settings))
{
}

ImapMailbox::~ImapMailbox() = default;

// A timeout, seen in vmime's exception or in the flag, wins over the rest: with 60 seconds the
// message reads "cannot log in: no answer from the server for 60 seconds". A fault mid-transfer, a
// socket error or a lost connection reads as a lost connection with vmime's text in brackets;
// anything else keeps vmime's text as it is.
void ImapMailbox::fail(const std::string &what, const std::exception &error, bool midTransfer) const
{
    std::string why = error.what();
    if (dynamic_cast<const vmime::exceptions::operation_timed_out *>(&error) || (connection_ && *connection_->timedOut))
        why = "no answer from the server for " + std::to_string(settings_.timeoutSeconds) + " seconds";
    else if (midTransfer || dynamic_cast<const vmime::exceptions::socket_exception *>(&error)
             || dynamic_cast<const vmime::exceptions::not_connected *>(&error))
        why = "the connection to the server was lost (" + why + ")";
    throw ImapError(what + ": " + why);
}

void ImapMailbox::connect()
{
    // Replacing connection_ destroys the old Connection, which closes its folder and store or
    // keeps them when broken.
    connection_ = std::make_unique<Connection>();
    Connection &c = *connection_;
    const std::string protocol = address_.implicitTls ? "imaps" : "imap";
    c.store = c.session->getStore(vmime::utility::url(protocol, address_.host, address_.port));
    // imaps is TLS from the start, so STARTTLS is off; imap asks for STARTTLS unless
    // unsafeClearText. TLS stops being required only with unsafeClearText.
    c.store->setProperty("connection.tls", !address_.implicitTls && !settings_.unsafeClearText);
    c.store->setProperty("connection.tls.required", !settings_.unsafeClearText);
    c.store->setProperty("auth.username", address_.user);
    c.store->setProperty("options.sasl", true);
    if (credential_.kind == ImapCredential::Kind::BearerToken) {
        // vmime has the mechanism, but leaves it to the program to offer it.
        auto *mechanisms = vmime::security::sasl::SASLMechanismFactory::getInstance();
        // The factory is shared by the whole program, so the mechanism is registered once, by the
        // first mailbox with a token.
        if (!mechanisms->isMechanismSupported("XOAUTH2"))
            mechanisms->registerMechanism<vmime::security::sasl::XOAuth2SASLMechanism>("XOAUTH2");
        c.store->setAuthenticator(vmime::make_shared<vmime::security::sasl::XOAuth2SASLAuthenticator>(
            vmime::security::sasl::XOAuth2SASLAuthenticator::MODE_EXCLUSIVE));
        c.store->setProperty("auth.accesstoken", credential_.secret);
        c.store->setProperty("options.sasl.fallback", false);
    } else {
        c.store->setProperty("auth.password", credential_.secret);
    }
    c.trust = vmime::make_shared<ImapTrust>(settings_.caFile);
    // ImapTrust does the certificate check and keeps why it refused, which the catch below reads
    // back.
    c.store->setCertificateVerifier(c.trust);
    c.store->setTimeoutHandlerFactory(vmime::make_shared<DeadlineFactory>(settings_.timeoutSeconds, c.timedOut));

    try {
        // The narrower vmime exceptions are caught before vmime::exception so that each gets its
        // own message.
        c.store->connect();
    } catch (const vmime::exceptions::authentication_error &) {
        throw ImapError("the server refused the login of " + address_.user + " (wrong password or token?)");
    } catch (const vmime::exceptions::command_error &error) {
        // STARTTLS refused while TLS is required means the login cannot go on encrypted, so it
        // does not go on at all.
        if (error.command() == "STARTTLS")
            throw ImapError("the server does not offer STARTTLS: the password would cross the network readable");
        fail("cannot log in", error);
    } catch (const vmime::exception &error) {
        // A refused certificate surfaces as a plain vmime exception; a non-empty failure() is what
        // tells that case apart.
        if (!c.trust->failure().empty())
            throw ImapError("the server's certificate is not accepted: " + c.trust->failure());
        fail("cannot log in", error);
    }
}

void ImapMailbox::open()
{
    connect();
    Connection &c = *connection_;
    try {
        c.folder = c.store->getFolder(folderPath(address_.folder));
        c.folder->open(vmime::net::folder::MODE_READ_ONLY, true);
    } catch (const vmime::exceptions::command_error &) {
        // A command error while getting or opening the folder is reported as a folder the server
        // does not have.
        throw ImapError("no folder " + address_.folder + " on the server");
    } catch (const vmime::exception &error) {
        fail("cannot open the folder " + address_.folder, error);
    }
}

void ImapMailbox::read(OrderBatch &batch, const MailLimits &limits, const std::optional<ImapMark> &since)
{
    Connection &c = *connection_;
    // The store is always imap or imaps here, so the folder is an IMAPFolder, which gives the
    // UIDVALIDITY.
    const auto &imapFolder = dynamic_cast<vmime::net::imap::IMAPFolder &>(*c.folder);
    const std::uint32_t validity = imapFolder.getUIDValidity();
    // The mark counts only under the same UIDVALIDITY: since {7, 120} with validity 7 starts after
    // UID 120, while with validity 9 it starts at 0 and everything is read.
    reached_ = {validity, since && since->uidValidity == validity ? since->lastUid : 0};

    // The messages after the last one read, oldest first. "n:*" always names the newest
    // message, even one read before.
    struct Listed {
        std::uint32_t uid;
        std::size_t size;
        vmime::shared_ptr<vmime::net::message> message;
    };
    std::vector<Listed> listed;
    try {
        // From lastUid + 1 to the newest: with lastUid 120 and 120 still the newest, the server
        // answers with 120 itself, which the test below drops.
        std::vector<vmime::shared_ptr<vmime::net::message>> messages = c.folder->getMessages(
            vmime::net::messageSet::byUID(vmime::net::message::uid(static_cast<unsigned long>(reached_.lastUid) + 1),
                                          vmime::net::message::uid("*")));
        // Only UID and size are fetched here; each body comes one at a time below.
        c.folder->fetchMessages(messages, vmime::net::fetchAttributes(vmime::net::fetchAttributes::UID
                                                                      | vmime::net::fetchAttributes::SIZE));
        for (const auto &message : messages) {
            const std::uint32_t uid = uidOf(*message);
            if (uid > reached_.lastUid)
                listed.push_back({uid, message->getSize(), message});
        }
    } catch (const vmime::exception &error) {
        fail("cannot list the messages", error);
    }
    // Sorted by UID so the batch gets them oldest first and reached_.lastUid only rises.
    std::sort(listed.begin(), listed.end(), [](const Listed &a, const Listed &b) { return a.uid < b.uid; });

    MessageFile &file = c.file;
    FileSink &sink = c.sink;
    for (const Listed &entry : listed) {
        const std::string name = address_.messageName(validity, entry.uid);
        // The file and the count are reused, so what was left by the previous message is cleared
        // before this one arrives.
        file.clear();
        sink.restart();
        bool gone = false;
        try {
            // Whole message from offset 0, length -1, with peek set: fetched as BODY.PEEK[], so
            // reading does not set \Seen.
            entry.message->extract(sink, nullptr, 0, -1, true);
        } catch (const vmime::exceptions::message_not_found &) {
            gone = true;
        } catch (const vmime::exception &error) {
            // The connection is in an unknown state mid-transfer. fail throws, so reached_ stays
            // at the previous message and this one is read again next run.
            c.broken = true;
            fail("stopped at message UID " + std::to_string(entry.uid) + " of " + std::to_string(listed.back().uid)
                     + "; it and those after it are read next time",
                 error, true);
        } catch (const std::system_error &error) {
            throw ImapError(error.what());
        }
        const std::size_t failuresBefore = batch.failures();
        // A message removed meanwhile either makes vmime report it missing or arrives with no
        // bytes although its listed size is not zero.
        if (gone || (sink.written() == 0 && entry.size > 0))
            batch.failure({name, 0}, "removed from the server before it could be read: not read");
        else
            readMailFile(name, file.fd(), sink.written(), batch, limits);
        // Only messages that added no failure to the batch are kept, so settle marks or moves just
        // those that gave an order.
        if (batch.failures() == failuresBefore)
            orders_.push_back(entry.uid);
        // Advanced after a failure too, so a message that could not be read is not fetched again
        // next run.
        reached_.lastUid = entry.uid;
    }
}

void ImapMailbox::settle()
{
    // Nothing to do when neither marking nor moving was asked for, or when no message gave an
    // order.
    if ((!settings_.markSeen && settings_.moveTo.empty()) || orders_.empty())
        return;
    try {
        if (!connection_ || !connection_->store || !connection_->store->isConnected())
            connect();
        Connection &c = *connection_;
        // The read-only folder cannot take flags, so it is closed and opened again read-write.
        if (c.folder && c.folder->isOpen())
            c.folder->close(false);
        c.folder = c.store->getFolder(folderPath(address_.folder));
        c.folder->open(vmime::net::folder::MODE_READ_WRITE, true);
        // UIDs name the same messages only while UIDVALIDITY holds.
        if (dynamic_cast<vmime::net::imap::IMAPFolder &>(*c.folder).getUIDValidity() != reached_.uidValidity)
            throw ImapError("the folder was renumbered since it was read: orders not marked or moved");
        std::vector<vmime::net::message::uid> uids;
        for (const std::uint32_t uid : orders_)
            uids.emplace_back(static_cast<unsigned long>(uid));
        // One set holds every UID, so each flag and copy goes to the server once for all of them.
        const vmime::net::messageSet set = vmime::net::messageSet::byUID(uids);
        if (settings_.markSeen)
            c.folder->setMessageFlags(set, vmime::net::message::FLAG_SEEN, vmime::net::message::FLAG_MODE_ADD);
        if (!settings_.moveTo.empty()) {
            // Copied, then flagged deleted where they were; never expunged here, which would
            // also remove what another mail program flagged deleted.
            const vmime::shared_ptr<vmime::net::folder> target = c.store->getFolder(folderPath(settings_.moveTo));
            // Made first when missing, so the copy has somewhere to go.
            if (!target->exists())
                target->create(vmime::net::folderAttributes());
            c.folder->copyMessages(folderPath(settings_.moveTo), set);
            c.folder->setMessageFlags(set, vmime::net::message::FLAG_DELETED | vmime::net::message::FLAG_SEEN,
                                      vmime::net::message::FLAG_MODE_ADD);
        }
        // Closed without expunge, which leaves the moved messages only flagged deleted here.
        c.folder->close(false);
    } catch (const vmime::exception &error) {
        fail(settings_.moveTo.empty() ? "cannot mark the orders read" : "cannot move the orders read", error);
    }
}

}
