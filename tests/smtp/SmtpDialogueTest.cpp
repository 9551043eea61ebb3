// The SMTP dialogue line by line: what the client writes for each server line.
#include "smtp/SmtpDialogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using smtp::DialogueStep;
using smtp::SmtpDialogue;
using Kind = DialogueStep::Kind;
using Failure = DialogueStep::Failure;

namespace {

// Plays server lines into a dialogue and collects what comes out.
class Session {
public:
    // Every session uses Opportunistic mode, and tls is the second constructor argument. It is
    // false only in the noTls case, where an offered STARTTLS is then passed over. The client name
    // given to connected() is what every expected EHLO and HELO line repeats.
    explicit Session(bool tls = true)
        : dialogue(smtp::TransportSecurity::Opportunistic, tls)
    {
        // After connected() the dialogue waits for the greeting (the silent session checks
        // waitingFor() == Greeting), so a test's first server line is read as the greeting.
        dialogue.connected("[127.0.0.1]");
    }

    // Feeds one server line (CR LF added) and returns the client's command lines, joined by "|".
    std::string server(const std::string &line) { return feed(line + "\r\n"); }

    // Unlike server(), the bytes go in exactly as given. A test can pass several lines in one
    // read, or a single byte, and see how the dialogue splits them.
    std::string feed(const std::string &bytes)
    {
        dialogue.received(bytes);
        return collect();
    }

    // Drains every step queued so far. Write steps become the returned text, and every other kind
    // is remembered in events, so saw() never reports Write. Calling it with no new input picks up
    // steps queued by calls such as verify(), quit() or tlsStarted().
    std::string collect()
    {
        std::string written;
        for (DialogueStep &step : dialogue.takeSteps()) {
            if (step.kind == Kind::Write) {
                if (!written.empty())
                    written += '|';
                written += step.bytes.substr(0, step.bytes.size() - 2);
                EXPECT_EQ(step.bytes.substr(step.bytes.size() - 2), "\r\n");
            } else {
                // Message payload is kept apart from command lines and appended byte for byte, so
                // a test can compare it whole against what sendMessage() was given.
                if (step.kind == Kind::WriteData)
                    data += step.bytes;
                // The whole step is kept so tests can check its failure kind, code and text; its
                // kind still goes into events as well.
                if (step.kind == Kind::Failed)
                    failures.push_back(step);
                events.push_back(step.kind);
            }
        }
        return written;
    }

    // events only grows, so this answers whether the kind appeared at any point since the session
    // began, not just in the latest read.
    bool saw(Kind kind) const { return std::find(events.begin(), events.end(), kind) != events.end(); }

    // Greeting and EHLO with the given extension lines.
    void establish(const std::vector<std::string> &extensions = {})
    {
        // With extensions {"SIZE 1000000"} the EHLO reply fed is "250-relay.example\r\n250-SIZE
        // 1000000\r\n250 HELP\r\n". Each extension is a continuation line, and "250 HELP" ends the
        // reply. What the dialogue writes in answer to it is not checked here.
        EXPECT_EQ(server("220 relay.example ESMTP"), "EHLO [127.0.0.1]");
        std::string reply;
        for (const std::string &extension : extensions)
            reply += "250-" + extension + "\r\n";
        feed("250-relay.example\r\n" + reply + "250 HELP\r\n");
    }

    SmtpDialogue dialogue;
    // Every non-Write step kind, in the order taken; saw() searches it.
    std::vector<Kind> events;
    std::vector<DialogueStep> failures;
    std::string data;
};

}

// The failure text is the reply after its code and the space. The session stays open until QUIT is
// answered, and SessionReady never comes.
TEST(SmtpDialogue, GreetingRefusedFailsWithTheServersWordsAndQuits)
{
    Session s;
    EXPECT_EQ(s.server("554 No SMTP service here"), "QUIT");
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_EQ(s.failures[0].failure, Failure::Reply);
    EXPECT_EQ(s.failures[0].code, 554);
    EXPECT_EQ(s.failures[0].text, "No SMTP service here");
    EXPECT_FALSE(s.saw(Kind::Close)); // the reply to QUIT is awaited
    EXPECT_EQ(s.dialogue.waitingFor(), smtp::ReplyWait::Quit);
    s.server("221 Bye");
    EXPECT_TRUE(s.saw(Kind::Close));
    EXPECT_FALSE(s.saw(Kind::SessionReady));
}

