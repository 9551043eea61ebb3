// The decoder as the seller runs it: exit status, standard output and standard error.
#include "BuildConfig.h"
#include "MailShapes.h"
#include "mail/OrderMessage.h"
#include "text/FieldText.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The status is the program's exit code, or -1 when the shell did not exit normally.
struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Each test gets a fresh folder from mkdtemp for its inputs and the captured output, and TearDown
// removes the folder with everything in it.
class DecodeCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "brevato-decode-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in the buffer it is given, so the changed pattern is the
        // folder's name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Parent folders are made first, so names such as "inbox/new/..." work. Binary mode keeps CR
    // LF as written.
    std::string write(const std::string &name, const std::string &bytes)
    {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    // A file that cannot be opened reads as an empty string.
    static std::string read(const fs::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs the decoder through the shell with the given arguments (already quoted).
    CommandResult run(const std::string &arguments, const std::string &environment = "env -u BREVATO_ORDER_KEY")
    {
        // The default prefix removes BREVATO_ORDER_KEY, so a key in the test's own environment
        // cannot reach the decoder. A test may pass an assignment such as BREVATO_ORDER_KEY=42
        // instead. Arguments go to the shell unquoted, so callers wrap paths in single quotes.
        // Each run overwrites the out and err files.
        const std::string command = environment + " '" DECODER_PATH "' " + arguments + " >'" + (dir_ / "out").string()
                                    + "' 2>'" + (dir_ / "err").string() + "'";
        const int status = std::system(command.c_str());
        // system() returns a wait status, so the exit code is taken out with WIFEXITED and
        // WEXITSTATUS.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(dir_ / "out"), read(dir_ / "err")};
    }

    // The message has a Subject header, a blank line, and the enciphered order lines joined by CR
    // LF. The order is enciphered with the given key, so a test can make a message that needs a
    // key other than the built-in one.
    static std::string orderMessage(std::uint32_t key)
    {
        OrderFields order;
        order.name = "Ann Smith";
        order.company = "Acme";
        order.cardNo = "0000 1111 2222 333";
        order.phone = "555";
        order.email = "ann@acme.example";
        order.cardType = "VISA Card";
        order.dateText = "12-Dec-2026";
        return "Subject: BV V3 Registration\r\n\r\n" + joinLines(*makeOrderMessage(order, 1'797'109'744u, key))
               + "\r\n";
    }

    fs::path dir_;
};

// Orders of one payer (same card, total and e-mail) at given seconds after a stamp.
std::vector<std::string> payerOrderLines(std::uint32_t secondsLater, const std::string &comment = "")
{
    OrderFields order;
    order.name = "Ann Smith";
    order.cardNo = "4111 1111 1111 1111";
    order.phone = "555";
    order.email = "ann@acme.example";
    order.total = 980;
    order.cardType = "VISA Card";
    order.dateText = "12-Dec-2026";
    order.commentLines = {comment};
    return *makeOrderMessage(order, 1'797'109'744u + secondsLater, BuildConfig::OrderKey);
}

// The text is split at LF only, so a CSV row keeps its trailing CR. A final newline adds no empty
// line.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// The value of a key in one JSON object on one line, as written there (strings quoted).
std::string jsonValue(const std::string &object, const std::string &key)
{
    // Found by plain text search, so it relies on the decoder writing a space after each colon and
    // ", " between members.
    const std::size_t start = object.find("\"" + key + "\": ");
    if (start == std::string::npos)
        return "(missing)";
    // The +4 skips the key's two quotes, the colon and the space. In {"a": "x", "b": 1}, key a
    // starts at 1 and its value starts at 6.
    const std::size_t valueStart = start + key.size() + 4;
    // A quoted value ends at its closing quote, which is kept, so "a" above gives "x" in quotes.
    // An unquoted last value runs to just before the closing brace, so "b" gives 1.
    std::size_t end = object.find(object[valueStart] == '"' ? "\", \"" : ", \"", valueStart);
    if (end == std::string::npos)
        end = object.size() - 1;
    else if (object[valueStart] == '"')
        ++end;
    return object.substr(valueStart, end - valueStart);
}

}

TEST_F(DecodeCommand, PrintsTheOrderFromAFileOrStandardInput)
{
    const std::string file = write("order.eml", orderMessage(BuildConfig::OrderKey));
    CommandResult result = run("'" + file + "'");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with("Source:          " + file + "\n")) << result.out;
    // The 15-digit card "0000 1111 2222 333" loses its spaces and keeps its first six and last
    // four digits around five stars. --reveal-card below prints all 15 digits.
    EXPECT_NE(result.out.find("Card number:     000011*****2333\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("2026-12-12 21:09:04 UTC"), std::string::npos) << result.out;

    result = run("--json --reveal-card - <'" + file + "'");
    EXPECT_EQ(result.status, 0) << result.err;
    // A lone "-" reads standard input, and --json wraps the records in an array.
    EXPECT_TRUE(result.out.starts_with("[\n{\"source\": \"standard input\", ")) << result.out;
    EXPECT_TRUE(result.out.ends_with("}\n]\n")) << result.out;
    EXPECT_NE(result.out.find("\"cardNumber\": \"000011112222333\""), std::string::npos) << result.out;

    // No path at all reads standard input too.
    result = run("--format=jsonl <'" + file + "'");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    EXPECT_NE(result.out.find("\"cardNumber\": \"000011*****2333\""), std::string::npos) << result.out;
}

TEST_F(DecodeCommand, KeyComesFromTheOptionThenTheEnvironment)
{
    const std::string file = write("order.eml", orderMessage(42));
    EXPECT_EQ(run("--key 42 '" + file + "'").status, 0);
    EXPECT_EQ(run("--key=42 '" + file + "'").status, 0);
    EXPECT_EQ(run("'" + file + "'", "BREVATO_ORDER_KEY=42").status, 0);
    // The option wins over the environment: 42 from --key decodes although the environment says 7.
    EXPECT_EQ(run("--key 42 '" + file + "'", "BREVATO_ORDER_KEY=7").status, 0);

    // With neither an option nor the environment, the built-in key is used. It is not 42, so the
    // message fails as having the wrong key, and nothing goes to standard output.
    const CommandResult wrong = run("'" + file + "'");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("wrong key"), std::string::npos) << wrong.err;
}

TEST_F(DecodeCommand, BadInputGivesOneMessageAndAFailingStatus)
{
    const std::string good = orderMessage(BuildConfig::OrderKey);
    std::string broken = good;
    // Dropping one byte ten past the first 'M' shortens an armoured line, so the line no longer
    // matches its length character.
    broken.erase(broken.find('M') + 10, 1);
    const std::vector<std::pair<std::string, std::string>> cases{
        {"'" + write("empty", "") + "'", "no armoured lines"},
        {"'" + write("broken", broken) + "'", "broken armoured line"},
        {"'" + write("binary", std::string("\0\xFF\x80M\n\n", 6)) + "'", "no armoured lines"},
        {"'" + (dir_ / "missing").string() + "'", "cannot open: No such file or directory"},
        {"/dev/null", "not a file or folder of mail"},
    };
    for (const auto &[arguments, expected] : cases) {
        const CommandResult result = run(arguments);
        EXPECT_EQ(result.status, 1) << arguments;
        EXPECT_EQ(result.out, "") << arguments;
        // One line naming the message, then the reason.
        const std::string path = arguments.substr(arguments.front() == '\'' ? 1 : 0,
                                                  arguments.size() - (arguments.front() == '\'' ? 2 : 0));
        EXPECT_TRUE(result.err.starts_with("brevato-order-decode: " + path + ": ")) << result.err;
        EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
        // Exactly one newline means the message and its reason share one line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

TEST_F(DecodeCommand, InputsThatLookEmptyOrAlikeAreReadOrNamedForWhatTheyAre)
{
    const std::string good = write("good.eml", orderMessage(BuildConfig::OrderKey));

    // Standard input twice: read at the first, the second said to be a repeat.
    const CommandResult twice = run("- - <'" + good + "'");
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.out.find("Ann Smith"), std::string::npos) << twice.out;
    // The first "-" is decoded and printed, but the repeated one still makes the exit status 1.
    EXPECT_EQ(twice.err, "brevato-order-decode: standard input: \"-\" given again: standard input is read once, at "
                         "the first\n");

    // A file of /proc says it is empty but is not: the decoder's own environment holds an order.
    const CommandResult proc = run("/proc/self/environ", "env -u BREVATO_ORDER_KEY BREVATO_ORDER_TEXT=\"$(cat '" + good
                                                             + "'; echo; echo end)\"");
    EXPECT_EQ(proc.status, 0) << proc.err;
    EXPECT_NE(proc.out.find("Ann Smith"), std::string::npos) << proc.out;

    // Two orders in one message: a record each, each with its place in the message.
    const std::string two = write("two.eml", "Subject: two\r\n\r\n" + joinLines(payerOrderLines(0)) + "\r\n\r\n"
                                                 + joinLines(payerOrderLines(60, "second")) + "\r\n");
    const CommandResult both = run("--format jsonl '" + two + "'");
    EXPECT_EQ(both.status, 0) << both.err;
    const std::vector<std::string> records = lines(both.out);
    ASSERT_EQ(records.size(), 2u) << both.out;
    // Two orders in one message get "#1" and "#2" after the path, in the order they appear.
    EXPECT_EQ(jsonValue(records[0], "source"), "\"" + two + "#1\"");
    EXPECT_EQ(jsonValue(records[1], "source"), "\"" + two + "#2\"");
    EXPECT_EQ(jsonValue(records[1], "comments"), "\"second\"");

    // Lines that end in CR alone.
    std::string oldMac = orderMessage(BuildConfig::OrderKey);
    // Removing every LF turns each CR LF into a lone CR.
    std::erase(oldMac, '\n');
    const CommandResult mac = run("'" + write("old-mac.eml", oldMac) + "'");
    EXPECT_EQ(mac.status, 1);
    EXPECT_NE(mac.err.find("old-mac.eml: its lines end in CR alone"), std::string::npos) << mac.err;
}

TEST_F(DecodeCommand, UsageErrorsShowTheUsage)
{
    for (const std::string arguments :
         {"--key", "--key -1", "--key 4294967296", "--key 12x", "--frobnicate", "--format", "--format xml"}) {
        const CommandResult result = run(arguments);
        EXPECT_EQ(result.status, 2) << arguments;
        EXPECT_NE(result.err.find("usage: brevato-order-decode"), std::string::npos) << result.err;
    }
    // A key in the environment that is not a number is a usage error too, with status 2, not 1.
    EXPECT_EQ(run("x", "BREVATO_ORDER_KEY=abc").status, 2);
}

TEST_F(DecodeCommand, AnMboxGivesOneRecordPerOrderWithDuplicatesMarkedAndOneLinePerBadMessage)
{
    const std::vector<std::string> first = payerOrderLines(0);
    std::vector<std::string> damaged = payerOrderLines(60, "other");
    // The second armoured line of the second mail loses a byte, which is the failure reported as
    // message 2.
    damaged[1].erase(7, 1);
    const std::string box
        = write("box.mbox", mboxOf({
                                mailOfShape(MailShape::FormMessage, first, "<1@acme.example>"),
                                mailOfShape(MailShape::QuotedPrintable, damaged, "<2@acme.example>"),
                                "From: ann@acme.example\r\nSubject: hello\r\n\r\nFrom now on I order by fax.\r\n",
                                mailOfShape(MailShape::Base64, first, "<4@acme.example>"), // delivered twice
                                mailOfShape(MailShape::HtmlOnly, payerOrderLines(300, "again"), "<5@acme.example>"),
                                mailOfShape(MailShape::Forwarded, payerOrderLines(1200, "later"), "<6@acme.example>"),
                            }));
    const CommandResult result = run("--format jsonl '" + box + "'");
    // Failing messages give status 1, yet the good orders are still printed.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(lines(result.err),
              (std::vector<std::string>{
                  "brevato-order-decode: " + box
                      + ":2: line 6 of the message: broken armoured line: it has 60 characters, but its length "
                        "character 'M' calls for 61",
                  "brevato-order-decode: " + box + ":3: no armoured lines found: the message holds no enciphered order",
              }));
    const std::vector<std::string> orders = lines(result.out);
    ASSERT_EQ(orders.size(), 4u) << result.out;
    const std::vector<std::vector<std::string>> expected{
        // source, message id, comments, duplicate of, possible duplicate of
        {":1", "\"<1@acme.example>\"", "\"\"", "null", "null"},
        {":4", "\"<4@acme.example>\"", "\"\"", "\"" + box + ":1\"", "null"},
        {":5", "\"<5@acme.example>\"", "\"again\"", "null", "\"" + box + ":1\""},
        {":6", "\"<forwarded@acme.example>\"", "\"later\"", "null", "null"},
    };
    for (std::size_t i = 0; i < orders.size(); ++i) {
        SCOPED_TRACE(orders[i]);
        EXPECT_EQ(jsonValue(orders[i], "source"), "\"" + box + expected[i][0] + "\"");
        EXPECT_EQ(jsonValue(orders[i], "file"), "\"" + box + "\"");
        // mboxIndex is the message's place in the mbox: the source's suffix without the colon.
        EXPECT_EQ(jsonValue(orders[i], "mboxIndex"), expected[i][0].substr(1));
        EXPECT_EQ(jsonValue(orders[i], "comments"), expected[i][2]);
        EXPECT_EQ(jsonValue(orders[i], "duplicate_of"), expected[i][3]);
        EXPECT_EQ(jsonValue(orders[i], "possible_duplicate"), expected[i][4]);
        // A 16-digit card keeps its first six and last four digits around six stars.
        EXPECT_EQ(jsonValue(orders[i], "cardNumber"), "\"411111******1111\"");
        EXPECT_EQ(jsonValue(orders[i], "total"), "\"980\"");
    }
    // Message-Id is the outer message's, even when the order sits in a forwarded one.
    EXPECT_EQ(jsonValue(orders[3], "messageId"), "\"<6@acme.example>\"");
    EXPECT_EQ(jsonValue(orders[0], "date"), "\"Sat, 12 Dec 2026 21:09:05 +0000\"");
}

TEST_F(DecodeCommand, AMaildirAndFoldersOfMailAreReadInArrivalOrder)
{
    const std::vector<std::string> order = payerOrderLines(0);
    // The file in cur is listed first although it was written after this one in new, so the copy
    // in new is the one marked as a duplicate of it.
    write("inbox/new/1797109800.M2.host", mailOfShape(MailShape::QuotedReply, order, "<copy@acme.example>"));
    write("inbox/cur/1797109744.M1.host:2,S", mailOfShape(MailShape::FormMessage, order, "<first@acme.example>"));
    write("inbox/new/1797109900.M3.host", "Subject: empty\r\n\r\n");
    // Files in tmp and names starting with a dot are not read.
    write("inbox/tmp/1797109999.M4.host", "being delivered: not read");
    write("inbox/cur/.hidden", "not read");

    const fs::path inbox = dir_ / "inbox";
    CommandResult result = run("--format csv '" + inbox.string() + "'");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "brevato-order-decode: " + (inbox / "new/1797109900.M3.host").string()
                              + ": no armoured lines found: the message holds no enciphered order\n");
    const std::vector<std::string> rows = lines(result.out);
    ASSERT_EQ(rows.size(), 3u) << result.out;
    EXPECT_TRUE(rows[0].starts_with("source,file,mboxIndex,messageId,date,timeStamp,")) << rows[0];
    const std::string first = (inbox / "cur/1797109744.M1.host:2,S").string();
    EXPECT_TRUE(rows[1].starts_with("\"" + first + "\",\"" + first + "\",,<first@acme.example>,")) << rows[1];
    // CSV rows end in CR LF, and lines() leaves the CR. The empty columns after UTF-8 are
    // duplicate_of and possible_duplicate.
    EXPECT_TRUE(rows[1].ends_with(",UTF-8,,,\r")) << rows[1];
    // The copy's duplicate column names the file in cur.
    EXPECT_TRUE(rows[2].ends_with(",UTF-8,\"" + first + "\",,\r")) << rows[2];

    // A folder holding the Maildir and an mbox of good orders: every message, the bad one still named.
    write("mail/archive.mbox", mboxOf({mailOfShape(MailShape::Flowed, payerOrderLines(3600), "<a@x>")}));
    fs::rename(inbox, dir_ / "mail" / "inbox");
    result = run("--format jsonl '" + (dir_ / "mail").string() + "'");
    EXPECT_EQ(result.status, 1);
    // The three orders are the two from the Maildir and one from the mbox. The empty message in
    // new is still the one error line.
    EXPECT_EQ(lines(result.out).size(), 3u) << result.out;
    EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
    EXPECT_NE(result.out.find("archive.mbox:1\""), std::string::npos) << result.out;

    fs::remove(dir_ / "mail/inbox/new/1797109900.M3.host");
    result = run("--format jsonl '" + (dir_ / "mail").string() + "'");
    // With the empty message gone, the same folder decodes with status 0 and no error output.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

TEST_F(DecodeCommand, FilesThatAreNoMailboxGiveOneLineAndNoCrash)
{
    const std::string notMbox = write("not.mbox", std::string("From nowhere\n\0\xFF\x80 binary\n", 24));
    const std::string empty = write("empty.mbox", "From \n");
    // A text body past what is read is named as such; nothing of it is kept.
    const std::string huge = write("huge.eml", "Subject: huge\r\n\r\n" + std::string(5u << 20, 'x') + "\r\n");
    const CommandResult result = run("'" + huge + "'");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "brevato-order-decode: " + huge
                              + ": no order found, and 1 text part(s) too large to read were left out\n");

    for (const std::string &file : {notMbox, empty}) {
        const CommandResult result = run("'" + file + "'");
        EXPECT_EQ(result.status, 1) << file;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
        // Even a mailbox that cannot be parsed is reported as message 1 on a single line.
        EXPECT_TRUE(result.err.starts_with("brevato-order-decode: " + file + ":1: ")) << result.err;
    }
}

TEST_F(DecodeCommand, CsvIsGuardedForSpreadsheetsUnlessAskedRaw)
{
    OrderFields order;
    order.name = "=HYPERLINK(\"http://evil.example\",\"click\")";
    order.company = "+cmd|' /C calc'!A0";
    order.cardNo = "4111 1111 1111 1111";
    order.phone = "555";
    order.email = "ann@acme.example";
    order.cardType = "VISA Card";
    order.dateText = "12-Dec-2026";
    const std::string file
        = write("order.eml", "Subject: order\r\n\r\n"
                                 + joinLines(*makeOrderMessage(order, 1'797'109'744u, BuildConfig::OrderKey)) + "\r\n");
    const CommandResult guarded = run("--format csv '" + file + "'");
    EXPECT_EQ(guarded.status, 0) << guarded.err;
    // In guarded CSV, a cell starting with "=" or "+" gets a leading apostrophe, inside the quotes
    // when the cell is quoted. Quotes inside a quoted cell are doubled.
    EXPECT_NE(guarded.out.find(",\"'=HYPERLINK(\"\"http://evil.example\"\",\"\"click\"\")\",'+cmd|' /C calc'!A0,"),
              std::string::npos)
        << guarded.out;
    // --csv-raw writes the same cells without the apostrophes.
    const CommandResult raw = run("--csv-raw --format csv '" + file + "'");
    EXPECT_NE(raw.out.find(",\"=HYPERLINK(\"\"http://evil.example\"\",\"\"click\"\")\",+cmd|' /C calc'!A0,"),
              std::string::npos)
        << raw.out;
}

TEST_F(DecodeCommand, TheManPageNamesTheOptionsTheProgramHas)
{
    // Collects each run of lower-case letters and hyphens that follows the dash marker. The man
    // page writes each hyphen as "\-", so those are read two bytes at a time and then unescaped.
    // For example, "\-\-csv\-raw" gives csv-raw. A bare marker adds nothing.
    const auto optionsIn = [](const std::string &text, const std::string &dashes) {
        std::set<std::string> options;
        for (std::size_t at = text.find(dashes); at != std::string::npos; at = text.find(dashes, at + 1)) {
            std::size_t end = at + dashes.size();
            while (end < text.size()
                   && (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-'
                       || (text[end] == '\\' && text.compare(end, 2, "\\-") == 0))) {
                end += text[end] == '\\' ? 2 : 1;
            }
            std::string option = text.substr(at + dashes.size(), end - at - dashes.size());
            for (std::size_t slash = option.find("\\-"); slash != std::string::npos; slash = option.find("\\-"))
                option.erase(slash, 1);
            if (!option.empty())
                options.insert(option);
        }
        return options;
    };
    const CommandResult help = run("--help");
    ASSERT_EQ(help.status, 0);
    const std::set<std::string> programs = optionsIn(help.out, "--");
    EXPECT_TRUE(programs.contains("ledger") && programs.contains("csv-raw")) << help.out;
    // The options named in --help and in the man page must be the same set, so an option added to
    // one and not the other fails here.
    EXPECT_EQ(optionsIn(read(MAN_PAGE_PATH), "\\-\\-"), programs);

    // After "--", "--help" is a file to read.
    const CommandResult notHelp = run("-- --help");
    EXPECT_EQ(notHelp.status, 1);
    EXPECT_EQ(notHelp.out, "");
    // After "--", "--help" is taken as a file name, and since no such file exists it fails like
    // any other missing file.
    EXPECT_EQ(notHelp.err, "brevato-order-decode: --help: cannot open: No such file or directory\n");
}
