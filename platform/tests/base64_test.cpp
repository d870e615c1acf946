/*
 * Checks base64Encode against RFC 4648's padded standard alphabet and base64UrlEncode against the
 * URL alphabet without padding, for empty input, each length up to six bytes, and two zero bytes.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>

namespace tolvar {
namespace {

// RFC 4648's vectors, and the two characters where the alphabets differ.
TEST(Base64, EncodesInBothAlphabetsPaddedOrNot) {
    struct Case {
        std::string_view bytes, standard, url;
    };
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/", "-_-_"},
        {std::string_view("\0\0", 2), "AAA=", "AAA"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64Encode(c.bytes), c.standard);
        EXPECT_EQ(base64UrlEncode(c.bytes), c.url);
    }
}

}  // namespace
}  // namespace tolvar
