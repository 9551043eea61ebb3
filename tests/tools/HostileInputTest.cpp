// The decoder against mail that nobody designed for it: each input is built here, run
// through the program as the seller runs it, and judged by its output, its error lines,
// its exit status and what it cost (CPU time against a harmless input of the same size,
// peak memory from getrusage of the child).
#include "DecoderRun.h"
#include "MailShapes.h"
#include "decode/OrderReport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The ceiling on the child's peak resident set, in KiB: 131072 KiB, that is 128 MiB.
constexpr long MostKiB = 128 * 1024;
// AddressSanitizer's shadow memory and quarantine are memory no release build has, and
// its checks weigh each allocation: neither memory nor cost is the program's own there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool CostIsTheProgramsOwn = false;
#else
// Gates both the memory ceiling and the CPU ratio check in the table test.
constexpr bool CostIsTheProgramsOwn = true;
#endif
// A hostile input may cost this many times a harmless one of its size; a cost that grows
// with the square of the size is hundreds of times over it at these sizes.
constexpr double MostCostRatio = 4.0;

// lineOf('x', 76) is 77 bytes, newline included.
std::string lineOf(char c, std::size_t length)
{
    return std::string(length, c) + "\n";
}

// A message whose body is size bytes of lines of c (76 to a line), with the given type.
std::string bodyOf(char c, std::size_t size, const std::string &contentType)
{
    // Whole 77-byte lines are appended until size is reached, so the body overshoots by up to 76
    // bytes. For 2 MiB (2097152), 27236 lines give 2097172 bytes, within the 100 reserved.
    std::string body;
    body.reserve(size + 100);
    while (body.size() < size)
        body += lineOf(c, 76);
    return "Subject: spam\nContent-Type: " + contentType + "\n\n" + body;
}

// An order with a large body of filler lines after its armour.
std::string paddedOrder(std::uint32_t secondsLater, std::size_t padding)
{
    // The message id is made from secondsLater, so each padded order in an mbox is a different
    // message.
    std::string mail = orderMail(secondsLater, "<" + std::to_string(secondsLater) + "@acme.example>");
    while (padding > 0) {
        mail += lineOf('x', 76);
        // Each filler line counts as 77 bytes, and min keeps the unsigned count from wrapping
        // below zero. A padding of 1200 KiB (1228800) takes 15959 lines, so five such orders make
        // about 6 MB.
        padding -= std::min<std::size_t>(padding, 77);
    }
    return mail;
}

std::string manyTinyParts(std::size_t size)
{
    // Each part is 8 bytes: a delimiter, an empty header and the body "x". 6 MiB holds roughly
    // 786000 of them, far above the 1000-part limit.
    std::string mail = "Subject: parts\nContent-Type: multipart/mixed; boundary=\"b\"\n\n";
    while (mail.size() < size)
        mail += "--b\n\nx\n";
    return mail + "--b--\n";
}

std::string deeplyNested(int depth)
{
    // Each level declares a multipart with boundary b<level>, then opens its first part with
    // --b<level>; that part's header is the next level's Content-Type. No closing delimiters
    // follow, and the innermost part is plain text.
    std::string mail = "Subject: deep\n";
    for (int level = 0; level < depth; ++level)
        mail += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(level) + "\"\n\n--b"
                + std::to_string(level) + "\n";
    return mail + "Content-Type: text/plain\n\nhello\n";
}

// 20,000 tiny parts under a Content-Type spelled as given: each is one a MIME parser
// reads as multipart with boundary "b".
std::string tinyPartsUnder(const std::string &contentType)
{
    // contentType is the whole header field, name included, so rows can vary its spelling. 20000
    // parts of 8 bytes make 160000 bytes.
    std::string mail = "Subject: parts\n" + contentType + "\n\n";
    for (int part = 0; part < 20000; ++part)
        mail += "--b\n\nx\n";
    return mail + "--b--\n";
}

// Multiparts 5000 deep, each declared by a Content-Type spelled as given for its level.
std::string nestedUnder(const std::function<std::string(const std::string &boundary)> &contentType)
{
    // The callback returns the field up to where the boundary value goes; the boundary, the blank
    // line and the opening delimiter are appended here.
    std::string mail = "Subject: deep\n";
    for (int level = 0; level < 5000; ++level) {
        const std::string boundary = "b" + std::to_string(level);
        mail += contentType(boundary) + "\n\n--" + boundary + "\n";
    }
    return mail + "Content-Type: text/plain\n\nhello\n";
}

