/*
 * Checks that applicationIdOf gives back the number that GetNotifyId was given, across the int32
 * range. It must also accept only plain decimal digits, or the exact upper-case TOLVARAPP followed
 * by digits, refusing signs, spaces, lower case and trailing characters.
 */
#include "settings/notify_id.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

using tolvar::settings::applicationIdOf;
using tolvar::settings::GetNotifyId;

TEST(NotifyIdTest, AnIdentifierNamesTheApplicationItWasMadeFor) {
    for (const std::int32_t id : {0, 1, 7, 9999, 12345, 2147483647}) EXPECT_EQ(applicationIdOf(GetNotifyId(id)), id) << id;
}

TEST(NotifyIdTest, ReadsOnlyWholeNumbersAndIdentifiers) {
    // 2147483648 is one more than the largest int32, so it is refused instead of wrapping around.
    const std::pair<std::string, std::optional<std::int32_t>> cases[] = {
        {"7", 7},
        {"0007", 7},
        {"TOLVARAPP0007", 7},
        {"0", 0},
        {"TOLVARAPP0000", 0},
        {"", std::nullopt},
        {"TOLVARAPP", std::nullopt},
        {"-1", std::nullopt},
        {"+7", std::nullopt},
        {" 7", std::nullopt},
        {"7 ", std::nullopt},
        {"7x", std::nullopt},
        {"tolvarapp0007", std::nullopt},
        {"TOLVARAPP-7", std::nullopt},
        {"2147483648", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(applicationIdOf(text), expected) << '"' << text << '"';
}

}  // namespace
