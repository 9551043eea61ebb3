// What each transport security mode lets the dialogue do with what the server offers:
// whether it asks for STARTTLS, goes on in clear text, or refuses before any address is sent.
#include "smtp/SmtpDialogue.h"
#include "smtp/TransportSecurity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using smtp::DialogueStep;
using smtp::SmtpDialogue;
using smtp::TransportSecurity;
using Kind = DialogueStep::Kind;

namespace {

// What the dialogue did with a sequence of server replies.
struct Outcome {
    std::string written; // command lines, joined by "|"
    // Each flag turns true once its kind is seen in any read, and then stays true.
    bool ready = false;
    bool startTls = false;
    std::vector<DialogueStep> failures;
    bool closed = false;
};

// Feeds each string as its own read and drains the steps after every read, so the outcome covers
// the whole sequence. A second call on the same dialogue starts a fresh Outcome. Write steps lose
// their last two bytes, taken to be CR LF, with no check.
Outcome play(SmtpDialogue &dialogue, const std::vector<std::string> &replies)
{
    Outcome outcome;
    for (const std::string &reply : replies) {
        dialogue.received(reply);
        for (DialogueStep &step : dialogue.takeSteps()) {
            if (step.kind == Kind::Write) {
                outcome.written += (outcome.written.empty() ? "" : "|") + step.bytes.substr(0, step.bytes.size() - 2);
            }
            outcome.ready = outcome.ready || step.kind == Kind::SessionReady;
            outcome.startTls = outcome.startTls || step.kind == Kind::StartTls;
            outcome.closed = outcome.closed || step.kind == Kind::Close;
            if (step.kind == Kind::Failed)
                outcome.failures.push_back(step);
        }
    }
    return outcome;
}

// play() passes each string as a single read. The two multi-line EHLO replies differ only in the
// STARTTLS continuation line.
const std::string greeting = "220 relay.example ESMTP\r\n";
const std::string ehloWithStartTls = "250-relay.example\r\n250-SIZE 1000\r\n250-STARTTLS\r\n250 8BITMIME\r\n";
const std::string ehloWithoutStartTls = "250-relay.example\r\n250-SIZE 1000\r\n250 8BITMIME\r\n";

// One mode and one server script per row. written is every command line the dialogue writes,
// joined by "|", and result is the single outcome expected.
struct Row {
    const char *name;
    TransportSecurity security;
    // Second constructor argument: whether TLS can be started at all.
    bool tlsAvailable;
    std::vector<std::string> replies;
    std::string written;
    enum { Ready, StartTls, Refused } result;
};

class TransportSecurityModes : public testing::TestWithParam<Row> { };

}

TEST_P(TransportSecurityModes, DecideOnWhatTheServerOffers)
{
    const Row &row = GetParam();
    // Each row gets its own dialogue, connected with the same client name so that written can be
    // matched as text.
    SmtpDialogue dialogue(row.security, row.tlsAvailable);
    dialogue.connected("[127.0.0.1]");
    const Outcome outcome = play(dialogue, row.replies);

    EXPECT_EQ(outcome.written, row.written);
    EXPECT_EQ(outcome.ready, row.result == Row::Ready);
    EXPECT_EQ(outcome.startTls, row.result == Row::StartTls);
    // A refusal is an Insecure failure whose text says nothing was sent. QUIT is already among the
    // written lines, and Close waits for its answer.
    if (row.result == Row::Refused) {
        ASSERT_EQ(outcome.failures.size(), 1u);
        EXPECT_EQ(outcome.failures[0].failure, DialogueStep::Failure::Insecure);
        EXPECT_NE(outcome.failures[0].text.find("nothing was sent"), std::string::npos) << outcome.failures[0].text;
        // Nothing more may be sent on a refused session; it ends once QUIT is answered.
        EXPECT_FALSE(outcome.closed);
        // After a refusal, verify() and sendMessage() return false and queue no steps, so no
        // address or data can leave.
        EXPECT_FALSE(dialogue.verify("orders@brevato.example"));
        EXPECT_FALSE(dialogue.sendMessage("orders@brevato.example", "orders@brevato.example", "data\r\n"));
        EXPECT_TRUE(dialogue.takeSteps().empty());
        EXPECT_TRUE(play(dialogue, {"221 bye\r\n"}).closed);
    } else {
        EXPECT_TRUE(outcome.failures.empty());
        EXPECT_FALSE(outcome.closed);
    }
}

