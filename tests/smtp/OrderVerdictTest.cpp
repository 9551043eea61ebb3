// The end of a message: what counts as the relay's acceptance, and what is said when
// its verdict never comes.
#include "smtp/SmtpDialogue.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

using smtp::DialogueStep;
using smtp::SmtpDialogue;
using smtp::TransportSecurity;
using Kind = DialogueStep::Kind;
using Failure = DialogueStep::Failure;

namespace {

// A session whose message data has all been written: the reply to the final "." is due.
class AwaitingVerdict {
public:
    // Drives the dialogue with TLS off through the greeting and the reply after it, then sends one
    // message. Two 250 replies and a 354 go-ahead follow, and payloadFlushed marks the data as
    // fully written. The steps so far are taken and the writes cleared, so each test sees only
    // what follows the verdict.
    AwaitingVerdict()
        : dialogue(TransportSecurity::Off, false)
    {
        dialogue.connected("[127.0.0.1]");
        dialogue.received("220 relay\r\n250 relay\r\n");
        dialogue.sendMessage("a@b.example", "c@d.example", "x\r\n.\r\n");
        dialogue.received("250 ok\r\n250 ok\r\n354 go\r\n");
        dialogue.payloadFlushed();
        take();
        writes.clear();
    }

    // Drains takeSteps and sorts what it gets: Write steps keep just their bytes, and every other
    // step is kept whole. Calls append, so the lists build up over a test.
    void take()
    {
        for (DialogueStep &step : dialogue.takeSteps()) {
            if (step.kind == Kind::Write)
                writes.push_back(step.bytes);
            else
                steps.push_back(step);
        }
    }
    bool saw(Kind kind) const
    {
        return std::any_of(steps.begin(), steps.end(), [kind](const DialogueStep &s) { return s.kind == kind; });
    }
    // Returns the first matching step, or null. The pointer points into steps and goes stale once
    // a later take() grows the vector.
    const DialogueStep *find(Kind kind) const
    {
        for (const DialogueStep &step : steps)
            if (step.kind == kind)
                return &step;
        return nullptr;
    }

    SmtpDialogue dialogue;
    std::vector<std::string> writes;
    std::vector<DialogueStep> steps;
};

}

