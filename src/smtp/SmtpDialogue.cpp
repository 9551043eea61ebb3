#include "smtp/SmtpDialogue.h"

#include "smtp/Mailbox.h"

#include <algorithm>
#include <cctype>

namespace smtp {

namespace {

using Kind = DialogueStep::Kind;
using Failure = DialogueStep::Failure;

bool hasLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string upper(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

// The keyword of an EHLO extension line: its first word, in capitals.
std::string keyword(const std::string &line)
{
    return upper(std::string_view(line).substr(0, line.find(' ')));
}

bool has8BitBytes(std::string_view data)
{
    return std::any_of(data.begin(), data.end(), [](char c) { return static_cast<unsigned char>(c) >= 128; });
}

}

SmtpDialogue::SmtpDialogue(TransportSecurity security, bool tlsAvailable)
    : security_(security)
    , tlsAvailable_(tlsAvailable)
{
}

void SmtpDialogue::connected(std::string clientName)
{
    clientName_ = std::move(clientName);
    phase_ = security_ == TransportSecurity::Implicit ? Phase::TlsHandshake : Phase::Greeting;
}

void SmtpDialogue::received(std::string_view bytes)
{
    if (phase_ == Phase::NotConnected || phase_ == Phase::Closed)
        return;
    parser_.feed(bytes);
    while (auto reply = parser_.next()) {
        handle(*reply);
        if (phase_ == Phase::Closed)
            return;
        if (phase_ == Phase::TlsHandshake && parser_.hasPendingData()) {
            // Bytes after "220" to STARTTLS came in clear text and may have been put there
            // by someone in the middle (the STARTTLS injection): do not go on.
            fail(Failure::Protocol, 0, "The server sent more data after agreeing to start TLS.");
            close();
            return;
        }
        if (phase_ == Phase::TlsHandshake)
            steps_.push_back({Kind::StartTls});
    }
    if (parser_.failed()) {
        if (awaitingMessageReply() && parser_.failedReplyClass() == '2') {
            // The relay said 2xx to the message, however badly: it has the order. Nothing
            // after such a reply can be read, so the session ends here.
            accepted("the server's reply to the message broke the rules (" + parser_.error() + ")");
            write("QUIT"); // its reply could not be read either: no use waiting for it
            close();
            return;
        }
        if (phase_ == Phase::DataEnd)
            // The whole order has left: whatever answered, the relay may have it.
            fail(Failure::Protocol, 0,
                 "The server's reply to the order is not SMTP (" + parser_.error() + "). " + MaybeDelivered);
        else if (inWork())
            fail(Failure::Protocol, 0, "The server's reply is not SMTP (" + parser_.error() + ").");
        close();
    }
}

void SmtpDialogue::handle(const SmtpReply &reply)
{
    // 421: the server is shutting the channel, whatever was asked (RFC 5321 §3.8).
    if (reply.code == 421 && phase_ != Phase::Quit) {
        if (inWork())
            failReply(reply);
        close();
        return;
    }
    switch (phase_) {
    case Phase::Greeting:
        if (reply.code == 220) {
            write("EHLO " + clientName_);
            phase_ = Phase::Ehlo;
        } else {
            failReply(reply);
            quitAndWait();
        }
        break;
    case Phase::Ehlo: handleEhlo(reply); break;
    case Phase::Helo:
        if (reply.code == 250) {
            sessionReady();
        } else {
            failReply(reply);
            quitAndWait();
        }
        break;
    case Phase::StartTls:
        if (reply.code == 220) {
            phase_ = Phase::TlsHandshake; // the handshake starts once nothing else is pending
        } else if (tlsRequired()) {
            refuseInsecure("The mail server refused to start encryption (" + std::to_string(reply.code) + " "
                           + reply.text() + ").");
        } else {
            // Refused (454 and the like): go on in clear text, as RFC 3207 §4 allows.
            sessionReady();
        }
        break;
    case Phase::Vrfy: {
        // Only a refusal of the address itself blames it. Anything else (252, a disabled
        // or unknown VRFY, a policy refusal) leaves it to MAIL/RCPT, whose reply decides;
        // the address must still have the form of one.
        bool verified = false;
        if (reply.code == 250 || reply.code == 251)
            verified = true;
        else if (reply.code != 550 && reply.code != 551 && reply.code != 553)
            verified = isValidMailbox(vrfyAddress_);
        phase_ = Phase::Ready;
        steps_.push_back({verified ? Kind::AddressVerified : Kind::AddressNotVerified, {}});
        break;
    }
    case Phase::Mail:
    case Phase::Rcpt:
    case Phase::Data: finishTransactionStep(reply); break;
    case Phase::Payload:
    case Phase::DataEnd:
        if (reply.code / 100 == 2) {
            accepted({});
        } else {
            const bool early = phase_ == Phase::Payload;
            failReply(reply);
            if (early) {
                // A refusal before all data was written leaves the session in doubt.
                close();
                return;
            }
            phase_ = Phase::Ready;
        }
        if (quitAfterMessage_)
            quitAndWait();
        break;
    case Phase::Rset: phase_ = Phase::Ready; break;
    case Phase::Quit: close(); break;
    case Phase::Ready:
    case Phase::TlsHandshake:
    case Phase::NotConnected:
    case Phase::Closed:
        // A reply nobody asked for: the server is confused or not an SMTP server.
        close();
        break;
    }
}

void SmtpDialogue::handleEhlo(const SmtpReply &reply)
{
    if (reply.code == 250) {
        forgetExtensions();
        for (std::size_t i = 1; i < reply.lines.size(); ++i) {
            const std::string word = keyword(reply.lines[i]);
            offersStartTls_ = offersStartTls_ || word == "STARTTLS";
            offersSize_ = offersSize_ || word == "SIZE";
            offers8BitMime_ = offers8BitMime_ || word == "8BITMIME";
        }
        const bool wantTls = security_ == TransportSecurity::StartTls || security_ == TransportSecurity::Opportunistic;
        if (offersStartTls_ && tlsAvailable_ && wantTls && !tls_) {
            write("STARTTLS");
            phase_ = Phase::StartTls;
        } else if (tlsRequired()) {
            refuseInsecure(tlsAvailable_ ? "The mail server offers no encryption (STARTTLS)."
                                         : "This computer has no TLS library to encrypt the connection with.");
        } else {
            sessionReady();
        }
    } else if (reply.code >= 500 && tlsRequired()) {
        // HELO has no STARTTLS: a server that refuses EHLO cannot encrypt.
        refuseInsecure("The mail server offers no encryption (it does not take EHLO).");
    } else if (reply.code >= 500) {
        // RFC 5321 §3.2: a server that does not take EHLO still takes HELO, which offers
        // no extensions: nothing an earlier EHLO named may be used.
        forgetExtensions();
        write("HELO " + clientName_);
        phase_ = Phase::Helo;
    } else {
        failReply(reply);
        quitAndWait();
    }
}

void SmtpDialogue::finishTransactionStep(const SmtpReply &reply)
{
    switch (phase_) {
    case Phase::Mail:
        if (reply.code == 250) {
            write("RCPT TO:<" + rcpt_ + ">");
            phase_ = Phase::Rcpt;
            return;
        }
        break;
    case Phase::Rcpt:
        if (reply.code == 250 || reply.code == 251) {
            write("DATA");
            phase_ = Phase::Data;
            return;
        }
        break;
    case Phase::Data:
        if (reply.code == 354) {
            steps_.push_back({Kind::WriteData, std::move(data_)});
            data_.clear();
            phase_ = Phase::Payload;
            return;
        }
        break;
    default: return;
    }
    // Refused: report it and leave the session clean for the next message.
    failReply(reply);
    write("RSET");
    phase_ = Phase::Rset;
}

void SmtpDialogue::tlsStarted()
{
    if (phase_ != Phase::TlsHandshake)
        return;
    tls_ = true;
    parser_ = ReplyParser(); // nothing from before the handshake may be read as TLS-protected
    forgetExtensions(); // what the clear-text EHLO named may have been forged (RFC 3207 §4.2)
    if (security_ == TransportSecurity::Implicit) {
        phase_ = Phase::Greeting; // TLS from the first byte: the greeting comes now
        return;
    }
    write("EHLO " + clientName_);
    phase_ = Phase::Ehlo;
}

void SmtpDialogue::payloadFlushed()
{
    if (phase_ == Phase::Payload)
        phase_ = Phase::DataEnd;
}

void SmtpDialogue::timedOut()
{
    if (phase_ == Phase::NotConnected || phase_ == Phase::Closed || phase_ == Phase::Ready)
        return;
    if (phase_ == Phase::DataEnd)
        fail(Failure::Timeout, 0,
             quitAfterMessage_
                 ? "The connection was closed before the server confirmed the order. " + std::string(MaybeDelivered)
                 : "The server did not confirm the order in time. " + std::string(MaybeDelivered));
    else if (inWork())
        fail(Failure::Timeout, 0,
             "The server did not answer in time while the client waited for " + waitDescription() + ".");
    close();
}

void SmtpDialogue::connectionLost()
{
    if (phase_ == Phase::Closed || phase_ == Phase::NotConnected)
        return;
    if (phase_ == Phase::DataEnd)
        fail(Failure::ConnectionLost, 0,
             "The connection to the server was lost before the server confirmed the order. "
                 + std::string(MaybeDelivered));
    else if (inWork())
        fail(Failure::ConnectionLost, 0,
             "The connection to the server was lost while the client waited for " + waitDescription() + ".");
    phase_ = Phase::Closed;
}

bool SmtpDialogue::verify(const std::string &address)
{
    if (phase_ != Phase::Ready)
        return false;
    if (address.empty() || hasLineBreak(address)) {
        steps_.push_back({Kind::AddressNotVerified, {}});
        return true;
    }
    vrfyAddress_ = address;
    write("VRFY " + address);
    phase_ = Phase::Vrfy;
    return true;
}

bool SmtpDialogue::sendMessage(const std::string &from, const std::string &to, std::string data)
{
    if (phase_ != Phase::Ready)
        return false;
    if (!isValidMailbox(from)) {
        fail(Failure::Local, 0, "The sender \"" + from + "\" is not a valid mail address.");
        return true;
    }
    if (!isValidMailbox(to)) {
        fail(Failure::Local, 0, "The recipient \"" + to + "\" is not a valid mail address.");
        return true;
    }
    std::string mail = "MAIL FROM:<" + from + ">";
    if (offersSize_)
        mail += " SIZE=" + std::to_string(data.size());
    if (offers8BitMime_ && has8BitBytes(data))
        mail += " BODY=8BITMIME";
    rcpt_ = to;
    data_ = std::move(data);
    write(mail);
    phase_ = Phase::Mail;
    return true;
}

void SmtpDialogue::quit()
{
    switch (phase_) {
    case Phase::Ready: quitAndWait(); break;
    case Phase::NotConnected:
    case Phase::Closed:
    case Phase::Quit: break;
    case Phase::Payload:
    case Phase::DataEnd:
        // The order is on its way: its reply tells whether the relay has it, so the
        // session ends after that reply (the owner bounds the wait).
        quitAfterMessage_ = true;
        break;
    case Phase::Ehlo:
    case Phase::Helo:
    case Phase::Vrfy:
    case Phase::Mail:
    case Phase::Rcpt:
    case Phase::Data:
    case Phase::Rset:
        if (inWork())
            fail(Failure::Local, 0, "The connection was closed before " + waitDescription() + " had arrived.");
        quitAndWait();
        break;
    case Phase::Greeting:
    case Phase::StartTls:
    case Phase::TlsHandshake:
        // No command may go now: the connection is cut.
        if (inWork())
            fail(Failure::Local, 0, "The connection was closed before " + waitDescription() + " had arrived.");
        close();
        break;
    }
}

bool SmtpDialogue::quitting() const
{
    return phase_ == Phase::Quit || quitAfterMessage_;
}

std::vector<DialogueStep> SmtpDialogue::takeSteps()
{
    std::vector<DialogueStep> steps;
    steps.swap(steps_);
    return steps;
}

ReplyWait SmtpDialogue::waitingFor() const
{
    switch (phase_) {
    case Phase::Greeting: return ReplyWait::Greeting;
    case Phase::Ehlo:
    case Phase::Helo:
    case Phase::StartTls:
    case Phase::Vrfy:
    case Phase::Rset: return ReplyWait::Command;
    case Phase::TlsHandshake: return ReplyWait::TlsHandshake;
    case Phase::Mail:
    case Phase::Rcpt: return ReplyWait::MailRcpt;
    case Phase::Data: return ReplyWait::DataInit;
    case Phase::Payload: return ReplyWait::DataBlock;
    case Phase::DataEnd: return ReplyWait::DataTerm;
    case Phase::Quit: return ReplyWait::Quit;
    default: return ReplyWait::None;
    }
}

std::string SmtpDialogue::waitDescription() const
{
    switch (phase_) {
    case Phase::Greeting: return "the server's greeting";
    case Phase::Ehlo: return "the reply to EHLO";
    case Phase::Helo: return "the reply to HELO";
    case Phase::StartTls: return "the reply to STARTTLS";
    case Phase::TlsHandshake: return "the TLS handshake";
    case Phase::Vrfy: return "the reply to VRFY";
    case Phase::Mail: return "the reply to MAIL FROM";
    case Phase::Rcpt: return "the reply to RCPT TO";
    case Phase::Data: return "the reply to DATA";
    case Phase::Payload: return "the server to take the message data";
    case Phase::DataEnd: return "the reply to the end of the message data";
    case Phase::Rset: return "the reply to RSET";
    case Phase::Quit: return "the reply to QUIT";
    default: return "a reply";
    }
}

bool SmtpDialogue::inWork() const
{
    switch (phase_) {
    case Phase::NotConnected:
    case Phase::Ready:
    case Phase::Rset:
    case Phase::Quit:
    case Phase::Closed: return false;
    default: return true;
    }
}

void SmtpDialogue::write(std::string line)
{
    line += "\r\n";
    steps_.push_back({Kind::Write, std::move(line)});
}

void SmtpDialogue::fail(Failure failure, int code, std::string text)
{
    steps_.push_back({Kind::Failed, {}, failure, code, std::move(text)});
}

void SmtpDialogue::failReply(const SmtpReply &reply)
{
    std::string text = reply.text();
    if (text.empty())
        text = "The server replied " + std::to_string(reply.code) + " while the client waited for " + waitDescription()
               + ".";
    fail(Failure::Reply, reply.code, std::move(text));
}

void SmtpDialogue::close()
{
    phase_ = Phase::Closed;
    data_.clear();
    steps_.push_back({Kind::Close, {}});
}

void SmtpDialogue::quitAndWait()
{
    write("QUIT");
    phase_ = Phase::Quit;
    data_.clear();
}

bool SmtpDialogue::awaitingMessageReply() const
{
    return phase_ == Phase::Payload || phase_ == Phase::DataEnd;
}

void SmtpDialogue::accepted(std::string warning)
{
    phase_ = Phase::Ready;
    steps_.push_back({Kind::MessageAccepted, {}, Failure::None, 0, std::move(warning)});
}

void SmtpDialogue::forgetExtensions()
{
    offersStartTls_ = offersSize_ = offers8BitMime_ = false;
}

bool SmtpDialogue::tlsRequired() const
{
    return !tls_ && requiresTls(security_);
}

// The order must not cross the network readable: end the session before any address or
// data has been sent, politely, and say so.
void SmtpDialogue::refuseInsecure(std::string why)
{
    fail(Failure::Insecure, 0,
         why
             + " Without encryption the order, card number included, could be read on its way, "
               "so nothing was sent.");
    quitAndWait();
}

void SmtpDialogue::sessionReady()
{
    phase_ = Phase::Ready;
    steps_.push_back({Kind::SessionReady, {}});
}

}
