#pragma once

#include "smtp/DialogueStep.h"
#include "smtp/ReplyParser.h"
#include "smtp/TransportSecurity.h"

#include <string>
#include <string_view>
#include <vector>

namespace smtp {

// What the client waits for; each kind has its own time limit (RFC 5321 §4.5.3.2).
enum class ReplyWait {
    None,
    Greeting,
    Command, // EHLO, HELO, STARTTLS, VRFY, RSET
    TlsHandshake,
    MailRcpt,
    DataInit,
    DataBlock, // the message data being written
    DataTerm, // the reply to the final "."
    Quit,
};

// The client side of one SMTP session, without sockets: it takes what the server
// sends and what the user asks, and answers with the steps to take. One command is
// in flight at a time; every reply is checked against the command it answers.
class SmtpDialogue {
public:
    // tlsAvailable: whether the connection can do TLS at all (a TLS library is there).
    SmtpDialogue(TransportSecurity security, bool tlsAvailable);

    // The connection is up; clientName is what EHLO/HELO announce (an address literal will do).
    // With implicit TLS the dialogue then waits for tlsStarted() before the greeting.
    void connected(std::string clientName);
    void received(std::string_view bytes);
    void tlsStarted();
    // All message data has left the client.
    void payloadFlushed();
    void timedOut();
    void connectionLost();

    // Requests; each returns false (and does nothing) unless the session is ready.
    bool verify(const std::string &address);
    bool sendMessage(const std::string &from, const std::string &to, std::string data);
    // Ends the session politely: QUIT, and close once it is answered. Work in hand fails,
    // except a message whose data is out: its reply is awaited first.
    void quit();
    // quit() was asked, or the session is ending with QUIT.
    bool quitting() const;

    std::vector<DialogueStep> takeSteps();

    ReplyWait waitingFor() const;
    // Connected, no command in flight: the next request may start.
    bool ready() const { return phase_ == Phase::Ready; }
    bool closed() const { return phase_ == Phase::Closed; }
    bool tlsActive() const { return tls_; }
    // Words for an error message: "the reply to MAIL FROM" and the like.
    std::string waitDescription() const;

    // Said whenever the order's data is out but its reply did not come.
    static constexpr const char *MaybeDelivered
        = "The mail server may already have the order: please check with the seller before sending it again.";

private:
    enum class Phase {
        NotConnected,
        Greeting,
        Ehlo,
        Helo,
        StartTls,
        TlsHandshake,
        Ready,
        Vrfy,
        Mail,
        Rcpt,
        Data,
        Payload,
        DataEnd,
        Rset,
        Quit,
        Closed,
    };

    void handle(const SmtpReply &reply);
    void handleEhlo(const SmtpReply &reply);
    void finishTransactionStep(const SmtpReply &reply);
    bool inWork() const;
    void write(std::string line);
    void fail(DialogueStep::Failure failure, int code, std::string text);
    void failReply(const SmtpReply &reply);
    void close();
    void quitAndWait();
    bool awaitingMessageReply() const;
    void accepted(std::string warning);
    void sessionReady();
    void forgetExtensions();
    bool tlsRequired() const;
    void refuseInsecure(std::string why);

    const TransportSecurity security_;
    const bool tlsAvailable_;
    Phase phase_ = Phase::NotConnected;
    ReplyParser parser_;
    std::string clientName_;
    bool tls_ = false;
    bool offersStartTls_ = false;
    bool offersSize_ = false;
    bool offers8BitMime_ = false;
    std::string vrfyAddress_;
    std::string rcpt_;
    std::string data_;
    bool quitAfterMessage_ = false;
    std::vector<DialogueStep> steps_;
};

}
