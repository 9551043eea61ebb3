// The read-ahead: files parsed on worker threads, delivered in the order a single thread
// reads them, whatever their sizes and however far ahead the workers get.
#include "decode/ReadAhead.h"
#include "MailShapes.h"
#include "decode/MailInput.h"
#include "decode/OrderBatch.h"
#include "decode/ReportWriter.h"
#include "mail/OrderMessage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What the visitor saw, in order: each source with its first text, or its failure.
class Transcript : public decode::MailVisitor {
public:
    void message(const decode::MessageSource &source, const decode::MessageTexts &texts) override
    {
        seen.push_back(decode::sourceName(source) + " id " + texts.messageId + " texts "
                       + std::to_string(texts.texts.size()) + " first "
                       + (texts.texts.empty() ? std::string() : texts.texts.front().substr(0, 80)));
    }
    void failure(const decode::MessageSource &source, const std::string &reason) override
    {
        seen.push_back(decode::sourceName(source) + " failed " + reason);
    }
    std::vector<std::string> seen;
};

constexpr std::uint32_t OrderKey = 918273u;

std::vector<std::string> orderLines(std::uint32_t i)
{
    OrderFields order;
    order.name = "Customer " + std::to_string(i);
    order.cardNo = "4111 1111 1111 1111";
    order.email = "c" + std::to_string(i) + "@example.com";
    order.cardType = "VISA Card";
    order.dateText = "12-Dec-2026";
    return *makeOrderMessage(order, 1'797'109'744u + i, OrderKey);
}

class ReadAhead : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "brevato-readahead-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const fs::path &path, const std::string &bytes)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    fs::path dir_;
};

TEST_F(ReadAhead, DeliversInTheOrderOfASingleThreadedRead)
{
    // About 200 files of every kind the workers meet: orders in each shape, files past the
    // size a worker reads (left to the caller's thread), an mbox, mail without an order,
    // an empty file, and entries that are not read at all.
    const fs::path maildir = dir_ / "mail" / "inbox";
    for (std::uint32_t i = 0; i < 200; ++i) {
        const std::string name = std::to_string(1'797'000'000 + i) + ".M" + std::to_string(i) + ".host";
        std::string mail = mailOfShape(AllMailShapes[i % std::size(AllMailShapes)], orderLines(i),
                                       "<" + std::to_string(i) + "@example.com>");
        if (i % 17 == 0)
            mail += std::string(6000, 'x') + "\n"; // past this test's small-file size
        if (i % 23 == 0)
            mail = "Subject: no order " + std::to_string(i) + "\n\nhello\n";
        if (i == 42)
            mail.clear();
        write(maildir / (i % 2 ? "new" : "cur") / name, mail);
    }
    write(dir_ / "mail" / "archive.mbox", mboxOf({mailOfShape(MailShape::Base64, orderLines(900), "<900@x>"),
                                                  mailOfShape(MailShape::Flowed, orderLines(901), "<901@x>")}));
    fs::create_symlink(dir_ / "missing", dir_ / "mail" / "dangling");
    write(dir_ / "single.eml", mailOfShape(MailShape::FormMessage, orderLines(999), "<999@x>"));

    const std::vector<std::string> paths{(dir_ / "mail").string(), (dir_ / "single.eml").string(),
                                         (dir_ / "absent").string()};
    decode::MailLimits limits;
    limits.rawBytes = 6000;
    for (int round = 0; round < 3; ++round) {
        Transcript ahead;
        decode::readMailPathsAhead(paths, ahead, limits);
        Transcript single;
        for (const std::string &path : paths)
            decode::readMailPath(path, single, limits);
        ASSERT_EQ(single.seen.size(), 200u + 2 + 1 + 1 + 1);
        EXPECT_EQ(ahead.seen, single.seen);
    }
}

// The decoder's own visitor deciphers on the workers (OrderBatch::prepare), each worker
// building cipher tables at the same time: its report is the single-threaded one.
// scripts/test.sh runs this under ThreadSanitizer too.
TEST_F(ReadAhead, DecodedReportMatchesASingleThreadedRun)
{
    const fs::path maildir = dir_ / "mail";
    for (std::uint32_t i = 0; i < 64; ++i)
        write(maildir / "new" / (std::to_string(1'797'000'000 + i) + ".M" + std::to_string(i) + ".host"),
              mailOfShape(AllMailShapes[i % std::size(AllMailShapes)], orderLines(i),
                          "<" + std::to_string(i) + "@example.com>"));
    const auto report = [&](bool ahead) {
        std::ostringstream out;
        std::ostringstream errors;
        decode::ReportWriter writer(out, decode::ReportFormat::Jsonl, {});
        decode::OrderBatch batch(OrderKey, writer, errors, "test");
        if (ahead)
            decode::readMailPathsAhead({maildir.string()}, batch);
        else
            decode::readMailPath(maildir.string(), batch);
        batch.finish();
        writer.finish();
        EXPECT_EQ(errors.str(), "");
        return out.str();
    };
    const std::string single = report(false);
    ASSERT_EQ(std::count(single.begin(), single.end(), '\n'), 64);
    for (std::uint32_t i : {0u, 31u, 63u})
        EXPECT_NE(single.find("\"Customer " + std::to_string(i) + "\""), std::string::npos) << i;
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(report(true), single);
}

}

namespace {

// A mail program that marks every message of new/ as seen (moves it to cur/, flags
// added) while the decoder is at its first one.
class MovingReader : public Transcript {
public:
    explicit MovingReader(fs::path maildir)
        : maildir_(std::move(maildir))
    {
    }
    void message(const decode::MessageSource &source, const decode::MessageTexts &texts) override
    {
        Transcript::message(source, texts);
        if (moved_)
            return;
        moved_ = true;
        for (const fs::directory_entry &entry : fs::directory_iterator(maildir_ / "new"))
            fs::rename(entry.path(), maildir_ / "cur" / (entry.path().filename().string() + ":2,S"));
    }

private:
    fs::path maildir_;
    bool moved_ = false;
};

}

TEST_F(ReadAhead, AMaildirMessageMovedToCurDuringTheRunIsReadWhereItWent)
{
    const fs::path maildir = dir_ / "Maildir";
    fs::create_directories(maildir / "cur");
    for (std::uint32_t i = 0; i < 300; ++i)
        write(maildir / "new" / std::to_string(1'797'000'000 + i),
              mailOfShape(MailShape::FormMessage, orderLines(i), "<" + std::to_string(i) + "@x>"));
    MovingReader reader(maildir);
    decode::readMailPathsAhead({maildir.string()}, reader);
    ASSERT_EQ(reader.seen.size(), 300u);
    for (std::uint32_t i = 0; i < 300; ++i)
        EXPECT_NE(reader.seen[i].find(" id <" + std::to_string(i) + "@x> "), std::string::npos) << reader.seen[i];
}