TEST(SmtpDialogue, EhloRefusedFallsBackToHelo)
{
    Session s;
    EXPECT_EQ(s.server("220 old.example"), "EHLO [127.0.0.1]");
    // A 502 to EHLO is not a failure in Opportunistic mode: the same client name goes in a HELO,
    // and readiness waits for the HELO's 250.
    EXPECT_EQ(s.server("502 5.5.2 Command not recognized"), "HELO [127.0.0.1]");
    EXPECT_FALSE(s.saw(Kind::SessionReady));
    EXPECT_EQ(s.server("250 old.example"), "");
    EXPECT_TRUE(s.saw(Kind::SessionReady));
    EXPECT_TRUE(s.dialogue.ready());
    EXPECT_TRUE(s.failures.empty());
}

TEST(SmtpDialogue, HeloRefusedFails)
{
    Session s;
    s.server("220 x");
    // A 500 to EHLO also leads to HELO, so the 550 that follows is the HELO's refusal and the only
    // failure.
    s.server("500 no");
    EXPECT_EQ(s.server("550 go away"), "QUIT");
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_EQ(s.failures[0].code, 550);
    s.server("221 Bye");
    EXPECT_TRUE(s.saw(Kind::Close));
}

TEST(SmtpDialogue, StartTlsWhenOfferedThenEhloAgain)
{
    Session s;
    EXPECT_EQ(s.server("220 relay"), "EHLO [127.0.0.1]");
    // The offer is matched whatever its letter case, here "starttls" among other extensions.
    // STARTTLS is written in place of the session becoming ready.
    EXPECT_EQ(s.feed("250-relay\r\n250-PIPELINING\r\n250-starttls\r\n250 8BITMIME\r\n"), "STARTTLS");
    EXPECT_FALSE(s.saw(Kind::SessionReady));
    EXPECT_EQ(s.server("220 2.0.0 Ready to start TLS"), "");
    EXPECT_TRUE(s.saw(Kind::StartTls));
    // The caller reports the finished handshake. The dialogue then queues a fresh EHLO with no
    // server input, which collect() picks up.
    s.dialogue.tlsStarted();
    EXPECT_EQ(s.collect(), "EHLO [127.0.0.1]");
    // The server offers STARTTLS again under TLS: not taken twice.
    EXPECT_EQ(s.feed("250-relay\r\n250 STARTTLS\r\n"), "");
    EXPECT_TRUE(s.saw(Kind::SessionReady));
    EXPECT_TRUE(s.dialogue.tlsActive());
}

TEST(SmtpDialogue, NoStartTlsWhenNotOfferedOrNotAvailable)
{
    Session plain;
    plain.establish({"SIZE 10240000"});
    EXPECT_TRUE(plain.saw(Kind::SessionReady));
    EXPECT_FALSE(plain.saw(Kind::StartTls));

    // TLS is not available here, so the STARTTLS offer is passed over and the session becomes
    // ready in clear text.
    Session noTls(false);
    noTls.establish({"STARTTLS"});
    EXPECT_TRUE(noTls.saw(Kind::SessionReady));
    EXPECT_FALSE(noTls.dialogue.tlsActive());
}

TEST(SmtpDialogue, StartTlsRefusedGoesOnInClearText)
{
    Session s;
    s.server("220 relay");
    EXPECT_EQ(s.feed("250-relay\r\n250 STARTTLS\r\n"), "STARTTLS");
    // In Opportunistic mode a 454 leaves the session in clear text without a failure. It becomes
    // ready at once, with no second EHLO written.
    EXPECT_EQ(s.server("454 4.7.0 TLS not available due to local problem"), "");
    EXPECT_TRUE(s.saw(Kind::SessionReady));
    EXPECT_FALSE(s.dialogue.tlsActive());
    EXPECT_TRUE(s.failures.empty());
}

TEST(SmtpDialogue, ClearTextAfterStartTlsAgreementIsRefused)
{
    Session s;
    s.server("220 relay");
    s.feed("250-relay\r\n250 STARTTLS\r\n");
    // The 220 go-ahead and a further line arrive in one read. The dialogue never hands out
    // StartTls; it reports a Protocol failure and gives Close.
    s.feed("220 go ahead\r\n250 injected\r\n");
    EXPECT_FALSE(s.saw(Kind::StartTls));
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_EQ(s.failures[0].failure, Failure::Protocol);
    EXPECT_TRUE(s.saw(Kind::Close));
}