TEST(OrderVerdict, AnyTwoHundredReplyAcceptsEvenWhenItBreaksTheRules)
{
    struct Case {
        std::string name;
        std::string bytes;
        bool warned;
    };
    // Each case carries whether the acceptance step should carry warning text. Replies with a 2xx
    // code but broken form are still acceptance, since the relay has taken the order.
    const Case cases[] = {
        {"250", "250 2.0.0 Ok: queued as 4F2A\r\n", false},
        {"251", "251 ok, forwarded\r\n", false},
        {"over-long line", "250 " + std::string(5000, 'q') + "\r\n", true},
        {"over-long, no line end yet", "250 " + std::string(5000, 'q'), true},
        {"reply changes code", "250-queued\r\n550 but not really\r\n", true},
        {"garbage after the code", "250queued\r\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session for each case, so one reply's leftovers cannot reach the next.
        AwaitingVerdict s;
        s.dialogue.received(c.bytes);
        s.take();
        const DialogueStep *accepted = s.find(Kind::MessageAccepted);
        ASSERT_NE(accepted, nullptr);
        EXPECT_FALSE(s.saw(Kind::Failed));
        // The text is empty exactly for the well-formed replies; a warned acceptance gives its
        // reason there.
        EXPECT_EQ(!accepted->text.empty(), c.warned);
        if (c.warned) {
            // The session cannot go on after a reply it could not read: QUIT, then close.
            EXPECT_EQ(s.writes, std::vector<std::string>{"QUIT\r\n"});
            EXPECT_TRUE(s.saw(Kind::Close));
        }
    }
}

TEST(OrderVerdict, GarbageOrRefusalIsNoAcceptance)
{
    // Not an SMTP code, a long 554 refusal, and a lone digit too short to be a code. Each ends in
    // Failed and Close, never in acceptance.
    const std::vector<std::string> replies = {"HTTP/1.1 200 OK\r\n", "554 " + std::string(5000, 'n') + "\r\n", "5\r\n"};
    for (const std::string &bytes : replies) {
        SCOPED_TRACE(bytes.substr(0, 20));
        AwaitingVerdict s;
        s.dialogue.received(bytes);
        s.take();
        EXPECT_FALSE(s.saw(Kind::MessageAccepted));
        ASSERT_TRUE(s.saw(Kind::Failed));
        EXPECT_TRUE(s.saw(Kind::Close));
    }
}

TEST(OrderVerdict, NoVerdictSaysTheRelayMayHaveTheOrder)
{
    AwaitingVerdict lost;
    lost.dialogue.connectionLost();
    lost.take();
    AwaitingVerdict silent;
    silent.dialogue.timedOut();
    silent.take();
    // Both the lost connection and the time-out happen after the data is out, so the failure text
    // has to warn that a resend could duplicate the order.
    for (const AwaitingVerdict *s : {&lost, &silent}) {
        const DialogueStep *failed = s->find(Kind::Failed);
        ASSERT_NE(failed, nullptr);
        EXPECT_NE(failed->text.find("may already have the order"), std::string::npos) << failed->text;
        EXPECT_NE(failed->text.find("check with the seller before sending it again"), std::string::npos);
        EXPECT_FALSE(s->saw(Kind::MessageAccepted));
    }
    EXPECT_EQ(lost.find(Kind::Failed)->failure, Failure::ConnectionLost);
    EXPECT_EQ(silent.find(Kind::Failed)->failure, Failure::Timeout);

    // Before the data is out the relay cannot have it, and nothing claims it might.
    SmtpDialogue early(TransportSecurity::Off, false);
    early.connected("[127.0.0.1]");
    early.received("220 relay\r\n250 relay\r\n");
    early.sendMessage("a@b.example", "c@d.example", "x\r\n.\r\n");
    early.received("250 ok\r\n");
    early.connectionLost();
    std::vector<DialogueStep> failures;
    for (const DialogueStep &step : early.takeSteps())
        if (step.kind == Kind::Failed)
            failures.push_back(step);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures.front().failure, Failure::ConnectionLost);
    EXPECT_EQ(failures.front().text.find("may already have"), std::string::npos) << failures.front().text;
}

TEST(OrderVerdict, QuitWhileTheVerdictIsDueWaitsForIt)
{
    AwaitingVerdict accepted;
    // quit() while the verdict is due holds back QUIT: quitting() turns true, but nothing is
    // written until the reply comes.
    accepted.dialogue.quit();
    accepted.take();
    EXPECT_TRUE(accepted.writes.empty()); // no QUIT on top of the message's reply
    EXPECT_TRUE(accepted.dialogue.quitting());
    accepted.dialogue.received("250 2.0.0 Ok: queued\r\n");
    accepted.take();
    EXPECT_TRUE(accepted.saw(Kind::MessageAccepted));
    EXPECT_EQ(accepted.writes, std::vector<std::string>{"QUIT\r\n"});
    // QUIT is out after the acceptance, but Close comes only with the 221.
    EXPECT_FALSE(accepted.saw(Kind::Close));
    accepted.dialogue.received("221 Bye\r\n");
    accepted.take();
    EXPECT_TRUE(accepted.saw(Kind::Close));

    AwaitingVerdict refused;
    refused.dialogue.quit();
    // A refusal still leads to QUIT; its code travels in the Failed step.
    refused.dialogue.received("554 5.7.1 Rejected\r\n");
    refused.take();
    EXPECT_FALSE(refused.saw(Kind::MessageAccepted));
    EXPECT_EQ(refused.find(Kind::Failed)->code, 554);
    EXPECT_EQ(refused.writes, std::vector<std::string>{"QUIT\r\n"});

    // The owner's bound runs out: said as closed before the verdict, with the warning.
    AwaitingVerdict cut;
    cut.dialogue.quit();
    // A time-out while quitting still says the link closed before confirmation, keeps the warning,
    // and closes.
    cut.dialogue.timedOut();
    cut.take();
    ASSERT_NE(cut.find(Kind::Failed), nullptr);
    EXPECT_NE(cut.find(Kind::Failed)->text.find("closed before the server confirmed"), std::string::npos);
    EXPECT_NE(cut.find(Kind::Failed)->text.find("may already have the order"), std::string::npos);
    EXPECT_TRUE(cut.saw(Kind::Close));
}
