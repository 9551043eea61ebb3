// Orders in every shape a mail program gives them come back with their exact values.
#include "MailShapes.h"
#include "decode/BodyText.h"
#include "decode/DecodeError.h"
#include "decode/MailInput.h"
#include "decode/MessageDecoder.h"
#include "decode/MimeText.h"
#include "decode/OrderReport.h"
#include "decode/PlainMessage.h"
#include "mail/OrderMessage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <string>
#include <vector>

namespace {

// The same key is given to makeOrderMessage and decodeMessageOrders, so every message made here
// decodes with it.
constexpr std::uint32_t Key = 918273;
// The tests read this stamp back as decoded.stamp. Another test adds 60 to it to make a second,
// different order.
constexpr std::uint32_t Stamp = 1'797'109'744;

// One message exactly as the reader handed it to the visitor: where it came from and the texts
// taken from it.
struct Received {
    decode::MessageSource source;
    decode::MessageTexts texts;
};

// A visitor that keeps every message in arrival order and turns each failure into "source name:
// reason", so tests can compare failures as whole strings.
class Collector : public decode::MailVisitor {
public:
    void message(const decode::MessageSource &source, const decode::MessageTexts &texts) override
    {
        received.push_back({source, texts});
    }
    void failure(const decode::MessageSource &source, const std::string &reason) override
    {
        failures.push_back(decode::sourceName(source) + ": " + reason);
    }
    std::vector<Received> received;
    std::vector<std::string> failures;
};

// Fills every field with values that test quoting and normalisation: the company has a comma, an
// ampersand and double quotes, the card number has spaces, and there are two address lines. The
// tests expect the spaces dropped from the card number and the address lines joined by CRLF.
OrderFields typedOrder(const std::string &name)
{
    OrderFields order;
    order.name = name;
    order.company = "Smith, Jones & \"Co\"";
    order.cardNo = "4111 1111 1111 1111";
    order.phone = "555-1234";
    order.addressLines = {"1 Main St", "Springfield"};
    order.email = "ann@acme.example";
    order.agent = "Brevato Direct";
    order.copies = 3;
    order.users = 10;
    order.total = 1234.5;
    order.cardType = "VISA Card";
    order.cardName = "A SMITH";
    order.cardExpiry = "12/27";
    order.dateText = "12-Dec-2026";
    return order;
}

// The order's lines, its comments padded so that its last line begins with ">": the
// character quoting and format=flowed also use.
std::vector<std::string> linesEndingInQuoteCharacter(OrderFields &order)
{
    // Tries 0 to 44 padding dots in the comment until the made message's last line starts with
    // '>'. The order is taken by reference, so commentLines keeps the padding that worked, and
    // callers compare field 13 against it.
    for (std::size_t extra = 0; extra < 45; ++extra) {
        order.commentLines = {"Invoice = March " + std::string(extra, '.')};
        std::vector<std::string> lines = *makeOrderMessage(order, Stamp, Key);
        if (lines.back().front() == '>')
            return lines;
    }
    ADD_FAILURE() << "no comment length gives a last line of 30 bytes";
    return {};
}

// The order of the mail's only message. Without the raw text, which the reader offers
// last, the MIME texts alone must carry it.
decode::DecodedOrder decodeOnly(const std::string &mail, bool withoutRawText, std::string *messageId)
{
    // Reads the mail under the source name "m". It requires no failures and exactly one message.
    // On any other count it returns an empty order, so the caller's checks fail without indexing
    // an empty list.
    Collector collector;
    decode::readMailBytes(mail, "m", collector);
    EXPECT_EQ(collector.failures, std::vector<std::string>());
    if (collector.received.size() != 1) {
        ADD_FAILURE() << collector.received.size() << " messages";
        return {};
    }
    *messageId = collector.received.front().texts.messageId;
    std::vector<std::string> texts = collector.received.front().texts.texts;
    // With the final raw text dropped, decoding has to succeed from the texts the MIME reading
    // produced.
    if (withoutRawText)
        texts.pop_back();
    return decode::decodeMessageOrders(texts, Key).front();
}

}

