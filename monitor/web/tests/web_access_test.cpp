// Who may read what of tolvar-web: its web configuration, the bcrypt check
// of a user's password, and the journal lines only a user who logged in sees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "monitor/web/basic_auth.h"
#include "monitor/web/journal_tail.h"
#include "monitor/web/status_page.h"
#include "monitor/web/web_config.h"
#include "platform/ansi_text.h"
#include "tests/support/temp_dir.h"

namespace tolvar::web {
namespace {

// "right horse" at cost 4; the same hash as htpasswd -B writes it ($2y$).
constexpr const char* kAliceHash = "$2b$04$9a7J3oIgeyPdyKMJXa9PsuPZf0hJYZQvAGVb5uBuNj/iPc1qiupKm";
constexpr const char* kAliceHashY = "$2y$04$9a7J3oIgeyPdyKMJXa9PsuPZf0hJYZQvAGVb5uBuNj/iPc1qiupKm";
// "other" at cost 4.
constexpr const char* kBobHash = "$2b$04$8sI7XgGpXlno6Wm0GfhG..BQZzW7TJaDw0M1igSEliwHOHGir3pq6";

TEST(WebConfigTest, ReadsTlsFilesBesideItAndUsersInOrder) {
    const std::string yaml = std::string(
                                 "# made by hand\n"
                                 "tls_server_config:\n"
                                 "  cert_file: tls/server.crt\n"
                                 "  key_file: /etc/tolvar/server.key\n"
                                 "basic_auth_users:\n"
                                 "  zoe: '") +
                             kAliceHashY + "'\n  alice: \"" + kBobHash + "\"\n";
    const WebConfig config = parseWebConfig(yaml, "/etc/tolvar");
    EXPECT_EQ(config.tlsCertFile, "/etc/tolvar/tls/server.crt");
    EXPECT_EQ(config.tlsKeyFile, "/etc/tolvar/server.key");
    ASSERT_EQ(config.users.size(), 2u);
    EXPECT_EQ(config.users[0], std::make_pair(std::string("zoe"), std::string(kAliceHashY)));
    EXPECT_EQ(config.users[1].first, "alice");

    // An empty file, or empty sections, ask for nothing: plain HTTP, no login.
    for (const char* empty : {"", "---\n", "# nothing yet\n", "basic_auth_users:\ntls_server_config: ~\n"})
        EXPECT_EQ(parseWebConfig(empty, "/etc"), WebConfig{}) << empty;
}

// Whatever the file asks that tolvar-web would not do is refused with the
// line and the key, never dropped: a TLS option or a user that seems to
// apply but does not is worse than no start.
TEST(WebConfigTest, RefusesWhatItCannotHonourSayingWhere) {
    const std::string alice = std::string("basic_auth_users:\n  alice: '") + kAliceHash + "'\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tls_server_config:\n  cert_file: a.crt\n  min_version: TLS13\n", "line 3: tls_server_config.min_version is not supported"},
        {"tls_server_config:\n  client_ca_file: ca.crt\n", "client_ca_file is not supported"},
        {"tls_server_config:\n  cert_file: a.crt\n", "needs both cert_file and key_file"},
        {"tls_server_config:\n  cert_file: ''\n  key_file: a.key\n", "cert_file needs a file name"},
        {"tls_server_config:\n  cert_file: [a, b]\n  key_file: a.key\n", "must be a single value"},
        {"http_server_config:\n  http2: false\n", "http_server_config is not supported"},
        {"basic_auth_user:\n  alice: x\n", "line 1: unknown key basic_auth_user"},
        {"basic_auth_users:\n  alice: right horse\n", "line 2: the password of alice must be a bcrypt hash"},
        {"basic_auth_users:\n  alice: $1$abc$defghijklmnopqrstuv\n", "must be a bcrypt hash"},
        {alice + "  alice: '" + kBobHash + "'\n", "line 3: user alice is named twice"},
        {"basic_auth_users:\n  'al:ice': '" + std::string(kAliceHash) + "'\n", "must not be empty nor hold a colon"},
        {"basic_auth_users:\n  - alice\n", "basic_auth_users must be a mapping"},
        {"- tls_server_config\n", "the file must be a mapping"},
        {alice + "---\n" + alice, "more than one document"},
        {"basic_auth_users: {alice: '" + std::string(kAliceHash) + "'\n", "not YAML"},
        {"tls_server_config: *nothing\n", "not YAML"},
        {std::string(kWebConfigMaxBytes + 1, '#'), "larger than"},
    };
    for (const auto& [yaml, expected] : cases) {
        try {
            parseWebConfig(yaml, "/etc/tolvar");
            ADD_FAILURE() << "taken: " << yaml;
        } catch (const WebConfigError& error) {
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << yaml << "\n-> " << error.what();
        }
    }
}

