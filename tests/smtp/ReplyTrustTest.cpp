// What the client may believe of a server: nothing an EHLO named before TLS or before a
// HELO, and no acceptance of the order but a whole three-digit 2xx reply.
#include "smtp/SmtpDialogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using smtp::DialogueStep;
using smtp::SmtpDialogue;
using smtp::TransportSecurity;
using Kind = DialogueStep::Kind;

namespace {

// Collects what a dialogue emitted. Write steps become command lines in writes, and every other
// kind of step is kept whole in steps.
struct Seen {
    std::vector<std::string> writes; // without CR LF
    std::vector<DialogueStep> steps;

    void take(SmtpDialogue &dialogue)
    {
        for (DialogueStep &step : dialogue.takeSteps()) {
            if (step.kind == Kind::Write)
                writes.push_back(step.bytes.substr(0, step.bytes.size() - 2));
            else
                steps.push_back(std::move(step));
        }
    }
    // Returns the first kept step of the given kind, or nullptr. The pointer stays valid only
    // until steps is changed.
    const DialogueStep *find(Kind kind) const
    {
        const auto found
            = std::find_if(steps.begin(), steps.end(), [kind](const DialogueStep &s) { return s.kind == kind; });
        return found == steps.end() ? nullptr : &*found;
    }
};

// A multiline EHLO reply offering SIZE, 8BITMIME and STARTTLS. Only its last line has a space
// after 250.
const std::string ehloOffering = "250-relay.example\r\n250-SIZE 1000000\r\n250-8BITMIME\r\n250 STARTTLS\r\n";

}

TEST(ReplyTrust, NothingLearnedBeforeTlsOrBeforeHeloIsUsed)
{
    struct Row {
        const char *name;
        bool startTls;
        std::string afterFirstEhlo; // the replies once the first EHLO has been answered
    };
    const Row rows[] = {
        // RFC 3207 §4.2: after TLS the client forgets the clear-text EHLO; here the new
        // EHLO is refused and HELO offers nothing.
        {"EHLO after TLS refused, then HELO", true, "502 5.5.2 EHLO not here\r\n250 relay.example\r\n"},
        // The same server without TLS: a second EHLO is not asked, so SIZE stays.
        {"clear text, SIZE offered", false, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a new dialogue. The TLS row asks for StartTls, so the STARTTLS in
        // ehloOffering is taken up.
        SmtpDialogue dialogue(row.startTls ? TransportSecurity::StartTls : TransportSecurity::Off, row.startTls);
        Seen seen;
        dialogue.connected("[127.0.0.1]");
        dialogue.received("220 relay.example ESMTP\r\n" + ehloOffering);
        if (row.startTls) {
            // This 220 answers STARTTLS. A StartTls step must appear before tlsStarted tells the
            // dialogue the handshake is done.
            dialogue.received("220 2.0.0 go ahead\r\n");
            seen.take(dialogue);
            ASSERT_NE(seen.find(Kind::StartTls), nullptr);
            dialogue.tlsStarted();
            dialogue.received(row.afterFirstEhlo);
        }
        seen.take(dialogue);
        ASSERT_TRUE(dialogue.ready());
        // The body is 7 bytes: two bytes above 0x7F, CR LF, then ".\r\n". That count appears as
        // SIZE=7 in the clear-text row.
        ASSERT_TRUE(dialogue.sendMessage("a@b.example", "c@d.example", "\xC3\xA9\r\n.\r\n"));
        seen.take(dialogue);
        if (row.startTls) {
            // After TLS the MAIL command carries neither SIZE nor BODY. The extensions seen in
            // clear text are dropped, and HELO offers none.
            EXPECT_EQ(seen.writes, (std::vector<std::string>{"EHLO [127.0.0.1]", "STARTTLS", "EHLO [127.0.0.1]",
                                                             "HELO [127.0.0.1]", "MAIL FROM:<a@b.example>"}));
        } else {
            // Clear text keeps the first EHLO's offer. SIZE=7 counts the body bytes, and
            // BODY=8BITMIME is added for the high bytes.
            EXPECT_EQ(seen.writes.back(), "MAIL FROM:<a@b.example> SIZE=7 BODY=8BITMIME");
        }
    }
}

TEST(ReplyTrust, OnlyAWholeTwoHundredReplyAcceptsTheOrder)
{
    struct Row {
        const char *name;
        bool dataOut; // the final "." has left the client
        std::string reply;
        // Accepted expects MessageAccepted and no Failed step. MayHaveIt expects Failed text
        // containing MaybeDelivered, and NotSent expects Failed text without it.
        enum { Accepted, MayHaveIt, NotSent } outcome;
    };
    const Row rows[] = {
        {"250 after the dot", true, "250 2.0.0 queued\r\n", Row::Accepted},
        {"HTTP after the dot", true, "HTTP/1.1 400 Bad Request\r\n", Row::MayHaveIt},
        {"bare 2 after the dot", true, "2\r\n", Row::MayHaveIt},
        {"25 after the dot", true, "25\r\n", Row::MayHaveIt},
        {"HTTP while the data is still going", false, "HTTP/1.1 400 Bad Request\r\n", Row::NotSent},
        {"bare 2 while the data is still going", false, "2\r\n", Row::NotSent},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SmtpDialogue dialogue(TransportSecurity::Off, false);
        dialogue.connected("[127.0.0.1]");
        dialogue.received("220 relay\r\n250 relay\r\n");
        dialogue.sendMessage("a@b.example", "c@d.example", "x\r\n.\r\n");
        dialogue.received("250 ok\r\n250 ok\r\n354 go\r\n");
        // payloadFlushed marks the final dot as having left the client. Without it, the bad reply
        // counts as arriving while data was still being sent.
        if (row.dataOut)
            dialogue.payloadFlushed();
        Seen seen;
        seen.take(dialogue);
        // Drops the steps from setup, so find sees only what the reply under test produced.
        seen.steps.clear();
        dialogue.received(row.reply);
        seen.take(dialogue);

        EXPECT_EQ(seen.find(Kind::MessageAccepted) != nullptr, row.outcome == Row::Accepted);
        const DialogueStep *failed = seen.find(Kind::Failed);
        if (row.outcome == Row::Accepted) {
            EXPECT_EQ(failed, nullptr);
            continue;
        }
        ASSERT_NE(failed, nullptr);
        // A bare "2", a bare "25" and an HTTP line are all refused as not SMTP. The session is
        // closed in every row but the 250 one.
        EXPECT_NE(failed->text.find("not SMTP"), std::string::npos) << failed->text;
        EXPECT_EQ(failed->text.find(SmtpDialogue::MaybeDelivered) != std::string::npos, row.outcome == Row::MayHaveIt)
            << failed->text;
        EXPECT_NE(seen.find(Kind::Close), nullptr);
    }
}