TEST(SmtpDialogue, VrfyRepliesDecideVerification)
{
    struct Case {
        std::string address;
        std::string reply;
        bool verified;
    };
    const Case cases[] = {
        {"orders@brevato.example", "250 <orders@brevato.example>", true},
        {"orders@brevato.example", "251 User not local; will forward", true},
        // Anything but a refusal of the address leaves the decision to MAIL/RCPT.
        {"orders@brevato.example", "252 2.0.0 orders@brevato.example", true},
        {"orders@brevato.example", "502 5.5.1 VRFY command is disabled", true},
        {"orders@brevato.example", "500 unrecognized command", true},
        {"orders@brevato.example", "504 not implemented", true},
        {"orders@brevato.example", "450 try later", true},
        {"orders@brevato.example", "530 5.7.0 Authentication required", true},
        {"orders@brevato.example", "554 5.7.1 Access denied", true},
        // ... as long as the address has the form of one.
        {"not an address", "502 VRFY disabled", false},
        {"orders@", "252 Will try", false},
        // Only these blame the address.
        {"orders@brevato.example", "550 5.1.1 User unknown", false},
        {"orders@brevato.example", "551 User not local", false},
        {"orders@brevato.example", "553 mailbox name not allowed", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address + " / " + c.reply);
        Session s;
        s.establish();
        // verify() returns true because the session is ready, even for the malformed addresses in
        // the table. Those addresses are still written after VRFY, yet they come out as not
        // verified whatever the reply.
        ASSERT_TRUE(s.dialogue.verify(c.address));
        EXPECT_EQ(s.collect(), "VRFY " + c.address);
        s.server(c.reply);
        // Exactly one of AddressVerified and AddressNotVerified comes for each reply. None of
        // these replies, not even 554 or 530, counts as a session failure.
        EXPECT_EQ(s.saw(Kind::AddressVerified), c.verified);
        EXPECT_EQ(s.saw(Kind::AddressNotVerified), !c.verified);
        EXPECT_TRUE(s.failures.empty());
        // After a VRFY exchange the session is ready for the next request, whatever was answered.
        EXPECT_TRUE(s.dialogue.ready());
    }
}

TEST(SmtpDialogue, AnAddressWithALineBreakIsNeverSent)
{
    Session s;
    s.establish();
    // A CR LF in the address would put a second command line on the wire. verify() still returns
    // true, but it writes nothing and reports AddressNotVerified straight away.
    ASSERT_TRUE(s.dialogue.verify("a@b.example\r\nRCPT TO:<x@y>"));
    EXPECT_EQ(s.collect(), "");
    EXPECT_TRUE(s.saw(Kind::AddressNotVerified));
}

TEST(SmtpDialogue, ServiceClosingDuringVrfyFails)
{
    Session s;
    s.establish();
    s.dialogue.verify("a@b.example");
    s.collect();
    // A 421 ends the service. The failure keeps the enhanced status as part of its text, "4.3.2
    // Shutting down", and Close comes at once, before any further reply.
    s.server("421 4.3.2 Shutting down");
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_EQ(s.failures[0].code, 421);
    EXPECT_EQ(s.failures[0].text, "4.3.2 Shutting down");
    EXPECT_TRUE(s.saw(Kind::Close));
}

TEST(SmtpDialogue, MessageGoesWithEnvelopeAndData)
{
    Session s;
    s.establish({"SIZE 1000000"});
    ASSERT_TRUE(s.dialogue.sendMessage("from@x.example", "to@y.example", "Subject: a\r\n\r\nbody\r\n.\r\n"));
    // SIZE is offered, so MAIL FROM carries the payload length. "Subject: a" is 10 bytes, then CR
    // LF, CR LF, "body", CR LF, "." and CR LF add 2+2+4+2+1+2, giving 23. The final dot line
    // counts.
    EXPECT_EQ(s.collect(), "MAIL FROM:<from@x.example> SIZE=23");
    EXPECT_EQ(s.server("250 2.1.0 Ok"), "RCPT TO:<to@y.example>");
    EXPECT_EQ(s.server("250 2.1.5 Ok"), "DATA");
    // The 354 brings no command line. The payload goes out as WriteData exactly as given, already
    // ending in its dot line.
    EXPECT_EQ(s.server("354 End data with <CR><LF>.<CR><LF>"), "");
    EXPECT_EQ(s.data, "Subject: a\r\n\r\nbody\r\n.\r\n");
    // payloadFlushed() tells the dialogue the payload has left; only the 250 after it yields
    // MessageAccepted.
    s.dialogue.payloadFlushed();
    EXPECT_FALSE(s.saw(Kind::MessageAccepted));
    s.server("250 2.0.0 Ok: queued as 1234");
    EXPECT_TRUE(s.saw(Kind::MessageAccepted));
    EXPECT_TRUE(s.failures.empty());
    EXPECT_TRUE(s.dialogue.ready());
}

