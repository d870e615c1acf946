// Checks against real servers on loopback: nginx with pages, a port that
// refuses, a socket that takes the connection and never answers, and TLS
// with certificates made by openssl. The probe is driven as the engine's
// loop drives it.
#include "monitor/core/checks/check_probe.h"

#include <gtest/gtest.h>

#include "monitor/core/checks/certificate_warning.h"
#include "monitor/core/checks/check_schedule.h"
#include "platform/unique_fd.h"
#include "tests/support/loopback.h"
#include "tests/support/static_web_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"

namespace tolvar::monitor {
namespace {

using namespace std::chrono_literals;
using settings::ApplicationCheck;
using settings::CheckKind;
using settings::CheckMethod;
using settings::ExpectedStatus;

// Polls and services the probe as the engine's loop does, within a generous bound.
std::optional<CheckOutcome> runCheck(CheckProbe& probe) {
    // start begins a check. The loop then polls whatever descriptors the probe lists, until
    // service returns an outcome or 60 s pass, which gives nullopt.
    probe.start();
    const auto end = SteadyClock::now() + 60s;
    std::vector<pollfd> fds;
    while (SteadyClock::now() < end) {
        fds.clear();
        probe.pollEntries(fds);
        const auto deadline = probe.nextDeadline();
        // The deadline is rounded up to whole milliseconds and floored at 0. With no deadline, 100
        // ms is used.
        const auto wait = deadline ? std::max(0L, static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(
                                                                        *deadline - SteadyClock::now())
                                                                        .count()))
                                   : 100L;
        ::poll(fds.data(), fds.size(), static_cast<int>(std::min(wait, 1000L)));
        // service gets every entry with its revents, even after a timeout with none set, so
        // deadlines are handled too.
        if (auto outcome = probe.service(fds)) return outcome;
    }
    return std::nullopt;
}

// Runs a single check on a probe that lives only for this call.
std::optional<CheckOutcome> runCheck(const ApplicationCheck& check) {
    CheckProbe probe(check);
    return runCheck(probe);
}

// Counts this process's open descriptors. The iterator's own descriptor is counted each time, so
// comparing two counts cancels it out.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

// A plain HTTP check with a 2 s time-out; every other field keeps its default.
ApplicationCheck http(const std::string& url) {
    ApplicationCheck check;
    check.kind = CheckKind::Http;
    check.url = url;
    check.timeoutSeconds = 2;
    return check;
}

class CheckProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test in this fixture needs nginx and is skipped without it.
        if (!tolvar::testing::StaticWebServer::installed()) GTEST_SKIP() << "no nginx";
        tolvar::testing::writeBytes(root.file("index.html"), "<p>shop OK</p>");
        // The keyword lies past what a check reads.
        tolvar::testing::writeBytes(root.file("big.html"), std::string(kCheckBodyLimit + 4096, 'x') + "late-word");
        // The empty folder is the target of the "/moved" cases.
        std::filesystem::create_directories(root.path() / "moved");
        ASSERT_TRUE(server.ready());
    }
    tolvar::testing::TempDir root;
    tolvar::testing::StaticWebServer server{root.path()};
};