std::string hugeHeader(std::size_t size)
{
    // Every added line starts with a blank, so the whole header is one X-Junk field folded over
    // about 101000 lines. It trips the size limit of the header, not the count of its fields.
    std::string mail = "Subject: headers\nX-Junk: j\n";
    while (mail.size() < size)
        mail += " " + std::string(60, 'j') + "\n"; // one field, folded
    return mail + "\nbody\n";
}

// One hostile input with the status, the number of records and the error lines the decoder must
// give for it.
struct Row {
    const char *name;
    // Writes its input into the folder it is given and returns the call that reads it.
    std::function<DecoderCall(const fs::path &dir)> hostile;
    int status;
    std::size_t orders; // records of the jsonl output
    std::vector<std::string> errors; // what each error line holds, in order
    // When set, an input of the same size that the CPU time of hostile is measured against.
    std::function<DecoderCall(const fs::path &dir)> harmless = nullptr; // the same size, for the cost
};

// Paths are appended after "--format jsonl". The rows that pass none, or "-", set standardInput.
DecoderCall jsonl(std::vector<std::string> paths)
{
    DecoderCall call;
    call.arguments = {"--format", "jsonl"};
    call.arguments.insert(call.arguments.end(), paths.begin(), paths.end());
    return call;
}

// Writes bytes to dir/name and returns a call that reads only that file.
DecoderCall fileOf(const fs::path &dir, const std::string &name, const std::string &bytes)
{
    writeFile(dir / name, bytes);
    return jsonl({(dir / name).string()});
}

class HostileInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, hence the writable buffer; on failure the ASSERT
        // ends SetUp and the test fails.
        std::string pattern = (fs::temp_directory_path() / "brevato-hostile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // remove_all deletes links themselves, not their targets, so the link loops and the link back
    // to a folder made by the rows are removed without being followed.
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

// Built once per process. The test loop indexes rows by their address in this vector, so every
// call must return this same vector.
const std::vector<Row> &rows()
{
    static const std::vector<Row> table{
        {"a 6 MB mbox through a pipe on standard input",
         [](const fs::path &dir) {
             // Five orders an hour apart, each padded to about 1.2 MB.
             std::vector<std::string> messages;
             for (std::uint32_t i = 0; i < 5; ++i)
                 messages.push_back(paddedOrder(i * 3600, 1200 * 1024));
             writeFile(dir / "orders.mbox", mboxOf(messages));
             DecoderCall call = jsonl({"-"});
             call.standardInput = (dir / "orders.mbox").string();
             // This row and the next differ only in whether standard input is a pipe or the mbox
             // file itself.
             call.inputThroughPipe = true;
             return call;
         },
         0,
         5,
         {}},
        {"a 6 MB mbox on standard input from its file",
         [](const fs::path &dir) {
             std::vector<std::string> messages;
             for (std::uint32_t i = 0; i < 5; ++i)
                 messages.push_back(paddedOrder(i * 3600, 1200 * 1024));
             writeFile(dir / "orders.mbox", mboxOf(messages));
             DecoderCall call = jsonl({});
             call.standardInput = (dir / "orders.mbox").string();
             return call;
         },
         0,
         5,
         {}},
        {"an old-style mbox with an unescaped \"From \" line in a body",
         [](const fs::path &dir) {
             // The first order is followed by a body line that starts with "From ".
             std::string first = orderMail(0, "<1@acme.example>");
             first += "\nFrom what I saw, the order above is right.\nAnn\n";
             std::string box
                 = mboxOf({first, orderMail(3600, "<2@acme.example>"), orderMail(7200, "<3@acme.example>")});
             // mboxOf writes that line as ">From what"; taking the '>' away leaves a bare "From "
             // line inside a body. All three orders must still be found, with no error.
             const std::size_t escaped = box.find(">From what");
             box.erase(escaped, 1); // as an mboxo writer leaves it
             return fileOf(dir, "old.mbox", box);
         },
         0,
         3,
         {}},
        {"a \"From \" line that no message follows, between orders",
         [](const fs::path &dir) {
             std::string box = mboxOf({orderMail(0, "<1@acme.example>")});
             // A stray "From " line followed by a line that is no header sits between two orders;
             // both orders must still come out, with one error line and status 1.
             box += "From mailer-daemon Sat Dec 12 21:10:00 2026\nthis is no header\n\n";
             box += mboxOf({orderMail(3600, "<3@acme.example>")});
             return fileOf(dir, "broken.mbox", box);
         },
         1,
         2,
         {"broken.mbox:2: a \"From \" line that no message follows"}},
        {"HTML of 2 MiB of \"&\"",
         [](const fs::path &dir) { return fileOf(dir, "amp.eml", bodyOf('&', 2u << 20, "text/html")); },
         1,
         0,
         {"amp.eml: "},
         [](const fs::path &dir) { return fileOf(dir, "a.eml", bodyOf('a', 2u << 20, "text/html")); }},
        {"HTML of 2 MiB of \"<\"",
         [](const fs::path &dir) { return fileOf(dir, "lt.eml", bodyOf('<', 2u << 20, "text/html")); },
         1,
         0,
         {"lt.eml: "},
         [](const fs::path &dir) { return fileOf(dir, "a.eml", bodyOf('a', 2u << 20, "text/html")); }},
        {"2 MiB of quoting marks",
         [](const fs::path &dir) { return fileOf(dir, "quotes.eml", bodyOf('>', 2u << 20, "text/plain")); },
         1,
         0,
         {"quotes.eml: "},
         [](const fs::path &dir) { return fileOf(dir, "a.eml", bodyOf('a', 2u << 20, "text/plain")); }},
        {"2 MiB of flowed text that is one soft-broken line",
         [](const fs::path &dir) {
             // With format=flowed, a line ending in a space is soft-broken, and every line here is
             // nothing but spaces, so the whole body is one line to rejoin. Its harmless baseline
             // is unflowed text.
             return fileOf(dir, "flowed.eml", bodyOf(' ', 2u << 20, "text/plain; format=flowed; delsp=yes"));
         },
         1,
         0,
         {"no armoured lines"},
         [](const fs::path &dir) { return fileOf(dir, "a.eml", bodyOf('a', 2u << 20, "text/plain")); }},
        {"2 MiB of lines that look armoured",
         [](const fs::path &dir) { return fileOf(dir, "armour.eml", bodyOf('!', 2u << 20, "text/plain")); },
         1,
         0,
         {"broken armoured line"},
         [](const fs::path &dir) { return fileOf(dir, "a.eml", bodyOf('a', 2u << 20, "text/plain")); }},
        {"6 MiB of tiny parts",
         [](const fs::path &dir) { return fileOf(dir, "parts.eml", manyTinyParts(6u << 20)); },
         1,
         0,
         {"parts.eml: it has more than 1000 parts: not read"}},
        {"3 MiB of tiny parts, read from memory",
         [](const fs::path &dir) { return fileOf(dir, "parts.eml", manyTinyParts(3u << 20)); },
         1,
         0,
         {"parts.eml: it has more than 1000 parts: not read"}},
        {"multiparts 5000 deep",
         [](const fs::path &dir) { return fileOf(dir, "deep.eml", deeplyNested(5000)); },
         1,
         0,
         {"deep.eml: its parts are nested more than 32 deep: not read"}},
        // Every spelling of the structure that a MIME parser accepts is counted as it reads it.
        {"tiny parts, boundary after a parameter whose name ends in it",
         [](const fs::path &dir) {
             // The parameter x_boundary ends in "boundary", so a plain search for "boundary="
             // finds zz first; the real boundary is b.
             return fileOf(dir, "p.eml", tinyPartsUnder("Content-Type: multipart/mixed; x_boundary=zz; boundary=b"));
         },
         1,
         0,
         {"p.eml: it has more than 1000 parts: not read"}},
        {"tiny parts, boundary continued (RFC 2231)",
         [](const fs::path &dir) {
             // The RFC 2231 form that splits a value into numbered pieces, here a single piece.
             return fileOf(dir, "p.eml", tinyPartsUnder("Content-Type: multipart/mixed; boundary*0=b"));
         },
         1,
         0,
         {"p.eml: it has more than 1000 parts: not read"}},
        {"tiny parts, boundary with a charset (RFC 2231)",
         [](const fs::path &dir) {
             // The RFC 2231 form with a charset and an empty language before the value.
             return fileOf(dir, "p.eml", tinyPartsUnder("Content-Type: multipart/mixed; boundary*=us-ascii''b"));
         },
         1,
         0,
         {"p.eml: it has more than 1000 parts: not read"}},
        {"tiny parts, blanks around the boundary's =",
         [](const fs::path &dir) {
             return fileOf(dir, "p.eml", tinyPartsUnder("Content-Type: multipart/mixed; boundary = b"));
         },
         1,
         0,
         {"p.eml: it has more than 1000 parts: not read"}},
        {"tiny parts, the header folded right after =",
         [](const fs::path &dir) {
             // The field is folded between the = and the value.
             return fileOf(dir, "p.eml", tinyPartsUnder("Content-Type: multipart/mixed; boundary=\n b"));
         },
         1,
         0,
         {"p.eml: it has more than 1000 parts: not read"}},
        {"tiny parts, a decoy boundary inside a quoted parameter",
         [](const fs::path &dir) {
             // The quoted value of name contains "boundary=zz"; only the parameter outside the
             // quotes counts.
             return fileOf(dir, "p.eml",
                           tinyPartsUnder("Content-Type: multipart/mixed; name=\"boundary=zz\"; boundary=b"));
         },
         1,
         0,
         {"p.eml: it has more than 1000 parts: not read"}},
        {"tiny parts, a comment before the boundary",
         [](const fs::path &dir) {
             // (c) is a comment in the header's syntax, so the boundary is b.
             return fileOf(dir, "p.eml", tinyPartsUnder("Content-Type: multipart/mixed; boundary=(c)b"));
         },
         1,
         0,
         {"p.eml: it has more than 1000 parts: not read"}},
        {"tiny parts, a blank before the header's colon",
         [](const fs::path &dir) {
             return fileOf(dir, "p.eml", tinyPartsUnder("Content-Type : multipart/mixed; boundary=b"));
         },
         1,
         0,
         {"p.eml: it has more than 1000 parts: not read"}},
        {"tiny parts, a decoy past the first 4 KiB of the header",
         [](const fs::path &dir) {
             // A quoted value of 5000 bytes pushes the real boundary past the first 4096 bytes of
             // the field.
             return fileOf(
                 dir, "p.eml",
                 tinyPartsUnder("Content-Type: multipart/mixed; x=\"" + std::string(5000, 'y') + "\"; boundary=b"));
         },
         1,
         0,
         {"p.eml: it has more than 1000 parts: not read"}},
        {"tiny parts, the last of two Content-Types declaring them",
         [](const fs::path &dir) {
             // Two Content-Type fields; the test expects the last one, the multipart, to be the
             // one counted.
             return fileOf(dir, "p.eml",
                           tinyPartsUnder("Content-Type: text/plain\nContent-Type: multipart/mixed; boundary=b"));
         },
         1,
         0,
         {"p.eml: it has more than 1000 parts: not read"}},
        {"tiny parts, 40 MB of them",
         [](const fs::path &dir) {
             // Combines a blank before the colon with the RFC 2231 charset form, over 40 MiB
             // (41943040 bytes), about 5.2 million parts.
             std::string mail = "Subject: parts\nContent-Type : multipart/mixed; boundary*=us-ascii''b\n\n";
             while (mail.size() < (40u << 20))
                 mail += "--b\n\nx\n";
             return fileOf(dir, "p.eml", mail + "--b--\n");
         },
         1,
         0,
         {"p.eml: it has more than 1000 parts: not read"}},
        {"tiny parts inside messages enclosed in a digest, their type left to the digest",
         [](const fs::path &dir) {
             // A part of a digest without its own Content-Type is a whole message. Here that
             // message's own header declares the multipart of 20000 parts.
             std::string mail = "Subject: digest\nContent-Type: multipart/digest; boundary=d\n\n--d\n\n"
                                "Subject: inner\nContent-Type: multipart/mixed; boundary=b\n\n";
             for (int part = 0; part < 20000; ++part)
                 mail += "--b\n\nx\n";
             return fileOf(dir, "p.eml", mail + "--b--\n--d--\n");
         },
         1,
         0,
         {"p.eml: it has more than 1000 parts: not read"}},
        {"multiparts 5000 deep, each spelled another way",
         [](const fs::path &dir) {
             // Each form ends where the boundary goes; the last one folds the field right after
             // the =.
             const std::vector<std::string> forms{
                 "Content-Type: multipart/mixed; boundary*0=", "Content-Type : multipart/mixed; boundary = ",
                 "content-type: multipart/mixed; boundary=(c)",
                 "Content-Type: multipart/mixed; x_boundary=zz; boundary=\n "};
             int level = 0;
             return fileOf(dir, "deep.eml", nestedUnder([&](const std::string &boundary) {
                               // level is captured by reference and advances on each call, so the
                               // four forms repeat in turn down the 5000 levels.
                               return forms[static_cast<std::size_t>(level++) % forms.size()] + boundary;
                           }));
         },
         1,
         0,
         {"deep.eml: its parts are nested more than 32 deep: not read"}},
        {"260,000 tiny header lines",
         [](const fs::path &dir) {
             // 260000 fields of 3 bytes make 780000 bytes, about 762 KiB. That is under the 1024
             // KiB header limit, so the count of fields is what trips.
             std::string mail = "Subject: headers\n";
             for (int line = 0; line < 260000; ++line)
                 mail += "A:\n";
             return fileOf(dir, "h.eml", mail + "\nbody\n");
         },
         1,
         0,
         {"h.eml: it has more than 10000 header fields: not read"}},
        {"a Maildir of eight messages of 260,000 tiny header lines each",
         [](const fs::path &dir) {
             std::string mail = "Subject: headers\n";
             for (int line = 0; line < 260000; ++line)
                 mail += "A:\n";
             // Eight rejected messages and one order in the same folder: the order must still come
             // out, with eight error lines and status 1.
             for (int i = 0; i < 8; ++i)
                 writeFile(dir / "Maildir/new" / ("m" + std::to_string(i)), mail + "\nbody\n");
             writeFile(dir / "Maildir/new/z-order", orderMail(0, "<1@acme.example>"));
             return jsonl({(dir / "Maildir").string()});
         },
         1, 1, std::vector<std::string>(8, "it has more than 10000 header fields: not read")},
        {"a Maildir of messages each just inside every limit, and an order",
         [](const fs::path &dir) {
             // 999 parts stay under the 1000-part limit. Two top fields plus nine per part make
             // 8993 fields, under 10000; each part is 70 bytes, so a message is about 70 KB. Each
             // must be read through and rejected only for having no armour.
             std::string mail = "Subject: near\nContent-Type: multipart/mixed; boundary=b\n\n";
             for (int part = 0; part < 999; ++part)
                 mail += "--b\nX-A: 1\nX-B: 2\nX-C: 3\nX-D: 4\nX-E: 5\nX-F: 6\nX-G: 7\nX-H: 8\nX-I: 9\n\nx\n";
             mail += "--b--\n";
             for (int i = 0; i < 40; ++i)
                 writeFile(dir / "Maildir/new" / ("m" + std::to_string(i)), mail);
             writeFile(dir / "Maildir/new/z-order", orderMail(0, "<1@acme.example>"));
             return jsonl({(dir / "Maildir").string()});
         },
         1, 1, std::vector<std::string>(40, "no armoured lines")},
        {"a header of 6 MiB",
         [](const fs::path &dir) { return fileOf(dir, "header.eml", hugeHeader(6u << 20)); },
         1,
         0,
         {"header.eml: its headers are larger than 1024 KiB: not read"}},
        {"a folder of 30 messages of nearly 4 MiB each, slow to search",
         [](const fs::path &dir) {
             // Lines that look armoured keep the decoding thread busy while the read-ahead runs on.
             const std::string message = bodyOf('!', (4u << 20) - 200, "text/plain");
             // Each message is at most 4194220 bytes, the 40-byte header included, just under 4
             // MiB (4194304).
             for (int i = 0; i < 30; ++i)
                 writeFile(dir / "big" / ("m" + std::to_string(100 + i)), message);
             return jsonl({(dir / "big").string()});
         },
         1, 0, std::vector<std::string>(30, "broken armoured line")},
        {"a named pipe given as a path",
         [](const fs::path &dir) {
             // The named pipe blocks a writer until the decoder opens it, so the order is written
             // from a detached thread that holds its own copy of the path.
             const fs::path fifo = dir / "pipe";
             ::mkfifo(fifo.c_str(), 0600);
             std::thread([fifo] { writeFile(fifo, orderMail(0, "<1@acme.example>")); }).detach();
             return jsonl({fifo.string()});
         },
         0,
         1,
         {}},
        {"a folder with a named pipe, a link to nothing and a link loop",
         [](const fs::path &dir) {
             // The errors are expected in the order of the names b- to e-, after the order in
             // a-order.eml.
             const fs::path folder = dir / "mixed";
             writeFile(folder / "a-order.eml", orderMail(0, "<1@acme.example>"));
             ::mkfifo((folder / "b-pipe").c_str(), 0600);
             fs::create_symlink(dir / "missing", folder / "c-dangling");
             // A link that points at itself.
             fs::create_symlink(folder / "d-loop", folder / "d-loop");
             // A link from inside the folder back to the folder.
             fs::create_directory_symlink(folder, folder / "e-back-up");
             return jsonl({folder.string()});
         },
         1,
         1,
         {"b-pipe: a named pipe in a folder of mail: not read", "c-dangling: a link to nothing: not read",
          "d-loop: a link loop: not read", "e-back-up: a folder already read (a link loop): not read again"}},
        {"a device given as a path",
         [](const fs::path &) { return jsonl({"/dev/zero"}); },
         1,
         0,
         {"/dev/zero: a device, not a file or folder of mail: not read"}},
        {"file names with a line break, an escape and bytes that are no UTF-8",
         [](const fs::path &dir) {
             // Each name holds a line break, an ESC sequence and the byte 0xFF. The order gives
             // one record, and the spam gives one error line whose name must appear escaped.
             writeFile(dir / "names" / "a\n\x1b[2Jorder\xff.eml", orderMail(0, "<1@acme.example>"));
             writeFile(dir / "names" / "b\n\x1b[2Jspam\xff.eml", "Subject: spam\n\nbuy\n");
             return jsonl({(dir / "names").string()});
         },
         1,
         1,
         {"b\\x0A\\x1B[2Jspam\\xFF.eml: no armoured lines"}},
        {"a file named --help after --",
         [](const fs::path &dir) {
             // "--" ends the options, so --help is read as a file name; the working directory lets
             // that bare relative name resolve.
             writeFile(dir / "--help", orderMail(0, "<1@acme.example>"));
             DecoderCall call = jsonl({"--", "--help"});
             call.workingDirectory = dir.string();
             return call;
         },
         0,
         1,
         {}},
    };
    return table;
}

TEST_F(HostileInput, EachGivesItsOrdersAndOneLinePerBadInputWithinBoundedCost)
{
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        // Each row gets its own folder, named by its index.
        const fs::path dir = dir_ / std::to_string(&row - rows().data());
        fs::create_directories(dir);
        const DecoderRun run = runDecoder(row.hostile(dir), dir);
        EXPECT_EQ(run.status, row.status) << run.err;
        // Each record is one line of standard output.
        EXPECT_EQ(linesOf(run.out).size(), row.orders) << run.out.substr(0, 2000);
        const std::vector<std::string> errors = linesOf(run.err);
        // The count of error lines is checked first; each line is then checked for the program's
        // prefix and for the row's text, in order.
        EXPECT_EQ(errors.size(), row.errors.size()) << run.err.substr(0, 4000);
        for (std::size_t i = 0; i < std::min(errors.size(), row.errors.size()); ++i) {
            EXPECT_TRUE(errors[i].starts_with("brevato-order-decode: ")) << errors[i];
            EXPECT_NE(errors[i].find(row.errors[i]), std::string::npos) << errors[i];
        }
        // Whatever the names held, the output is UTF-8 and no line can drive a terminal.
        EXPECT_TRUE(decode::isValidUtf8(run.out));
        // Only the C0 controls other than newline, and DEL, fail. Bytes from 0x80 up never count:
        // they are negative where char is signed and not below ' ' where it is unsigned.
        EXPECT_TRUE(std::none_of(run.err.begin(), run.err.end(),
                                 [](char c) { return (c >= 0 && c < ' ' && c != '\n') || c == 0x7F; }));
        // The figure includes what this test process held when it forked the child, so it
        // errs on the safe side.
        if (CostIsTheProgramsOwn) {
            // Checked only where the cost is the program's own.
            EXPECT_LT(run.peakKiB, MostKiB);
        }
        if (row.harmless && CostIsTheProgramsOwn) {
            const fs::path same = dir / "harmless";
            fs::create_directories(same);
            // The harmless input runs in a subfolder of the row's folder.
            const DecoderRun harmless = runDecoder(row.harmless(same), same);
            // The floor of 0.05 s keeps a near-zero baseline from making the bound unreachable: a
            // harmless run of 0.01 s still allows 4 × 0.05 = 0.2 s.
            EXPECT_LE(run.cpuSeconds, MostCostRatio * std::max(harmless.cpuSeconds, 0.05))
                << run.cpuSeconds << " s against " << harmless.cpuSeconds << " s";
        }
    }
}