TEST(MessageShapes, EveryShapeAndTextEncodingDecodesToTheTypedValues)
{
    // The same name in two byte encodings. The JSON check below expects the UTF-8 form in both
    // cases.
    const std::vector<std::pair<const char *, std::string>> names{
        {"UTF-8", "Ren\xC3\xA9 M\xC3\xBCller \xE2\x82\xAC"},
        {"Windows-1252", "Ren\xE9 M\xFCller \x80"},
    };
    for (const auto &[encoding, name] : names) {
        OrderFields order = typedOrder(name);
        const std::vector<std::string> lines = linesEndingInQuoteCharacter(order);
        for (const MailShape shape : AllMailShapes) {
            SCOPED_TRACE(std::string(mailShapeName(shape)) + ", " + encoding);
            std::string messageId;
            const decode::DecodedOrder decoded
                = decodeOnly(mailOfShape(shape, lines, "<order-1@acme.example>"), shape != MailShape::Raw, &messageId);
            EXPECT_EQ(decoded.stamp, Stamp);
            // The decoded field indices map back to the typed order: 1 is the date text, 2 the
            // name, 3 the company, 6 the address lines joined by CRLF, 8 the email, 10 the copies,
            // 11 the users, 12 the total printed as "1234.5", 13 the comment and 16 the card
            // expiry.
            EXPECT_EQ(decoded.cardNumber, "4111111111111111");
            EXPECT_EQ(decoded.fields[1], "12-Dec-2026");
            EXPECT_EQ(decoded.fields[2], name);
            EXPECT_EQ(decoded.fields[3], "Smith, Jones & \"Co\"");
            EXPECT_EQ(decoded.fields[6], "1 Main St\r\nSpringfield");
            EXPECT_EQ(decoded.fields[8], "ann@acme.example");
            EXPECT_EQ(decoded.fields[10], "3");
            EXPECT_EQ(decoded.fields[11], "10");
            EXPECT_EQ(decoded.fields[12], "1234.5");
            EXPECT_EQ(decoded.fields[13], order.commentLines.front());
            EXPECT_EQ(decoded.fields[16], "12/27");
            EXPECT_EQ(messageId, shape == MailShape::Raw ? "" : "<order-1@acme.example>");

            // Whatever the record's code page, the report is UTF-8 with the same name.
            const std::string json = decode::formatOrderJson({decoded, "m"}, {});
            EXPECT_NE(json.find("\"name\": \"Ren\xC3\xA9 M\xC3\xBCller \xE2\x82\xAC\""), std::string::npos) << json;
        }
    }
}

TEST(MessageShapes, AMessageWithoutAnOrderSaysWhy)
{
    OrderFields order = typedOrder("Ann");
    std::vector<std::string> lines = *makeOrderMessage(order, Stamp, Key);
    std::vector<std::string> cut = lines;
    // Dropping the last line leaves the armour recognisable but the record incomplete. That is why
    // those cases fail with a message about the order record and not about missing armour.
    cut.pop_back();
    // The mails that report no armour are: plain prose, a base64 body that is not valid base64,
    // and a multipart with only an image part. Even so, each mail must still be read as exactly
    // one message.
    const std::vector<std::pair<std::string, std::string>> cases{
        {mailOfShape(MailShape::QuotedPrintable, {"no order here"}, "<a@b>"), "no armoured lines found"},
        {mailOfShape(MailShape::Base64, cut, "<a@b>"), "of the order record"},
        {mailOfShape(MailShape::QuotedReply, cut, "<a@b>"), "of the order record"},
        {"Subject: x\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n!!!!\r\n",
         "no armoured lines found"},
        {"Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\nContent-Type: image/png\r\n\r\n\x89PNG\r\n",
         "no armoured lines found"},
    };
    for (const auto &[mail, expected] : cases) {
        Collector collector;
        decode::readMailBytes(mail, "m", collector);
        ASSERT_EQ(collector.received.size(), 1u);
        try {
            decode::decodeMessageOrders(collector.received.front().texts.texts, Key).front();
            // Reached only when decoding did not throw, which counts as a failure here.
            ADD_FAILURE() << "decoded: " << mail;
        } catch (const decode::DecodeError &error) {
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
        }
    }
}

