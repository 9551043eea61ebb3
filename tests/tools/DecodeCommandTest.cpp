// The decoder as the seller runs it: exit status, standard output and standard error.
#include "BuildConfig.h"
#include "mail/OrderMessage.h"
#include "text/FieldText.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

class DecodeCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "brevato-decode-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string &name, const std::string &bytes)
    {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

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
        const std::string command = environment + " '" DECODER_PATH "' " + arguments + " >'" + (dir_ / "out").string()
                                    + "' 2>'" + (dir_ / "err").string() + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(dir_ / "out"), read(dir_ / "err")};
    }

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

}

TEST_F(DecodeCommand, PrintsTheOrderFromAFileOrStandardInput)
{
    const std::string file = write("order.eml", orderMessage(BuildConfig::OrderKey));
    CommandResult result = run("'" + file + "'");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with("Source:          " + file + "\n")) << result.out;
    EXPECT_NE(result.out.find("Card number:     000011*****2333\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("2026-12-12 21:09:04 UTC"), std::string::npos) << result.out;

    result = run("--json --reveal-card - <'" + file + "'");
    EXPECT_EQ(result.status, 0) << result.err;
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
    EXPECT_EQ(run("--key 42 '" + file + "'", "BREVATO_ORDER_KEY=7").status, 0);

    const CommandResult wrong = run("'" + file + "'");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("wrong key"), std::string::npos) << wrong.err;
}

TEST_F(DecodeCommand, BadInputGivesOneMessageAndAFailingStatus)
{
    const std::string good = orderMessage(BuildConfig::OrderKey);
    std::string broken = good;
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
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

TEST_F(DecodeCommand, UsageErrorsShowTheUsage)
{
    for (const std::string arguments :
         {"--key", "--key -1", "--key 4294967296", "--key 12x", "--frobnicate", "--format", "--format xml"}) {
        const CommandResult result = run(arguments);
        EXPECT_EQ(result.status, 2) << arguments;
        EXPECT_NE(result.err.find("usage: brevato-order-decode"), std::string::npos) << result.err;
    }
    EXPECT_EQ(run("x", "BREVATO_ORDER_KEY=abc").status, 2);
}