TEST(SmtpDialogue, RefusedTransactionStepsFailAndReset)
{
    struct Case {
        std::vector<std::string> accepted; // replies before the refusal
        std::string refusal;
        int code;
    };
    // The number of replies before the refusal picks the refused step: none refuses MAIL FROM, one
    // refuses RCPT TO, and two refuse DATA.
    const Case cases[] = {
        {{}, "553 5.7.1 Sender address rejected", 553},
        {{"250 ok"}, "550 5.1.1 Recipient address rejected: User unknown", 550},
        {{"250 ok"}, "450 4.2.0 Mailbox busy", 450},
        {{"250 ok", "250 ok"}, "554 5.5.1 No valid recipients", 554},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refusal);
        Session s;
        s.establish();
        s.dialogue.sendMessage("a@b.example", "c@d.example", "x\r\n.\r\n");
        s.collect();
        for (const std::string &reply : c.accepted)
            s.server(reply);
        // Each refusal is answered with RSET. The failure text is the reply from its fifth
        // character on, after the code and the space.
        EXPECT_EQ(s.server(c.refusal), "RSET");
        ASSERT_EQ(s.failures.size(), 1u);
        EXPECT_EQ(s.failures[0].code, c.code);
        EXPECT_EQ(s.failures[0].text, c.refusal.substr(4));
        EXPECT_TRUE(s.data.empty());
        // The session is not ready until RSET is answered. No payload went out, since DATA never
        // got its 354.
        EXPECT_FALSE(s.dialogue.ready());
        s.server("250 2.0.0 Ok");
        EXPECT_TRUE(s.dialogue.ready());
        EXPECT_FALSE(s.saw(Kind::MessageAccepted));
    }
}

TEST(SmtpDialogue, RefusalAfterTheFinalDotFailsAndKeepsTheSession)
{
    for (const std::string reply : {"451 4.3.0 Error: queue file write error", "554 5.7.1 Message rejected"}) {
        SCOPED_TRACE(reply);
        Session s;
        s.establish();
        s.dialogue.sendMessage("a@b.example", "c@d.example", "x\r\n.\r\n");
        s.collect();
        s.server("250 ok");
        s.server("250 ok");
        s.server("354 go");
        s.dialogue.payloadFlushed();
        // Once the payload is flushed, a refusal of the message writes nothing, not even RSET. The
        // session stays open and ready for another message.
        EXPECT_EQ(s.server(reply), "");
        ASSERT_EQ(s.failures.size(), 1u);
        EXPECT_EQ(s.failures[0].code, std::stoi(reply.substr(0, 3)));
        EXPECT_FALSE(s.saw(Kind::MessageAccepted));
        EXPECT_FALSE(s.saw(Kind::Close));
        EXPECT_TRUE(s.dialogue.ready());
    }
}

TEST(SmtpDialogue, RefusalWhileDataIsStillGoingClosesTheSession)
{
    Session s;
    s.establish();
    s.dialogue.sendMessage("a@b.example", "c@d.example", "x\r\n.\r\n");
    s.collect();
    s.server("250 ok");
    s.server("250 ok");
    s.server("354 go");
    // The refusal comes after 354 but before payloadFlushed(), while the payload is still going
    // out. Unlike a refusal after the final dot, this one closes the session.
    s.server("554 5.3.4 Message too big");
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_TRUE(s.saw(Kind::Close));
}

