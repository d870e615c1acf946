// The restart command's words, split without a shell, and whether this
// account may run it, through sudo only as sudo says.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/restart_command.h"
#include "tests/support/temp_dir.h"

namespace tolvar {
namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;

TEST(CommandLine, SplitsAtBlanksWithQuotesAndNoShell) {
    const std::pair<std::string, Words> cases[] = {
        {"", {}},
        {"   ", {}},
        {"/usr/bin/restart-web", {"/usr/bin/restart-web"}},
        {"  a  b\tc ", {"a", "b", "c"}},
        {"\"/opt/my tools/restart\" --now", {"/opt/my tools/restart", "--now"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"say \\\"hi\\\" \\\\", {"say", "\"hi\"", "\\"}},
        {"rm -rf / ; reboot", {"rm", "-rf", "/", ";", "reboot"}},
        {"$(reboot) `x` |&>", {"$(reboot)", "`x`", "|&>"}},
    };
    for (const auto& [line, words] : cases) EXPECT_EQ(splitCommandLine(line), words) << line;
}

// sudo stands in as a script that keeps the words it was given and answers
// as a real one would for a rule that is there or not.
TEST(RestartRight, ThroughSudoOnlyWhatSudoSaysThisAccountMayRun) {
    tolvar::testing::TempDir dir;
    const std::string sudo = dir.file("sudo");
    const std::string asked = dir.file("asked");
    struct Case {
        std::string answer;  // the fake sudo's body after it kept its words
        bool allowed;
        std::string reason;
        std::string words;  // what sudo was asked; empty: not checked (it may not have got that far)
    };
    const Case cases[] = {
        {"echo /usr/bin/systemctl restart nginx; exit 0", true, "sudo で許可されています",
         "-n -l systemctl restart nginx"},
        {"echo \"Sorry, user tolvar is not allowed to execute '/usr/bin/systemctl restart nginx' as root on web.\"; exit 1",
         false, "sudo で許可されていません: Sorry, user tolvar is not allowed to execute "
         "'/usr/bin/systemctl restart nginx' as root on web.", "-n -l systemctl restart nginx"},
        {"printf '\\n  sudo: a password\\tis required\\r\\n' >&2; exit 1", false,
         "sudo で許可されていません: sudo: a password is required", "-n -l systemctl restart nginx"},
        {"exit 1", false, "sudo で許可されていません", "-n -l systemctl restart nginx"},
        // 99 three-byte characters and a bit: the cut at 300 bytes falls inside the 101st.
        {"printf 'x'; for i in $(seq 100); do printf 'あ'; done; exit 1", false,
         "sudo で許可されていません: x" + [] {
             std::string kept;
             for (int i = 0; i < 99; ++i) kept += "あ";
             return kept;
         }(), "-n -l systemctl restart nginx"},
        {"kill -9 $$", false, "sudo がシグナル 9 で終了しました", "-n -l systemctl restart nginx"},
        {"exec sleep 30", false, "sudo が時間内に答えませんでした (1000 ms)", ""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(asked);
        tolvar::testing::writeBytes(sudo, "#!/bin/sh\necho \"$*\" > '" + asked + "'\n" + c.answer + "\n");
        ::chmod(sudo.c_str(), 0755);
        const auto timeout = c.words.empty() ? 1000ms : 30000ms;
        const RestartRight right = restartRightOf({sudo, "systemctl", "restart", "nginx"}, timeout);
        EXPECT_EQ(right.allowed, c.allowed) << c.answer;
        EXPECT_EQ(right.reason, c.reason) << c.answer;
        if (!c.words.empty()) {
            EXPECT_EQ(tolvar::testing::readBytes(asked), c.words + "\n") << c.answer;
        }
    }

    // The command's own options go to sudo as they are: they choose the rule.
    tolvar::testing::writeBytes(sudo, "#!/bin/sh\necho \"$*\" > '" + asked + "'\n");
    EXPECT_TRUE(restartRightOf(splitCommandLine(sudo + " -u www-data \"/opt/my app/restart\" --now"), 30s).allowed);
    EXPECT_EQ(tolvar::testing::readBytes(asked), "-n -l -u www-data /opt/my app/restart --now\n");

    // Not asked: nothing to run, or a sudo that cannot run.
    std::filesystem::remove(asked);
    EXPECT_EQ(restartRightOf({sudo}, 30s).reason, "sudo の後にｺﾏﾝﾄﾞがありません");
    ::chmod(sudo.c_str(), 0644);
    const RestartRight unusable = restartRightOf({sudo, "reboot"}, 30s);
    EXPECT_FALSE(unusable.allowed);
    EXPECT_EQ(unusable.reason.rfind("実行できません: " + sudo + ": it is not executable", 0), 0u) << unusable.reason;
    EXPECT_FALSE(std::filesystem::exists(asked));
}

}  // namespace
}  // namespace tolvar