TEST(MessageShapes, EveryOrderOfAMessageIsFoundOnceInTheOrderItStands)
{
    OrderFields first = typedOrder("Ann");
    OrderFields second = typedOrder("Bob");
    // Joins the lines with CRLF and puts the prefix before each one. The prefix "> " turns an
    // order into the quoted copy a reply would contain.
    const auto crlf = [](const std::vector<std::string> &lines, const std::string &prefix = "") {
        std::string text;
        for (const std::string &line : lines)
            text += prefix + line + "\r\n";
        return text;
    };
    const std::string old = crlf(*makeOrderMessage(first, Stamp, Key));
    // A different name and a stamp 60 later make this order distinct from the first, so it must
    // not be merged with it.
    const std::string fresh = crlf(*makeOrderMessage(second, Stamp + 60, Key));
    const std::string quotedOld = crlf(*makeOrderMessage(first, Stamp, Key), "> ");
    const std::string head = "Subject: orders\r\nMessage-Id: <m@acme.example>\r\n";
    const struct {
        const char *name;
        std::string mail;
        // Orders are listed in the order they stand in the mail. A quoted copy of an order already
        // seen, or its HTML copy inside <pre>, counts only once.
        std::vector<std::string> names; // of the orders found, in order
    } rows[]{
        {"two text parts, an order each",
         head + "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n" + old
             + "--b\r\nContent-Type: text/plain\r\n\r\n" + fresh + "--b--\r\n",
         {"Ann", "Bob"}},
        {"a reply quoting the old order, the new one attached",
         head + "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
             + "You wrote:\r\n" + quotedOld
             + "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\n" + fresh + "--b--\r\n",
         {"Ann", "Bob"}},
        {"two orders one after the other in one text", head + "\r\n" + old + "\r\n" + fresh, {"Ann", "Bob"}},
        {"an order and the same order quoted again", head + "\r\n" + old + "\r\n" + quotedOld, {"Ann"}},
        {"an order in plain text and in its HTML copy",
         head + "Content-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n" + old
             + "--b\r\nContent-Type: text/html\r\n\r\n<pre>" + old + "</pre>\r\n--b--\r\n",
         {"Ann"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Collector collector;
        decode::readMailBytes(row.mail, "m", collector);
        ASSERT_EQ(collector.received.size(), 1u);
        const std::vector<decode::DecodedOrder> orders
            = decode::decodeMessageOrders(collector.received.front().texts.texts, Key);
        std::vector<std::string> names;
        for (const decode::DecodedOrder &order : orders)
            names.push_back(order.fields[2]);
        EXPECT_EQ(names, row.names);
    }
}

TEST(MessageShapes, LargePartsAreLeftOutRatherThanRead)
{
    OrderFields order = typedOrder("Ann");
    const std::vector<std::string> lines = *makeOrderMessage(order, Stamp, Key);
    const std::string mail = mailOfShape(MailShape::Base64, lines, "<a@b>");
    Collector collector;
    // A 100-byte part limit is below the size of the base64 part, so the part is counted in
    // partsTooLarge. The 1 MiB raw limit still keeps the raw message text.
    decode::readMailBytes(mail, "m", collector, {.partBytes = 100, .rawBytes = 1 << 20});
    ASSERT_EQ(collector.received.size(), 1u);
    // Only the raw message is left, and its base64 holds no armour.
    EXPECT_EQ(collector.received.front().texts.texts.size(), 1u);
    EXPECT_EQ(collector.received.front().texts.partsTooLarge, 1u);
    EXPECT_THROW(decode::decodeMessageOrders(collector.received.front().texts.texts, Key).front(),
                 decode::NoArmourError);
}

TEST(BodyText, UndoesWhatMailProgramsDo)
{
    // With the second argument true, a line ending in a space joins the next line with the space
    // removed. Quoted lines of the same depth join. A space-stuffed " >z" loses its leading space.
    // The "-- " signature line is never joined. CRLF becomes LF.
    EXPECT_EQ(decode::unflowText("ab \r\ncd\r\n>> x \r\n>> y\r\n >z\r\n-- \r\nsig\r\n", true),
              "abcd\n>> xy\n>z\n-- \nsig\n");
    // With false, the soft-break space is kept and a final newline is added.
    EXPECT_EQ(decode::unflowText("ab \ncd", false), "ab cd\n");
    // One '>' and one following space come off each quoted line, and so do leading spaces before
    // the '>'. nullopt means no line was quoted at all.
    EXPECT_EQ(decode::withoutOneQuoteLevel("a\n> b\n>> c\n  >d\n"), "a\nb\n> c\nd\n");
    EXPECT_EQ(decode::withoutOneQuoteLevel("a\nb\n"), std::nullopt);
    // Named, decimal and hex entities are decoded, and an unknown entity stays as written. A
    // non-breaking space (the entity or the raw UTF-8 bytes) becomes a space. Comments, script and
    // style are dropped. <p>, </p> and <br/> each give a newline. A CRLF inside text gives two
    // spaces.
    EXPECT_EQ(decode::htmlToText("<p>a&lt;b&gt;&amp;&quot;&#96;&#x5F;&nbsp;&bogus;</p><br/>x\r\ny<!-- <br> -->"
                                 "<script>1<br>2</script><style>p{}</style>z\xC2\xA0"),
              "\na<b>&\"`_ &bogus;\n\nx  yz ");
}

TEST(MailInput, FilesPastTheLimitAreReadThroughStreams)
{
    OrderFields order = typedOrder("Ann");
    const std::vector<std::string> lines = *makeOrderMessage(order, Stamp, Key);
    // The process id in the directory name keeps concurrent test runs apart.
    const std::filesystem::path dir
        = std::filesystem::temp_directory_path() / ("brevato-mail-input-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto write = [&](const std::string &name, const std::string &bytes) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is read.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    const std::string message = write("message.eml", mailOfShape(MailShape::QuotedPrintable, lines, "<m@x>"));
    const std::string mbox = write("box.mbox", mboxOf({mailOfShape(MailShape::Base64, lines, "<1@x>"),
                                                       mailOfShape(MailShape::Forwarded, lines, "<2@x>")}));
    // Pasted lines after a line of prose: no headers for the parser, and too large to keep.
    const std::string raw = write("raw.txt", "Here is my order\r\n\r\n" + mailOfShape(MailShape::Raw, lines, ""));
    const decode::MailLimits tiny{.partBytes = 4096, .rawBytes = 100}; // every file is "large" here

    Collector collector;
    for (const std::string &path : {message, mbox, raw})
        decode::readMailPath(path, collector, tiny);
    // The directory is removed before any ASSERT can return early, so a failing check does not
    // leave files behind.
    std::filesystem::remove_all(dir);

    // Three messages come out: the .eml file and the two from the mbox. The pasted-lines file
    // produces only the failure checked below.
    ASSERT_EQ(collector.received.size(), 3u);
    EXPECT_EQ(decode::sourceName(collector.received[0].source), message);
    // A message from an mbox is named by the path plus its 1-based position, so the Forwarded mail
    // second in the box is ":2".
    EXPECT_EQ(decode::sourceName(collector.received[2].source), mbox + ":2");
    for (const Received &received : collector.received) {
        SCOPED_TRACE(decode::sourceName(received.source));
        EXPECT_EQ(decode::decodeMessageOrders(received.texts.texts, Key).front().cardNumber, "4111111111111111");
    }
    // The first mbox message keeps the Message-Id its base64 mail was given.
    EXPECT_EQ(collector.received[1].texts.messageId, "<1@x>");
    EXPECT_EQ(collector.failures,
              std::vector<std::string>{
                  raw + ": no mail headers, and larger than the 100 bytes read as pasted lines: not read"});
}

// The plain reading of a one-part message gives exactly what GMime's parse gives; every
// other shape, and every header block it cannot read plainly, is left to GMime.
TEST(MessageShapes, APlainPlainMessageReadsAsGMimeReadsIt)
{
    OrderFields order = typedOrder("Ann");
    const std::vector<std::string> lines = linesEndingInQuoteCharacter(order);
    std::vector<std::pair<std::string, bool>> cases; // the message, and whether it is read plainly
    for (const MailShape shape : AllMailShapes) {
        // Only Raw and Forwarded mails are expected to be declined by the plain reader.
        const bool plain = shape != MailShape::Raw && shape != MailShape::Forwarded;
        const std::string mail = mailOfShape(shape, lines, "<order-1@acme.example>");
        cases.push_back({mail, plain});
        std::string lf; // the same with LF line ends, as in an mbox or a Maildir
        // Removing every '\r' gives the LF-only variant of the same mail.
        for (const char c : mail)
            if (c != '\r')
                lf += c;
        cases.push_back({lf, plain});
    }
    // These headers end in LF and have no Content-Type.
    const std::string head = "From: a@b\nMessage-Id: <x@y>\nDate: Sat, 12 Dec 2026\n";
    // The rows accepted here include folded and mixed-case headers, HTML, several spellings of
    // format=flowed, quoted-printable, base64 with stray characters, an unknown transfer encoding,
    // and simple multiparts. The rows declined include UTF-16 charsets, non-text or nested parts,
    // boundary lines that end oddly or are malformed, an encoded or 8-bit header, a repeated
    // Message-Id, a leading mbox From line, and headers with no blank line after them.
    const std::vector<std::pair<std::string, bool>> edges{
        {head + "\nbody without a line end", true},
        {head + "\n", true},
        {head + "\n\n\nbody after empty lines\n\n", true},
        {"message-ID:   <x@y>\n  (folded)\nDATE:\tSat,\n 12 Dec\ncontent-type: TEXT/PLAIN charset=US-ASCII\n\nb\n",
         true},
        {head + "Content-Type: text/html\n\n<p>a &amp; b</p><br>c\n", true},
        {head + "Content-Type: text/plain; format=flowed; delsp=yes\n\nsoft \nbreak\n> quoted\n", true},
        {head + "Content-Type: text/plain; format=Flowed\n\nsoft \nbreak\n", true},
        {head + "Content-Transfer-Encoding: Quoted-Printable\n\na=3Db=\nc=\n", true},
        {head + "Content-Transfer-Encoding: base64\n\nYWJj\nZGVm!!\nZw=\n", true},
        {head + "Content-Transfer-Encoding: x-unknown\n\nas it stands\n", true},
        {head + "Content-Type: text/x-order; charset=\"windows-1252\"\n\n\xE9\n", true},
        {head + "Content-Type: text\n\nno subtype\n", false},
        {head + "Content-Type: text/plain; FORMAT=\"Flowed\"; DelSp=Yes; charset=\"us-ascii\"\n\nsoft \nbreak\n", true},
        {head + "Content-Type: text/plain (a comment); format=flowed\n\nsoft \nbreak\n", true},
        {head + "Content-Type: text/plain; format=flowed; format=fixed\n\nsoft \nbreak\n", true},
        {head + "Content-Type: text/plain; format=flowed;\n\nsoft \nbreak\n", true},
        {head + "Content-Type: text/plain; format*=''flowed\n\nsoft \nbreak\n", true},
        {head + "Content-Type: text/plain;\n format=\"flo\\wed\"\n\nsoft \nbreak\n", true},
        {head + "Content-Type: text/html; charset=UTF-16LE\n\n<p>a</p>\n", false},
        {head
             + "Content-Type: text/plain; charset=utf-16\n\n\xFF\xFE"
               "a\x00\n",
         false},
        {head + "Content-Type: application/octet-stream\n\nbinary\n", false},
        {head + "Content-Type: multipart/mixed; boundary=b\n\n--b\n\npart\n--b--\n", true},
        {head
             + "Content-Type: multipart/alternative; boundary=\"=_b 1\"\n\npreamble\n--=_b 1\r\n"
               "Content-Type: text/html\r\n\r\n<p>first</p>\r\n--=_b 1\r\nContent-Type: text/plain; format=flowed\r\n"
               "Content-Transfer-Encoding: quoted-printable\r\n\r\nsoft =\r\nbreak \r\nend=3D\r\n\r\n"
               "--=_b 1\r\n\r\n\r\n--=_b 1--\r\nepilogue\n",
         true},
        {head + "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\n--b--\n", false},
        {head + "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nno close\n", false},
        // A boundary line ending otherwise than the line before it: GMime cuts a byte there.
        {head + "Content-Type: multipart/mixed; boundary=b\n\n--b\r\n\nline\r\nx\n--b--\r\n", false},
        {head + "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nline\nx\r\n--b--\n", false},
        {head + "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nline\n--b--", false},
        {head + "Content-Type: multipart/mixed; boundary=b\n\n--b \n\nspace after\n--b--\n", false},
        {head + "Content-Type: multipart/mixed; boundary=b\n\n--b\n\n--bx inside\n--b--\n", false},
        {head + "Content-Type: multipart/mixed; boundary=b\n\n--b\n\na\n--b--\n--b\n\nafter\n--b--\n", false},
        {head + "Content-Type: multipart/mixed\n\n--b\n\nno boundary given\n--b--\n", false},
        {head + "Content-Type: multipart/related; boundary=b\n\n--b\n\npart\n--b--\n", false},
        {head + "Content-Type: multipart/mixed; boundary=b\nContent-Transfer-Encoding: base64\n\n--b\n\nYQ==\n--b--\n",
         false},
        {head + "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: application/pdf\n\n%PDF\n--b--\n",
         false},
        {head
             + "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: multipart/alternative; boundary=c\n\n"
               "--c\n\ninner\n--c--\n--b--\n",
         false},
        {head + "Content-Type: message/rfc822\n\nSubject: inner\n\ninner\n", false},
        {head + "Content-Transfer-Encoding: x-uuencode\n\nbegin 644 f\n#86)C\n`\nend\n", false},
        {head + "Message-Id: <second@y>\n\nb\n", false},
        {"Date: =?utf-8?q?S=C3=A1t?=\n\nb\n", false},
        {"Subject: Ren\xC3\xA9\n\nb\n", false},
        {"a line without a colon\n\nb\n", false},
        {" folded first\n\nb\n", false},
        {"\nno headers\n", false},
        {head + "no empty line ends the headers", false},
        {"From someone Sat Dec 12 2026\n" + head + "\nb\n", false},
    };
    cases.insert(cases.end(), edges.begin(), edges.end());
    for (const auto &[mail, plain] : cases) {
        SCOPED_TRACE(mail.substr(0, 200));
        // A 4 MiB limit, 4194304 bytes, is above every case here. nullopt means the plain reader
        // declined the mail.
        const std::optional<decode::MessageTexts> read = decode::textsOfPlainMessage(mail, 4u << 20);
        ASSERT_EQ(read.has_value(), plain);
        if (!read)
            continue;
        // The GMime reading is compared only where the plain reading accepted the mail. Message
        // id, date, texts and the too-large count must all match exactly.
        const decode::MessageTexts parsed = decode::textsOfMimeBytes(mail, 4u << 20);
        EXPECT_EQ(read->messageId, parsed.messageId);
        EXPECT_EQ(read->date, parsed.date);
        EXPECT_EQ(read->texts, parsed.texts);
        EXPECT_EQ(read->partsTooLarge, parsed.partsTooLarge);
    }
    // A part over the limit is GMime's to leave out and count.
    EXPECT_FALSE(decode::textsOfPlainMessage(head + "\n" + std::string(100, 'a'), 99));
}
