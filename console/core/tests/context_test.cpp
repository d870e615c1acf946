// Two consoles in one process, each on its own registry folder, share nothing.
#include <gtest/gtest.h>

#include "console/core/clsGlobFun.h"
#include "console/core/clsProCommFun.h"
#include "tests/support/console_test_context.h"

namespace tolvar::console {
namespace {

// Each TestContext works on its own registry file inside one temporary folder, and each check
// below writes through one context and reads through both.
TEST(ConsoleContext, TwoConsolesOnTwoRegistriesDoNotSeeEachOther) {
    tolvar::testing::TempDir dir;
    testing::TestContext first(dir.file("first"));
    testing::TestContext second(dir.file("second"));

    clsProCommFun(first.registry).SmtpIp("192.0.2.1");
    EXPECT_EQ(clsProCommFun(first.registry).SmtpIp(), "192.0.2.1");
    // A value never written to the second registry reads back as empty.
    EXPECT_EQ(clsProCommFun(second.registry).SmtpIp(), "");
    clsProCommFun(second.registry).SmtpIp("192.0.2.2");
    // Writing the second registry leaves the first one's value as it was.
    EXPECT_EQ(clsProCommFun(first.registry).SmtpIp(), "192.0.2.1");

    first.services.create("TOLVARAPP0001", {"/bin/true"});
    EXPECT_EQ(clsGlobFun(first.context).CheckServiceStatus("TOLVARAPP0001"), ServiceSummary::Installed);
    // The service exists only in the first context's service table, so the second reports it as
    // not installed.
    EXPECT_EQ(clsGlobFun(second.context).CheckServiceStatus("TOLVARAPP0001"), ServiceSummary::NotInstalled);

    // Each console's messages reach its own boxes.
    clsGlobFun(second.context).CheckStrFun(std::string(), clsGlobFun::kFromValue, true, "名前", 1, 10);
    // An empty required value makes the check show exactly one message, and only in the second
    // context's message boxes.
    EXPECT_TRUE(first.messages.shown.empty());
    ASSERT_EQ(second.messages.shown.size(), 1u);
    EXPECT_EQ(second.messages.shown[0].text, "名前を入力してください。");
}

}  // namespace
}  // namespace tolvar::console
