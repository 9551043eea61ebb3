// Linked into a GoogleTest program, this makes it take the C library's locale from the
// environment before any test, as Qt does for the form at start-up: a run under
// LC_ALL=de_DE.UTF-8 then formats as a German desktop would. With
// BREVATO_EXPECT_DECIMAL_COMMA set, a locale that did not take fails the run.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

class LocaleFromEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        const char *taken = std::setlocale(LC_ALL, "");
        if (std::getenv("BREVATO_EXPECT_DECIMAL_COMMA") != nullptr) {
            ASSERT_NE(taken, nullptr) << "the locale of the environment is not on this machine";
            ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        }
    }
};

[[maybe_unused]] testing::Environment *const environment = testing::AddGlobalTestEnvironment(new LocaleFromEnvironment);

}