TEST_F(CheckProbeTest, HttpAnswersAreJudgedByStatusAndKeyword) {
    struct Case {
        const char* what;
        ApplicationCheck check;
        std::string failure;  // empty: a success
    };
    // Copies the check and applies the change, so each case starts from a fresh http() check.
    auto with = [](ApplicationCheck check, auto change) {
        change(check);
        return check;
    };
    const std::string page = server.url("/index.html");
    // An empty failure means the check must succeed.
    const Case cases[] = {
        {"the page", http(page), ""},
        {"its keyword", with(http(page), [](auto& c) { c.keyword = "shop OK"; }), ""},
        {"a missing keyword", with(http(page), [](auto& c) { c.keyword = "在庫"; }), "ｷｰﾜｰﾄﾞ \"在庫\" がありません"},
        {"a keyword that must not be there",
         with(http(page), [](auto& c) { c.keyword = "OK", c.keywordAbsent = true; }), "ｷｰﾜｰﾄﾞ \"OK\" があります"},
        {"a missing page", http(server.url("/gone.html")), "HTTP ｽﾃｰﾀｽ 404 (期待: 200-399)"},
        {"a missing page expected",
         with(http(server.url("/gone.html")), [](auto& c) { c.expectedStatus = *ExpectedStatus::parse("404"); }), ""},
        {"HEAD", with(http(page), [](auto& c) { c.method = CheckMethod::Head; }), ""},
        {"a redirect not followed",
         with(http(server.url("/moved")), [](auto& c) {
             c.followRedirects = false;
             c.expectedStatus = *ExpectedStatus::parse("200");
         }),
         "HTTP ｽﾃｰﾀｽ 301 (期待: 200)"},
        {"a redirect followed",
         with(http(server.url("/moved")), [](auto& c) { c.expectedStatus = *ExpectedStatus::parse("200,403"); }), ""},
        {"a long page is read as far as its bound",
         with(http(server.url("/big.html")), [](auto& c) { c.keyword = "late-word"; }), "ｷｰﾜｰﾄﾞ \"late-word\" がありません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcome = runCheck(c.check);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->ok, c.failure.empty()) << outcome->failure;
        EXPECT_EQ(outcome->failure, c.failure);
        // Plain HTTP never carries a certificate expiry.
        EXPECT_FALSE(outcome->certificateExpiry);
    }
}

TEST_F(CheckProbeTest, ConnectionsThatFailSayHow) {
    // The port refuses every connection.
    const tolvar::testing::RefusingPort refusing;
    int silentPort = 0;
    const UniqueFd silent(tolvar::testing::openLoopbackSocket(true, silentPort));  // takes connections, never answers
    ApplicationCheck tcp;
    tcp.kind = CheckKind::Tcp;
    tcp.host = "127.0.0.1";
    tcp.timeoutSeconds = 1;
    struct Case {
        const char* what;
        ApplicationCheck check;
        std::string failure;
    } cases[] = {
        {"TCP to a listening port", [&] { auto c = tcp; c.port = server.port(); return c; }(), ""},
        {"TCP to a port that refuses", [&] { auto c = tcp; c.port = refusing.port(); return c; }(), "接続を拒否されました"},
        {"HTTP to a port that refuses", http("http://127.0.0.1:" + std::to_string(refusing.port()) + "/"),
         "接続を拒否されました"},
        {"HTTP to a server that never answers",
         [&] { auto c = http("http://127.0.0.1:" + std::to_string(silentPort) + "/"); c.timeoutSeconds = 1; return c; }(),
         "1 秒で時間切れになりました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcome = runCheck(c.check);
        ASSERT_TRUE(outcome) << "every check ends by its time-out";
        EXPECT_EQ(outcome->failure, c.failure);
        EXPECT_EQ(outcome->ok, c.failure.empty());
    }
}

TEST_F(CheckProbeTest, CheckAfterCheckLeavesNoConnectionBehind) {
    ApplicationCheck tcp;
    tcp.kind = CheckKind::Tcp;
    tcp.host = "127.0.0.1";
    tcp.port = server.port();
    for (const ApplicationCheck& check : {tcp, http(server.url("/index.html"))}) {
        CheckProbe probe(check);
        // A first run comes before the baseline is taken, so anything a check opens once and keeps
        // is counted in it.
        ASSERT_TRUE(runCheck(probe));
        const std::size_t open = openDescriptors();
        for (int i = 0; i < 20; ++i) {
            // The same probe runs twice ten times over; each start must reuse or close what the
            // run before it opened.
            const auto outcome = runCheck(probe);
            ASSERT_TRUE(outcome && outcome->ok) << (outcome ? outcome->failure : "no end");
        }
        EXPECT_EQ(openDescriptors(), open);
    }
}

TEST_F(CheckProbeTest, HttpsReadsTheCertificatesEndAndRefusesAnExpiredOne) {
    const auto now = std::chrono::system_clock::now();
    // Floored to whole seconds, since certificate times carry no finer part, so the equality at
    // the end of the test can hold.
    const auto ending = std::chrono::floor<std::chrono::seconds>(now + 72h);
    // The arguments give the start and the end of the certificate's validity.
    const tolvar::testing::TestCertificate expiring(now - 24h, ending);
    const tolvar::testing::TestCertificate expired(now - 48h, now - 24h);
    struct Case {
        const char* what;
        const tolvar::testing::TestCertificate& certificate;
        bool withCaFile, verify;
        std::string failure;
    } cases[] = {
        {"ends in three days", expiring, true, true, ""},
        {"ended yesterday", expired, true, true, "証明書の有効期限が切れています"},
        {"an unknown CA", expiring, false, true, "証明書を検証できません"},
        {"not verified", expired, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tolvar::testing::StaticWebServer tls(root.path(), tolvar::testing::StaticWebServer::Tls{c.certificate.certificate(),
                                                                                                c.certificate.key()});
        ASSERT_TRUE(tls.ready());
        auto check = http(tls.url("/index.html", true));
        check.verifyCertificate = c.verify;
        if (c.withCaFile) check.caFile = c.certificate.certificate();
        const auto outcome = runCheck(check);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->ok, c.failure.empty()) << outcome->failure;
        // Only the start of the failure is compared, so any detail that follows may vary.
        EXPECT_EQ(outcome->failure.substr(0, c.failure.size()), c.failure);
        // Only the unexpired certificate is checked for its end; the unverified case uses the
        // expired one.
        if (c.failure.empty() && &c.certificate == &expiring) {
            ASSERT_TRUE(outcome->certificateExpiry);
            EXPECT_EQ(*outcome->certificateExpiry, ending);
        }
    }
}

// take returns a warning once the expiry is within the given number of days, at most once a day,
// and starts again for a new expiry. Traced: 30 days left is too far; 3 days warns; 23 h later
// stays silent; 24 h later warns again; a renewed 90 days is quiet; at 80 days that one has 10
// left and warns; 0 days never warns.
TEST(CertificateWarningTest, WarnsOnceADayUntilRenewed) {
    using std::chrono::system_clock;
    const auto start = system_clock::now();
    const auto ending = start + 72h;
    CertificateWarning warning;
    struct Step {
        const char* what;
        system_clock::time_point expiry, now;
        int days;
        bool warns;
    } steps[] = {
        {"far from its end", start + 30 * 24h, start, 14, false},
        {"three days left", ending, start, 14, true},
        {"the same day", ending, start + 23h, 14, false},
        {"a day later", ending, start + 24h, 14, true},
        {"renewed", start + 90 * 24h, start + 25h, 14, false},
        {"the new one nears its end", start + 90 * 24h, start + 80 * 24h, 14, true},
        {"no warnings wanted", ending, start + 80 * 24h + 48h, 0, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(warning.take(step.expiry, step.days, step.now).has_value(), step.warns);
    }
    // An expiry already past yields a warning that says so.
    EXPECT_NE(CertificateWarning().take(start - 1h, 14, start)->find("切れています"), std::string::npos);
    // The message gives the whole days left: 72 h is 3.
    EXPECT_NE(CertificateWarning().take(ending, 14, start)->find("まで 3 日"), std::string::npos);
}

// The schedule on times of the test's choosing: a start after its turn is
// counted late only when more than an interval late, and the longest wait is
// every start's (what the engine's journal line says of them).
TEST(CheckScheduleTest, CountsStartsMoreThanAnIntervalLateAndKeepsTheLongestWait) {
    // The port refuses, so each check ends at once.
    const tolvar::testing::RefusingPort refusing;
    ApplicationCheck tcp;
    tcp.kind = CheckKind::Tcp;
    tcp.host = "127.0.0.1";
    tcp.port = refusing.port();
    tcp.timeoutSeconds = 1;
    tcp.intervalSeconds = 1;
    const TimePoint start = SteadyClock::now();
    CheckSchedule schedule(tcp, start);
    // Each turn starts its check at `at` and drives it to its end on real time.
    const auto turn = [&](TimePoint at) {
        std::vector<pollfd> fds;
        const auto end = SteadyClock::now() + 60s;
        for (auto outcome = schedule.service(fds, at); !outcome && SteadyClock::now() < end;
             outcome = schedule.service(fds, at)) {
            fds.clear();
            schedule.pollEntries(fds);
            ::poll(fds.data(), fds.size(), 100);
        }
    };
    turn(start);  // due at once
    EXPECT_EQ(schedule.lateStarts(), 0u);
    // Half an interval late is not more than an interval, so it is not counted, yet it is the
    // longest wait so far.
    turn(start + 1500ms);  // due at 1 s: half an interval late
    EXPECT_EQ(schedule.lateStarts(), 0u);
    EXPECT_EQ(schedule.mostLate(), 500ms);
    // The turn after one due at 1 s is due at 2 s, not 1 s after the late start at 1.5 s. At 4.8 s
    // it is 2.8 s late, more than the 1 s interval, so it counts.
    turn(start + 4800ms);  // due at 2 s: 2.8 s late
    EXPECT_EQ(schedule.lateStarts(), 1u);
    EXPECT_EQ(schedule.mostLate(), 2800ms);
    // Due times stay on start plus whole intervals, so after the start at 4.8 s the next is due at
    // 5 s and this one is 200 ms late.
    turn(start + 5200ms);  // due at 5 s, on the old beat
    EXPECT_EQ(schedule.lateStarts(), 1u);
    EXPECT_EQ(schedule.mostLate(), 2800ms) << "the longest wait so far stays";
}

}  // namespace
}  // namespace tolvar::monitor
