// Amounts as the form writes them: printf's "%.2f" and "%4.1f" in the C locale, under any
// locale the C library has been given.
#include "text/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

namespace {

std::string printfC(const char *pattern, double value)
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    std::setlocale(LC_ALL, before.c_str());
    return buffer;
}

// The C library's locale for one test, put back afterwards.
class CommaLocale : public testing::Test {
protected:
    void SetUp() override
    {
        before_ = std::setlocale(LC_ALL, nullptr);
        // German, as glibc names it and as the Windows C runtime does.
        const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr
                            || std::setlocale(LC_ALL, "German_Germany.1252") != nullptr;
        ASSERT_TRUE(german) << "the locale de_DE.UTF-8 is missing: scripts/install-deps.sh test generates it";
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%.2f", 1.5);
        ASSERT_EQ(std::string(buffer), "1,50"); // the trap is live: printf writes a comma now
    }
    void TearDown() override { std::setlocale(LC_ALL, before_.c_str()); }

private:
    std::string before_;
};

const double values[] = {0,     49,   46.55,  232.75,    -147,   0.125,  0.005, 2.675,
                         1.005, 1e-7, -0.001, 2323767.6, 418.95, 1155.6, 1e15,  123456789.125};

}

TEST_F(CommaLocale, FixedDecimalsWriteAPointAsPrintfDoesInTheCLocale)
{
    for (const double value : values) {
        EXPECT_EQ(fixedDecimal(value, 2), printfC("%.2f", value)) << value;
        EXPECT_EQ(fixedDecimal(value, 1, 4), printfC("%4.1f", value)) << value;
    }
    EXPECT_EQ(fixedDecimal(5, 1, 4), " 5.0");
    EXPECT_EQ(fixedDecimal(30, 1, 4), "30.0");
    EXPECT_EQ(fixedDecimal(232.75, 2), "232.75");
}
