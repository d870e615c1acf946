/*
 * Tests cleanAddress, which cuts a raw address field down to the bare address. It drops display
 * names, quoted names and parenthesized comments, nested ones included. The file also tests
 * headerAddresses, which reads the sender and the To, Cc and Bcc recipients from the header alone.
 */
#include <gtest/gtest.h>

#include "mail/core/addresses.h"

namespace tolvar::mail {
namespace {

TEST(Addresses, CleaningKeepsTheBareAddress) {
    // An unclosed comment keeps its text without the parenthesis. An unclosed angle bracket leaves
    // the text as it is. CR and LF are removed, so the result stays on one line.
    const std::pair<std::string, std::string> cases[] = {
        {"a@x", "a@x"},
        {"Bob <b@y>", "b@y"},
        {"\"Sender\" <s@x> (the (nested) boss)", "s@x"},
        {"s@x (comment", "s@x comment"},
        {"(c1)a@x(c2)", "a@x"},
        {"<first@x> <second@x>", "first@x"},
        {"no closing <a@x", "no closing <a@x"},
        {"a@x\r\nRSET", "a@xRSET"},
    };
    for (const auto& [raw, clean] : cases) EXPECT_EQ(cleanAddress(raw), clean) << raw;
    // Even 100000 unclosed opening parentheses must still give the address that follows them.
    EXPECT_EQ(cleanAddress(std::string(100000, '(') + "a@x"), "a@x");
}

TEST(Addresses, HeaderFieldsGiveSenderAndRecipientsInOrder) {
    // Field names match in any case and a folded Cc line is joined. Reply-To is ignored, and the
    // To line after the blank line is body, so it is not counted. Recipients keep their display
    // names, unlike cleanAddress.
    const HeaderAddresses found = headerAddresses(
        "Subject: x\r\nfrom:   s@x  \r\nTO: a@x, Bob <b@y>,\r\nCc: c@z,\r\n\t\td@w\r\nReply-To: r@x\r\nbcc: e@v\r\n\r\nTo: body@x\r\n");
    EXPECT_EQ(found.from, "s@x");
    EXPECT_EQ(found.recipients, (std::vector<std::string>{"a@x", "Bob <b@y>", "c@z", "d@w", "e@v"}));
    EXPECT_EQ(headerAddresses("").recipients.size(), 0u);
    EXPECT_EQ(headerAddresses("To: only@x").recipients, std::vector<std::string>{"only@x"});
}

}  // namespace
}  // namespace tolvar::mail