// In StartTls mode every way short of an agreed STARTTLS ends in QUIT instead of clear text. That
// covers no offer, a 454, no TLS available, and a refused EHLO, where no HELO is tried because a
// HELO reply lists no extensions. Opportunistic and Off go on and become ready. The last argument
// names each instance after its row.
INSTANTIATE_TEST_SUITE_P(Modes, TransportSecurityModes,
                         testing::Values(Row{"StartTlsAgreed",
                                             TransportSecurity::StartTls,
                                             true,
                                             {greeting, ehloWithStartTls, "220 go ahead\r\n"},
                                             "EHLO [127.0.0.1]|STARTTLS",
                                             Row::StartTls},
                                         Row{"StartTlsNotOffered",
                                             TransportSecurity::StartTls,
                                             true,
                                             {greeting, ehloWithoutStartTls},
                                             "EHLO [127.0.0.1]|QUIT",
                                             Row::Refused},
                                         Row{"StartTlsNoHeloFallback",
                                             TransportSecurity::StartTls,
                                             true,
                                             {greeting, "502 5.5.2 What?\r\n"},
                                             "EHLO [127.0.0.1]|QUIT",
                                             Row::Refused},
                                         Row{"StartTlsRefusedByServer",
                                             TransportSecurity::StartTls,
                                             true,
                                             {greeting, ehloWithStartTls, "454 4.7.0 TLS not available\r\n"},
                                             "EHLO [127.0.0.1]|STARTTLS|QUIT",
                                             Row::Refused},
                                         Row{"StartTlsWithoutTlsLibrary",
                                             TransportSecurity::StartTls,
                                             false,
                                             {greeting, ehloWithStartTls},
                                             "EHLO [127.0.0.1]|QUIT",
                                             Row::Refused},
                                         Row{"OpportunisticNotOffered",
                                             TransportSecurity::Opportunistic,
                                             true,
                                             {greeting, ehloWithoutStartTls},
                                             "EHLO [127.0.0.1]",
                                             Row::Ready},
                                         Row{"OpportunisticNoEhlo",
                                             TransportSecurity::Opportunistic,
                                             true,
                                             {greeting, "502 5.5.2 What?\r\n", "250 old.example\r\n"},
                                             "EHLO [127.0.0.1]|HELO [127.0.0.1]",
                                             Row::Ready},
                                         Row{"OffIgnoresTheOffer",
                                             TransportSecurity::Off,
                                             true,
                                             {greeting, ehloWithStartTls},
                                             "EHLO [127.0.0.1]",
                                             Row::Ready}),
                         [](const testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// Required STARTTLS: the 220 go-ahead yields StartTls but not readiness. tlsStarted() then queues
// exactly one step, the new EHLO with its CR LF.
TEST(TransportSecurity, RequiredStartTlsGoesOnOnlyUnderTls)
{
    SmtpDialogue dialogue(TransportSecurity::StartTls, true);
    dialogue.connected("[127.0.0.1]");
    Outcome outcome = play(dialogue, {greeting, ehloWithStartTls, "220 2.0.0 Ready to start TLS\r\n"});
    EXPECT_TRUE(outcome.startTls);
    EXPECT_FALSE(outcome.ready);
    dialogue.tlsStarted();
    const std::vector<DialogueStep> steps = dialogue.takeSteps();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].bytes, "EHLO [127.0.0.1]\r\n");
    // Under TLS the server need not offer STARTTLS again.
    outcome = play(dialogue, {ehloWithoutStartTls});
    // Under TLS, an EHLO reply without STARTTLS is enough: the session becomes ready and accepts
    // verify().
    EXPECT_TRUE(outcome.ready);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_TRUE(dialogue.tlsActive());
    EXPECT_TRUE(dialogue.verify("orders@brevato.example"));
}

TEST(TransportSecurity, ImplicitTlsWaitsForTheHandshakeBeforeTheGreeting)
{
    // In Implicit mode connected() leaves the dialogue waiting for the handshake rather than the
    // greeting, and tlsStarted() moves it on to the greeting.
    SmtpDialogue dialogue(TransportSecurity::Implicit, true);
    dialogue.connected("[127.0.0.1]");
    EXPECT_EQ(dialogue.waitingFor(), smtp::ReplyWait::TlsHandshake);
    EXPECT_TRUE(dialogue.takeSteps().empty()); // the connection does the handshake itself
    dialogue.tlsStarted();
    EXPECT_EQ(dialogue.waitingFor(), smtp::ReplyWait::Greeting);
    const Outcome outcome = play(dialogue, {greeting, ehloWithStartTls});
    EXPECT_EQ(outcome.written, "EHLO [127.0.0.1]"); // already encrypted: no STARTTLS
    EXPECT_TRUE(outcome.ready);
    EXPECT_FALSE(outcome.startTls);
    EXPECT_TRUE(dialogue.tlsActive());
}

TEST(TransportSecurity, ImplicitTlsHandshakeTimeoutFails)
{
    SmtpDialogue dialogue(TransportSecurity::Implicit, true);
    dialogue.connected("[127.0.0.1]");
    // A timeout during the handshake yields exactly two steps: a Timeout failure naming the TLS
    // handshake, then Close. No QUIT is written.
    dialogue.timedOut();
    const std::vector<DialogueStep> steps = dialogue.takeSteps();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].failure, DialogueStep::Failure::Timeout);
    EXPECT_NE(steps[0].text.find("TLS handshake"), std::string::npos);
    EXPECT_EQ(steps[1].kind, Kind::Close);
}

TEST(TransportSecurityName, EachBuildOptionNameGivesItsModeAndNothingElseDoes)
{
    // Names match exactly. A different letter case, the bare "tls" and the empty string each give
    // no mode.
    const std::vector<std::pair<std::string, std::optional<TransportSecurity>>> cases{
        {"starttls", TransportSecurity::StartTls},
        {"implicit", TransportSecurity::Implicit},
        {"opportunistic", TransportSecurity::Opportunistic},
        {"off", TransportSecurity::Off},
        {"tls", std::nullopt},
        {"STARTTLS", std::nullopt},
        {"", std::nullopt},
    };
    // The name is printed in quotes on failure, so an empty one still shows.
    for (const auto &[name, mode] : cases)
        EXPECT_EQ(smtp::transportSecurityFromName(name), mode) << '"' << name << '"';
}
