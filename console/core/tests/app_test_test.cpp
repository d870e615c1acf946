/*
 * Exercises the console's application test from end to end. It checks the URL of the test page,
 * the web folder and the free page names. It checks the page written from its template in each
 * language and the test host and startup deletion in the registry. It also checks the result table
 * filled from engine notices and the HTTP fetch against a server that answers one request.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "console/core/app_test.h"
#include "console/core/http_fetch.h"
#include "tests/support/console_test_context.h"
#include "platform/codepage.h"
#include "platform/numbered_error.h"
#include "services/run_once.h"
#include "tests/support/loopback.h"

namespace tolvar::console {
namespace {

using namespace std::chrono_literals;
using tolvar::testing::TempDir;
using tolvar::testing::readBytes;
using tolvar::testing::writeBytes;

// Slashes missing or extra around the virtual path become exactly one, ssl picks https, and the
// host may carry a port.
TEST(AppTestUrl, FollowsTheRulesForPathSchemeAndHost) {
    struct Case {
        const char* virtualPath;
        bool ssl;
        const char* host;
        const char* url;
    };
    for (const Case& c : std::vector<Case>{
             {"/Scripts", false, "localhost", "http://localhost/Scripts/TOLVAR_MONITOR_TEST.asp"},
             {"/", false, "localhost", "http://localhost/TOLVAR_MONITOR_TEST.asp"},
             {"/Scripts", true, "localhost", "https://localhost/Scripts/TOLVAR_MONITOR_TEST.asp"},
             {"Scripts/", false, "127.0.0.1:8080", "http://127.0.0.1:8080/Scripts/TOLVAR_MONITOR_TEST.asp"},
             {"", false, "localhost", "http://localhost/TOLVAR_MONITOR_TEST.asp"}}) {
        EXPECT_EQ(testPageUrl(c.virtualPath, c.ssl, c.host, "TOLVAR_MONITOR_TEST.asp"), c.url) << c.virtualPath;
    }
}

TEST(AppTestPage, FolderOfARootAndTheTenNames) {
    // Only the text before the first comma is the folder, and it is given a trailing slash.
    EXPECT_EQ(virtualRootFolder("/srv/www/scripts,,5"), "/srv/www/scripts/");
    EXPECT_EQ(virtualRootFolder("/srv/www/"), "/srv/www/");
    // No folder must not mean the top of the file system.
    EXPECT_THROW(virtualRootFolder(",,5"), NumberedError);
    EXPECT_THROW(virtualRootFolder(""), NumberedError);

    TempDir web;
    const std::string folder = web.path().string() + "/";
    EXPECT_EQ(freeTestPagePath(folder), folder + "TOLVAR_MONITOR_TEST.asp");
    writeBytes(folder + "TOLVAR_MONITOR_TEST.asp", "");
    // Names go from the bare name through numbers 1 to 9. With all ten taken, whether by files or
    // by links, the call throws.
    EXPECT_EQ(freeTestPagePath(folder), folder + "TOLVAR_MONITOR_TEST1.asp");
    for (int n = 1; n <= 8; ++n) writeBytes(folder + "TOLVAR_MONITOR_TEST" + std::to_string(n) + ".asp", "");
    EXPECT_EQ(freeTestPagePath(folder), folder + "TOLVAR_MONITOR_TEST9.asp");
    // A dangling link is a taken name too: writing would follow it.
    std::filesystem::create_symlink(folder + "gone", folder + "TOLVAR_MONITOR_TEST9.asp");
    EXPECT_THROW(freeTestPagePath(folder), NumberedError);
    // A PHP page has names of its own.
    EXPECT_EQ(freeTestPagePath(folder, PageLanguage::Php), folder + "TOLVAR_MONITOR_TEST.php");
}

TEST(AppTestPage, IsTheTemplateWithTheIdInCodePage932) {
    TempDir dir;
    // The template is stored in code page 932 with CR LF. Every {NOTIFY_ID} is replaced, and the
    // bytes come out in the same code page with the line ends untouched.
    writeBytes(dir.file("TolvarTest.asp"), utf8ToCp932("<% ' {NOTIFY_ID} テスト\r\nid = \"{NOTIFY_ID}\" %>\r\n"));
    writeTestPage(dir.file("TolvarTest.asp"), dir.file("page.asp"), "TOLVARAPP0007");
    EXPECT_EQ(readBytes(dir.file("page.asp")),
              utf8ToCp932("<% ' TOLVARAPP0007 テスト\r\nid = \"TOLVARAPP0007\" %>\r\n"));
    try {
        // Writing into a folder that does not exist throws a NumberedError whose description names
        // the target path.
        writeTestPage(dir.file("TolvarTest.asp"), dir.file("missing/page.asp"), "TOLVARAPP0007");
        FAIL() << "a missing folder must fail";
    } catch (const NumberedError& error) {
        EXPECT_NE(error.description().find("missing/page.asp"), std::string::npos) << error.description();
    }
}

TEST(AppTestPage, APhpPageIsUtf8WithLfAndReadableByTheWebServer) {
    TempDir dir;
    writeBytes(dir.file("TolvarTest.php"), "<?php // {NOTIFY_ID} テスト\r\n$id = '{NOTIFY_ID}';\n");
    writeBytes(dir.file("TolvarTest.asp"), "<% ' {NOTIFY_ID} %>\r\n");
    // Umask 007 would leave others no read access, yet both pages are expected at 0644, readable
    // by the web server.
    const mode_t before = ::umask(007);  // as the console runs on a server
    writeTestPage(dir.file("TolvarTest.php"), dir.file("page.php"), "TOLVARAPP0007", PageLanguage::Php);
    writeTestPage(dir.file("TolvarTest.asp"), dir.file("page.asp"), "TOLVARAPP0007", PageLanguage::Asp);
    ::umask(before);
    // The PHP page keeps its UTF-8 text but loses its CR.
    EXPECT_EQ(readBytes(dir.file("page.php")), "<?php // TOLVARAPP0007 テスト\n$id = 'TOLVARAPP0007';\n");
    for (const char* page : {"page.php", "page.asp"}) {
        EXPECT_EQ(std::filesystem::status(dir.file(page)).permissions(), std::filesystem::perms(0644)) << page;
    }
}

using AppTestRegistry = testing::FreshContext;

TEST_F(AppTestRegistry, TestHostAndTheStartUpDeletion) {
    clsRegist registry(console.registry);
    // With no TestHost value under the key, the host is localhost.
    EXPECT_EQ(testHost(registry, "SOFTWARE\\TARN\\TOLVAR"), "localhost");
    hklm().setString("SOFTWARE\\TARN\\TOLVAR", "TestHost", "127.0.0.1:8123");
    EXPECT_EQ(testHost(registry, "SOFTWARE\\TARN\\TOLVAR"), "127.0.0.1:8123");

    // The deletion is stored as a FILEDEL entry under the RunOnce key, and its target comes back
    // whole despite the space in the path.
    ASSERT_TRUE(registerPageDeletion(registry, "/srv/web root/TOLVAR_MONITOR_TEST.asp"));
    const auto entry = hklm().getString(services::kRunOnceKey, "FILEDEL");
    ASSERT_TRUE(entry);
    EXPECT_EQ(services::fileDeleteTarget(*entry), "/srv/web root/TOLVAR_MONITOR_TEST.asp");
}

// The notice text splits on tabs: the third field is the account and the fourth the verdict, which
// counts only when exactly "OK". An NG advises giving the account the shutdown right, and a fifth
// field follows in parentheses, or stands alone on OK. With fewer than three fields the advice
// stays empty.
TEST(AppTestResults, NoticesFillTheTable) {
    using Row = AppTestResults::Row;
    struct Case {
        const char* c;
        const char* result;
        const char* advice;
    };
    for (const Case& c : std::vector<Case>{
             {"x\twww-data\tOK", "NG", "[OK]にｼｬｯﾄﾀﾞｳﾝ権限を追加してください。"},
             {"x\ttolvar\tweb\tOK", "OK", ""},
             {"x\ttolvar\tweb\tNG", "NG", "[web]にｼｬｯﾄﾀﾞｳﾝ権限を追加してください。"},
             {"x\ttolvar\tweb\tok", "NG", "[web]にｼｬｯﾄﾀﾞｳﾝ権限を追加してください。"},
             {"x\tsudo systemctl restart nginx\ttolvar\tNG\tsudo で許可されていません: sudo: a password is required",
              "NG", "[tolvar]にｼｬｯﾄﾀﾞｳﾝ権限を追加してください。 (sudo で許可されていません: sudo: a password is required)"},
             {"x\tsudo systemctl restart nginx\ttolvar\tOK\tsudo で許可されています", "OK", "sudo で許可されています"},
             {"x\tsudo systemctl restart nginx\ttolvar\tNG\t", "NG", "[tolvar]にｼｬｯﾄﾀﾞｳﾝ権限を追加してください。"},
             {"x\ttolvar", "NG", ""},
             {"", "NG", ""}}) {
        AppTestResults results;
        results.begin();
        results.setAction(1);
        results.Notice("a", "b", c.c);
        results.finish();
        EXPECT_EQ(results.cells(Row::RestartRight).result, c.result) << c.c;
        EXPECT_EQ(results.cells(Row::RestartRight).advice, c.advice) << c.c;
    }
}

// Code 3 under action 1 and code 4 under action 2 are both ignored. No notice counts, so both rows
// end NG and RestartRight carries the could-not-confirm advice.
TEST(AppTestResults, OnlyCode3DuringAction2CountsAndSilenceIsNG) {
    using Row = AppTestResults::Row;
    AppTestResults results;
    results.begin();
    results.setAction(1);
    results.CodedNotice(3, "a", "b", "c");
    results.setAction(2);
    results.CodedNotice(4, "a", "b", "c");
    results.finish();
    EXPECT_EQ(results.cells(Row::HangNotice).result, "NG");
    EXPECT_EQ(results.cells(Row::RestartRight).result, "NG");
    EXPECT_EQ(results.cells(Row::RestartRight).advice, "確認できませんした");

    // Begin clears the previous results. Code 3 during action 2 alone makes HangNotice OK with no
    // advice and marks a notification as arrived.
    results.begin();
    EXPECT_EQ(results.cells(Row::HangNotice).result, "");
    results.setAction(2);
    results.CodedNotice(3, "a", "b", "c");
    results.finish();
    EXPECT_EQ(results.cells(Row::HangNotice).result, "OK");
    EXPECT_EQ(results.cells(Row::HangNotice).advice, "");
    EXPECT_TRUE(results.notificationArrived());
}

// A web server for one request: answer, or nothing until the client gives up.
class RawServer : public tolvar::testing::OneShotServer {
public:
    explicit RawServer(std::string answer) : OneShotServer("", std::move(answer)) {}
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/Scripts/page.asp?ACTION=1"; }
};

TEST(HttpFetch, AnswerTimeOutAndNoServer) {
    {
        // A 404 still returns its status and body instead of throwing.
        RawServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnone");
        const HttpFetchResult result = httpFetch(server.url(), 5s);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.status, 404);
        EXPECT_EQ(result.body, "none");
    }
    {
        // A server that never answers: the fetch reports timedOut near its 300 ms limit, within
        // 250 ms to 2 s.
        RawServer silent("");
        const auto started = std::chrono::steady_clock::now();
        const HttpFetchResult result = httpFetch(silent.url(), 300ms);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(result.timedOut);
        EXPECT_GE(took, 250ms);
        EXPECT_LT(took, 2s);
    }
    int closedPort = 0;
    { closedPort = RawServer("").port(); }
    try {
        httpFetch("http://127.0.0.1:" + std::to_string(closedPort) + "/", 2s);
        FAIL() << "nobody listens there";
    } catch (const NumberedError& error) {
        EXPECT_NE(error.description().find("127.0.0.1"), std::string::npos) << error.description();
    }
    // A file URL is refused with the same error type.
    EXPECT_THROW(httpFetch("file:///etc/passwd", 2s), NumberedError);
}

}  // namespace
}  // namespace tolvar::console