TEST(SmtpDialogue, LostConnectionAndTimeoutFailTheWorkInHand)
{
    Session midData;
    midData.establish();
    midData.dialogue.sendMessage("a@b.example", "c@d.example", "x\r\n.\r\n");
    midData.collect();
    midData.server("250 ok");
    midData.server("250 ok");
    midData.server("354 go");
    // Losing the connection with data in hand gives a ConnectionLost failure whose text names the
    // message data. The steps queued by connectionLost() are picked up by the next collect().
    midData.dialogue.connectionLost();
    midData.collect();
    ASSERT_EQ(midData.failures.size(), 1u);
    EXPECT_EQ(midData.failures[0].failure, Failure::ConnectionLost);
    EXPECT_NE(midData.failures[0].text.find("message data"), std::string::npos);

    Session silent;
    EXPECT_EQ(silent.dialogue.waitingFor(), smtp::ReplyWait::Greeting);
    // With no greeting received yet, the timeout failure names the greeting and is followed by
    // Close.
    silent.dialogue.timedOut();
    silent.collect();
    ASSERT_EQ(silent.failures.size(), 1u);
    EXPECT_EQ(silent.failures[0].failure, Failure::Timeout);
    EXPECT_NE(silent.failures[0].text.find("greeting"), std::string::npos);
    EXPECT_TRUE(silent.saw(Kind::Close));

    // Idle, nothing in hand: the connection goes without an error.
    Session idle;
    idle.establish();
    idle.dialogue.connectionLost();
    idle.collect();
    EXPECT_TRUE(idle.failures.empty());
}

TEST(SmtpDialogue, NonSmtpRepliesFail)
{
    // Each line is fed as the greeting. Text that does not start as an SMTP reply gives a Protocol
    // failure and Close.
    for (const std::string garbage : {"HTTP/1.1 400 Bad Request", "SSH-2.0-OpenSSH_9.2", "+OK POP3 ready", "220"}) {
        SCOPED_TRACE(garbage);
        Session s;
        s.server(garbage);
        if (garbage == "220") { // a bare code is a valid reply
            EXPECT_TRUE(s.failures.empty());
            continue;
        }
        ASSERT_EQ(s.failures.size(), 1u);
        EXPECT_EQ(s.failures[0].failure, Failure::Protocol);
        EXPECT_TRUE(s.saw(Kind::Close));
    }
}

TEST(SmtpDialogue, ReplyOnlyAfterItsLastLine)
{
    Session s;
    s.server("220 relay");
    // Byte by byte, with a bare LF on one line.
    const std::string reply = "250-relay greets [127.0.0.1]\n250-SIZE 100\r\n250 HELP\r\n";
    // Every byte but the last goes in on its own. The bare LF ends the first line, and the reply
    // is complete only with the final LF of "250 HELP".
    for (std::size_t i = 0; i + 1 < reply.size(); ++i)
        s.feed(reply.substr(i, 1));
    EXPECT_FALSE(s.saw(Kind::SessionReady));
    s.feed(reply.substr(reply.size() - 1));
    EXPECT_TRUE(s.saw(Kind::SessionReady));
}

TEST(SmtpDialogue, ReplyCodeChangingMidReplyIsNotSmtp)
{
    Session s;
    // A continuation line with 220 followed by a last line with 250 is one reply carrying two
    // codes, which gives a Protocol failure.
    s.feed("220-relay\r\n250 other\r\n");
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_EQ(s.failures[0].failure, Failure::Protocol);
}

TEST(SmtpDialogue, QuitWhenReadyAndFailureWhenWorkIsCutShort)
{
    Session ready;
    ready.establish();
    // Ready with nothing in hand: quit() writes QUIT, the 221 yields Close, and no failure is
    // reported.
    ready.dialogue.quit();
    EXPECT_EQ(ready.collect(), "QUIT");
    ready.server("221 2.0.0 Bye");
    EXPECT_TRUE(ready.saw(Kind::Close));
    EXPECT_TRUE(ready.failures.empty());

    Session busy;
    busy.establish();
    busy.dialogue.verify("a@b.example");
    busy.collect();
    // Quitting while VRFY awaits its reply writes QUIT and fails the verification at once. The
    // next reply of any kind, here a late 252, brings Close.
    busy.dialogue.quit();
    EXPECT_EQ(busy.collect(), "QUIT");
    EXPECT_EQ(busy.failures.size(), 1u);
    busy.server("252 late reply to VRFY"); // whatever comes now ends it
    EXPECT_TRUE(busy.saw(Kind::Close));
}