TEST_F(HostileInput, AFileNameThatIsNoUtf8KeepsItsBytesInTheJson)
{
    // A name with the byte 0xE9, which is no UTF-8 alone, and a line break.
    const std::string name = "caf\xe9\n.eml";
    writeFile(dir_ / name, orderMail(0, "<1@acme.example>"));
    const DecoderRun json = runDecoder(jsonl({(dir_ / name).string()}), dir_);
    ASSERT_EQ(json.status, 0) << json.err;
    // Python's surrogateescape reads \udcXX back to the byte XX.
    EXPECT_NE(json.out.find("\"file\": \"" + dir_.string() + "/caf\\udce9\\n.eml\""), std::string::npos) << json.out;

    DecoderCall text;
    text.arguments = {(dir_ / name).string()};
    // Without --format, the decoder prints text, where the name's bytes appear as \x escapes.
    const DecoderRun plain = runDecoder(text, dir_);
    EXPECT_TRUE(plain.out.starts_with("Source:          " + dir_.string() + "/caf\\xE9\\x0A.eml\n")) << plain.out;
}

TEST_F(HostileInput, TheProgressLineIsNotDrawnOverRecordsOnTheSameTerminal)
{
    // 320 orders an hour apart, each with message id <i@…>, under names that sort in their numeric
    // order.
    for (std::uint32_t i = 0; i < 320; ++i)
        writeFile(dir_ / "Maildir/new" / std::to_string(1'797'000'000 + i),
                  orderMail(i * 3600, "<" + std::to_string(i) + "@acme.example>"));
    // The paths are put in single quotes because the command is passed through a shell.
    const std::string decoder = "'" DECODER_PATH "' --format jsonl '" + (dir_ / "Maildir").string() + "'";
    const auto onTerminal = [&](const std::string &command) {
        // script(1) gives the command a terminal of its own and keeps what it showed.
        DecoderRun shown;
        const std::string log = (dir_ / "terminal").string();
        // script's -q silences its own messages, -e returns the command's exit status and -c gives
        // the command; everything shown on the terminal goes to the log.
        const std::string line = "script -qec \"" + command + "\" '" + log + "' >/dev/null 2>&1 </dev/null";
        // std::system returns a wait status; 0 still means a normal exit with status 0.
        shown.status = std::system(line.c_str());
        shown.out = readFile(log);
        return shown;
    };
    // Records on the terminal: no progress line among them.
    const DecoderRun together = onTerminal(decoder);
    EXPECT_EQ(together.status, 0);
    // With records on the terminal, no progress line may appear among them.
    EXPECT_EQ(together.out.find("messages read"), std::string::npos);
    // The last order's record reached the terminal.
    EXPECT_NE(together.out.find("\"<319@acme.example>\""), std::string::npos);
    // Records into a file: the terminal shows the progress, and clears it at the end.
    const DecoderRun apart = onTerminal(decoder + " > '" + (dir_ / "records").string() + "'");
    // Standard output now goes to a file, so the terminal shows the progress line, here one
    // counting 300 messages.
    EXPECT_NE(apart.out.find("300 messages read, 300 orders, 0 errors"), std::string::npos) << apart.out;
    // A carriage return followed by the erase-to-end-of-line sequence clears the progress line.
    EXPECT_NE(apart.out.find("\r\033[K"), std::string::npos);
    // The file holds all 320 records, one per line.
    EXPECT_EQ(linesOf(readFile(dir_ / "records")).size(), 320u);
}

}