TEST(WebConfigTest, ReadsAFileOrSaysWhichItCouldNot) {
    testing::TempDir dir;
    writeAnsiText(dir.file("web.yml"), "tls_server_config:\n  cert_file: a.crt\n  key_file: a.key\n");
    EXPECT_EQ(readWebConfig(dir.file("web.yml")).tlsKeyFile, dir.file("a.key"));
    writeAnsiText(dir.file("bad.yml"), "users: {}\n");
    // A folder named by mistake is no empty configuration (no users, no TLS).
    std::filesystem::create_directories(dir.file("folder.yml"));
    ASSERT_EQ(::mkfifo(dir.file("fifo.yml").c_str(), 0600), 0);
    for (const std::string& file : {dir.file("missing.yml"), dir.file("bad.yml"), dir.file("folder.yml"), dir.file("fifo.yml")}) {
        try {
            readWebConfig(file);
            ADD_FAILURE() << file;
        } catch (const WebConfigError& error) {
            EXPECT_NE(std::string(error.what()).find(file), std::string::npos) << error.what();
        }
    }
}

TEST(BasicAuthTest, TakesOnlyTheRightPasswordOfAKnownUser) {
    const BasicAuth auth({{"alice", kAliceHash}, {"bob", kBobHash}, {"carol", kAliceHashY}});
    EXPECT_TRUE(auth.enabled());
    struct Case {
        std::string user, password;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"alice", "right horse", true},
        {"carol", "right horse", true},  // $2y$, as htpasswd writes it
        {"bob", "other", true},
        {"alice", "other", false},  // another user's password
        {"alice", "right hors", false},
        {"alice", "", false},
        {"alice", std::string("right horse\0tail", 16), false},  // crypt would stop at the NUL
        {"alic", "right horse", false},
        {"alice ", "right horse", false},
        {"mallory", "right horse", false},
        {"", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(auth.check(c.user, c.password), c.taken) << c.user << ":" << c.password;

    const BasicAuth nobody(std::vector<std::pair<std::string, std::string>>{});
    EXPECT_FALSE(nobody.enabled());
    EXPECT_FALSE(nobody.check("", ""));
    using Users = std::vector<std::pair<std::string, std::string>>;
    EXPECT_THROW(BasicAuth(Users{{"alice", "right horse"}}), std::invalid_argument);
}

TEST(BasicAuthTest, ReadsTheCredentialsOfTheHeaderWithTheirNuls) {
    const std::vector<std::pair<std::string, std::optional<BasicCredentials>>> cases = {
        {"Basic YWxpY2U6cmlnaHQgaG9yc2U=", BasicCredentials{"alice", "right horse"}},
        {"basic  YWxpY2U6cmlnaHQgaG9yc2U= ", BasicCredentials{"alice", "right horse"}},
        {"Basic YWxpY2U6cmlnaHQgaG9yc2UAanVuaw==", BasicCredentials{"alice", std::string("right horse\0junk", 16)}},
        {"Basic YTpiOmM=", BasicCredentials{"a", "b:c"}},  // the first colon ends the name
        {"Basic Og==", BasicCredentials{"", ""}},
        {"Basic bm9jb2xvbg==", std::nullopt},  // "nocolon"
        {"Basic !!!!", std::nullopt},
        {"Basic ", std::nullopt},
        {"Bearer YWxpY2U6cmlnaHQgaG9yc2U=", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [header, expected] : cases) {
        const auto got = basicCredentials(header);
        ASSERT_EQ(got.has_value(), expected.has_value()) << header;
        if (got) {
            EXPECT_TRUE(got->user == expected->user && got->password == expected->password) << header;
        }
    }
}

// A scrape every few seconds used to pay a bcrypt each time, and a wrong
// password as much: each result is now remembered, and only a password not
// tried before runs bcrypt.
TEST(BasicAuthTest, RemembersEachResultAndHashesOnlyWhatIsNew) {
    const BasicAuth auth({{"alice", kAliceHash}, {"bob", kBobHash}});
    struct Step {
        std::string user, password;
        bool taken, hashes;
    };
    const std::vector<Step> steps = {
        {"alice", "right horse", true, true},  {"alice", "right horse", true, false},
        {"alice", "wrong horse", false, true}, {"alice", "wrong horse", false, false},
        {"mallory", "right horse", false, true}, {"mallory", "right horse", false, false},
        {"bob", "right horse", false, true},   {"bob", "other", true, true},
        {"alice", std::string("right horse\0junk", 16), false, true},
        {"alice", "right horse", true, false},
    };
    for (const Step& step : steps) {
        const std::uint64_t before = auth.hashed();
        EXPECT_EQ(auth.check(step.user, step.password), step.taken) << step.user << ":" << step.password;
        EXPECT_EQ(auth.hashed() - before, step.hashes ? 1u : 0u) << step.user << ":" << step.password;
    }
    // A flood of new wrong passwords forgets the oldest of them, never a pass.
    for (std::size_t i = 0; i <= BasicAuth::kRememberedFailures; ++i) auth.check("alice", "guess " + std::to_string(i));
    const std::uint64_t before = auth.hashed();
    EXPECT_TRUE(auth.check("alice", "right horse"));
    EXPECT_FALSE(auth.check("alice", "guess " + std::to_string(BasicAuth::kRememberedFailures)));
    EXPECT_EQ(auth.hashed(), before);
    EXPECT_FALSE(auth.check("alice", "guess 0"));
    EXPECT_EQ(auth.hashed(), before + 1);

    // Another list is another memory: alice's old hash no longer lets her in.
    const BasicAuth changed({{"alice", kBobHash}, {"bob", kBobHash}});
    EXPECT_FALSE(changed.check("alice", "right horse"));
    EXPECT_TRUE(changed.check("alice", "other"));
}

// The time of a check must not tell a stranger whether a name exists, also
// when the users' costs differ (a name nobody has used to cost the highest).
// Each name costs as one of the users, the same one each time, so both
// costs are found among names nobody has.
TEST(BasicAuthTest, AnUnknownNameCostsAsOneOfTheUsers) {
    // alice: "right horse" at cost 8, about 15 ms a check; bob at cost 4, sixteen times less.
    const BasicAuth auth({{"bob", kBobHash}, {"alice", "$2b$08$slhT2zTs8lXCvLD/G9EWj.BAOZQsU.oOTe6elGvrz.4Ppcg.zCj5W"}});
    int guess = 0;
    // The median of five checks, each with a new password (a result is remembered).
    auto millisecondsOf = [&](const std::string& user) {
        std::vector<double> times;
        for (int round = 0; round < 5; ++round) {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_FALSE(auth.check(user, "guess " + std::to_string(++guess)));
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const double bobMs = millisecondsOf("bob"), aliceMs = millisecondsOf("alice");
    ASSERT_GT(aliceMs, 4 * bobMs) << "the costs differ too little on this machine to tell";
    int likeBob = 0, likeAlice = 0;
    for (int name = 0; name < 16; ++name) {
        const double ms = millisecondsOf("stranger" + std::to_string(name));
        // Nearer one cost than the other by the geometric mean.
        (ms * ms < bobMs * aliceMs ? likeBob : likeAlice) += 1;
    }
    std::cout << "bcrypt median of 5: bob (cost 4) " << bobMs << " ms, alice (cost 8) " << aliceMs << " ms; of 16 unknown names "
              << likeBob << " cost as bob, " << likeAlice << " as alice\n";
    // Both, with a chance of 2 in 65536 that the secret key gives all to one.
    EXPECT_GT(likeBob, 0);
    EXPECT_GT(likeAlice, 0);
}

// Wrong passwords run bcrypt one at a time: a flood of them from many
// connections takes one core, whatever the number of connections.
TEST(BasicAuthTest, AFloodOfWrongPasswordsHashesOneAtATime) {
    const BasicAuth auth(
        std::vector<std::pair<std::string, std::string>>{{"alice", "$2b$08$slhT2zTs8lXCvLD/G9EWj.BAOZQsU.oOTe6elGvrz.4Ppcg.zCj5W"}});
    auto cpu = [] {
        timespec now{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto cpuBefore = cpu();
    const auto wallBefore = std::chrono::steady_clock::now();
    std::vector<std::thread> flood;
    for (int thread = 0; thread < 4; ++thread)
        flood.emplace_back([&, thread] {
            for (int i = 0; i < 8; ++i) auth.check("alice", "guess " + std::to_string(thread) + "." + std::to_string(i));
        });
    for (std::thread& each : flood) each.join();
    const auto cpuUsed = cpu() - cpuBefore;
    const auto wall = std::chrono::steady_clock::now() - wallBefore;
    std::cout << "32 wrong passwords at cost 8 from 4 threads: " << std::chrono::duration<double, std::milli>(cpuUsed).count()
              << " ms of CPU in " << std::chrono::duration<double, std::milli>(wall).count() << " ms\n";
    EXPECT_EQ(auth.hashed(), 32u);
    // Four threads hashing at once would use up to four times the time that passed.
    EXPECT_LT(cpuUsed, wall * 1.3);
}

TEST(JournalTailTest, PutsTheEnginesLinesInAFormForPeople) {
    const std::vector<std::pair<std::string, JournalLine>> cases = {
        {"2026/12/13 23:25:48\tTOLVARAPP0002\t42\t1\tﾒｰﾙ送信に失敗しました", {"2026/12/13 23:25:48", true, "ﾒｰﾙ送信に失敗しました"}},
        {"2026/12/13 23:25:48\tTOLVARAPP0002\t42\t0\ta\tb", {"2026/12/13 23:25:48", false, "a\tb"}},
        {"written by someone else", {"", false, "written by someone else"}},
        {"short\tTOLVARAPP0002\t42\t0\tx", {"", false, "short\tTOLVARAPP0002\t42\t0\tx"}},
        {"", {"", false, ""}},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(readableJournalLine(line), expected) << line;
}

TEST(JournalTailTest, ReadsTheLastLinesWithinABoundAndNeverWaitsOnAFifo) {
    testing::TempDir dir;
    std::string text;
    for (int i = 1; i <= 30; ++i)
        text += "2026/12/13 10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\tTOLVARAPP0001\t7\t0\t再起動しました " +
                std::to_string(i) + "\r\n";
    writeAnsiText(dir.file("a.log"), text);  // code page 932 on disk
    const auto last = lastJournalLines(dir.file("a.log"), 3);
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[0].message, "再起動しました 28");
    EXPECT_EQ(last[2].message, "再起動しました 30");

    // A bound that cuts a line in two drops the cut part.
    const auto bounded = lastJournalLines(dir.file("a.log"), 100, 100);
    ASSERT_FALSE(bounded.empty());
    EXPECT_LT(bounded.size(), 3u);
    EXPECT_EQ(bounded.back().message, "再起動しました 30");
    EXPECT_EQ(bounded.front().time.size(), 19u);

    ASSERT_EQ(::mkfifo(dir.file("fifo.log").c_str(), 0600), 0);
    EXPECT_TRUE(lastJournalLines(dir.file("fifo.log"), 3).empty());
    EXPECT_TRUE(lastJournalLines(dir.file("missing.log"), 3).empty());

    settings::JournalOptions journal;
    journal.folder = dir.file("log");
    EXPECT_NE(currentJournalFile(journal, "TOLVARAPP0001").find("TOLVARAPP0001"), std::string::npos);
    journal.saveToFile = false;
    EXPECT_EQ(currentJournalFile(journal, "TOLVARAPP0001"), "");
}

TEST(StatusPageAccessTest, ShowsJournalLinesOnlyToAUserWhoLoggedIn) {
    const std::vector<AppStatus> apps{{"TOLVARAPP0001", "受注", std::nullopt}};
    PageView view;
    view.journals["TOLVARAPP0001"] = {{"2026/12/13 23:25:48", true, "<ops@example.com> 550"}};
    view.loginOffered = true;
    const std::string anonymous = renderStatusPage(apps, view);
    EXPECT_EQ(anonymous.find("ops@example.com"), std::string::npos);
    EXPECT_NE(anonymous.find("href=\"login\""), std::string::npos);

    view.loginOffered = false;
    view.user = "<alice>";
    const std::string user = renderStatusPage(apps, view);
    EXPECT_NE(user.find("<li class=\"error\"><span class=\"time\">2026/12/13 23:25:48</span> &lt;ops@example.com&gt; 550</li>"),
              std::string::npos)
        << user;
    EXPECT_NE(user.find("&lt;alice&gt;"), std::string::npos);
    EXPECT_EQ(user.find("href=\"login\""), std::string::npos);
}

}  // namespace
}  // namespace tolvar::web
