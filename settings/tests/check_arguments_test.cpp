// An application's check as scripts give it on a command line, and the
// command that keeps it in the settings file: what is refused and why, what
// `show` gives back, and that nothing else in the file changes.
#include "settings/check_arguments.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "settings/check_command.h"
#include "tests/support/settings_xml.h"
#include "tests/support/temp_dir.h"
#include "xmldoc/TarnXmlDoc.h"

namespace tolvar::settings {
namespace {

// Splits on whitespace only, with no shell quoting, so an argument holding a space must be given
// as a vector instead.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

ApplicationCheck parsed(const std::vector<std::string>& args) { return parseCheckArguments(args); }

// Each case starts from a default check, and its lambda sets what the line should change, so any
// other field that differs from its default fails the test.
TEST(CheckArgumentsTest, GiveTheWholeCheckWithDefaultsForWhatIsNotGiven) {
    const struct {
        const char* line;
        std::function<void(ApplicationCheck&)> expect;  // on a default check
    } cases[] = {
        {"none", [](ApplicationCheck&) {}},
        {"http https://shop.example.com/health",
         [](ApplicationCheck& c) {
             c.kind = CheckKind::Http;
             c.url = "https://shop.example.com/health";
         }},
        {"http http://127.0.0.1:8080/ --method head --status 200-299,301 --no-redirects --warning-days 0 --timeout 5 "
         "--interval 30 --unstable 90 --restart 120",
         [](ApplicationCheck& c) {
             c.kind = CheckKind::Http;
             c.url = "http://127.0.0.1:8080/";
             // --method takes lower-case "head" as well as "HEAD".
             c.method = CheckMethod::Head;
             c.expectedStatus = *ExpectedStatus::parse("200-299,301");
             c.followRedirects = false;
             // Zero warning days is allowed; the range is 0 to 3650.
             c.certificateWarningDays = 0;
             c.timeoutSeconds = 5;
             c.intervalSeconds = 30;
             c.unstableSeconds = 90;
             // --restart 120 both turns restarting on and sets its delay to 120.
             c.restart = true;
             c.restartDelaySeconds = 120;
         }},
        {"http https://a/ --keyword-absent Error --ca-file /etc/tolvar/ca.pem",
         [](ApplicationCheck& c) {
             c.kind = CheckKind::Http;
             c.url = "https://a/";
             c.keyword = "Error";
             // --keyword-absent fills keyword and sets keywordAbsent.
             c.keywordAbsent = true;
             c.caFile = "/etc/tolvar/ca.pem";
         }},
        // The default time-out is cut to a shorter interval.
        {"tcp db.example.com 5432 --interval 5",
         [](ApplicationCheck& c) {
             c.kind = CheckKind::Tcp;
             c.host = "db.example.com";
             c.port = 5432;
             c.intervalSeconds = 5;
             // The default time-out is 10 s (see the show output below), so an interval of 5 s
             // brings it down to 5.
             c.timeoutSeconds = 5;
         }},
        // The default interval lets three checks fall in the unstable time.
        {"tcp db 5432 --unstable 30",
         [](ApplicationCheck& c) {
             c.kind = CheckKind::Tcp;
             c.host = "db";
             c.port = 5432;
             c.unstableSeconds = 30;
             // The default interval of 60 s becomes 30 / 3 = 10 s, and the 10 s time-out already
             // fits it.
             c.intervalSeconds = 10;
         }},
        {"tcp ::1 65535 --timeout 86400 --interval 86400 --unstable 604800 --restart 0",
         [](ApplicationCheck& c) {
             c.kind = CheckKind::Tcp;
             c.host = "::1";
             c.port = 65535;
             c.timeoutSeconds = c.intervalSeconds = 86400;
             c.unstableSeconds = 604800;
             // These are the upper limits of each range; --restart 0 turns restarting on and
             // leaves restartDelaySeconds at its default.
             c.restart = true;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ApplicationCheck expected;
        c.expect(expected);
        EXPECT_EQ(parsed(split(c.line)), expected);
    }
    // A keyword of several words, in Japanese.
    const auto check = parsed({"http", "https://a/", "--keyword", "ご注文 受付中"});
    EXPECT_EQ(check.keyword, "ご注文 受付中");
    EXPECT_FALSE(check.keywordAbsent);
}

// Each list must throw std::invalid_argument whose message contains the text given; the message
// may say more.
TEST(CheckArgumentsTest, RefuseWhatCannotBeCheckedSayingWhy) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "say http, tcp or none"},
        {{"ping", "host"}, "the kind is http, tcp or none, not \"ping\""},
        {{"none", "x"}, "none takes nothing more"},
        {{"http"}, "http needs the URL"},
        {{"http", "ftp://a/"}, "begins with http:// or https://"},
        {{"http", "https://"}, "begins with http:// or https://"},
        {{"http", "https://a b/"}, "holds no spaces"},
        {{"http", "https://a/\n"}, "the URL may not hold control characters"},
        {{"http", "https://a/\xff"}, "the URL holds a character that the settings file (code page 932) cannot hold"},
        {{"http", "https://a/", "--keyword", "😀"}, "the keyword holds a character that the settings file"},
        {{"http", "https://a/", "--keyword", ""}, "--keyword needs a text"},
        {{"http", "https://a/", "--keyword"}, "--keyword needs a value"},
        {{"http", "https://a/", "--keyword", "a", "--keyword-absent", "b"}, "give either --keyword or --keyword-absent"},
        {{"http", "https://a/", "--keyword", "a", "--keyword", "b"}, "--keyword is given twice"},
        {{"http", "https://a/", "--method", "POST"}, "--method is GET or HEAD"},
        {{"http", "https://a/", "--method", "HEAD", "--keyword", "ok"}, "HEAD reads no page: a keyword needs GET"},
        {{"http", "https://a/", "--status", "2xx"}, "--status is codes from 100 to 599"},
        {{"http", "https://a/", "--status", "600"}, "--status is codes from 100 to 599"},
        {{"http", "https://a/", "--ca-file", "ca.pem"}, "--ca-file is an absolute path"},
        {{"http", "https://a/", "--no-verify", "--ca-file", "/ca.pem"}, "leave out --no-verify"},
        {{"http", "https://a/", "--warning-days", "3651"}, "--warning-days is a whole number from 0 to 3650"},
        {{"http", "https://a/", "--timeout", "0"}, "--timeout is a whole number from 1 to 86400, not \"0\""},
        {{"http", "https://a/", "--timeout", "+5"}, "--timeout is a whole number"},
        {{"http", "https://a/", "--timeout", "5s"}, "--timeout is a whole number"},
        {{"http", "https://a/", "--interval", "86401"}, "--interval is a whole number from 1 to 86400"},
        {{"http", "https://a/", "--unstable", "0"}, "--unstable is a whole number from 1 to 604800"},
        {{"http", "https://a/", "--restart", "-1"}, "--restart is a whole number from 0 to 86400"},
        {{"http", "https://a/", "--timeout", "30", "--interval", "20"},
         "the time-out (30 s) may not be longer than the interval (20 s)"},
        {{"http", "https://a/", "--interval", "60", "--unstable", "60"},
         "the unstable time (60 s) must be longer than the interval (60 s)"},
        {{"tcp", "db", "80", "--unstable", "1"}, "the unstable time (1 s) must be longer than the interval (1 s)"},
        {{"http", "https://a/", "--frob"}, "unknown option \"--frob\""},
        {{"http", "https://a/", "extra"}, "unknown option \"extra\""},
        {{"tcp", "db"}, "tcp needs the host and the port"},
        {{"tcp", "db", "0"}, "the port is a whole number from 1 to 65535"},
        {{"tcp", "db", "65536"}, "the port is a whole number from 1 to 65535"},
        {{"tcp", "db/x", "80"}, "the host is a name or an address"},
        {{"tcp", "-db", "80"}, "the host is a name or an address"},
        {{"tcp", "d b", "80"}, "the host is a name or an address"},
        {{"tcp", "db", "80", "--keyword", "x"}, "--keyword is for http checks"},
        {{"tcp", "db", "80", "--no-verify"}, "--no-verify is for http checks"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& arg : c.args) shown += arg + " ";
        SCOPED_TRACE(shown);
        try {
            parseCheckArguments(c.args);
            // Reaching here means the arguments were taken.
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

// checkArgumentsOf gives arguments that parse back to the same check; the quotes in one URL are
// plain characters, since split does no quoting.
TEST(CheckArgumentsTest, TheArgumentsOfACheckGiveItBack) {
    for (const char* line : {
             "none",
             "http https://a/",
             "http https://a/ --method HEAD --status 204 --no-redirects --no-verify --warning-days 3 --timeout 2 "
             "--interval 3 --unstable 9 --restart 0",
             "http https://a/?q=1&r='x' --keyword-absent 在庫なし --ca-file /etc/ca.pem",
             "tcp db 5432 --restart 60",
         }) {
        SCOPED_TRACE(line);
        const ApplicationCheck check = parsed(split(line));
        EXPECT_EQ(parsed(checkArgumentsOf(check)), check);
    }
    ApplicationCheck check = parsed({"tcp", "db", "5432"});
    // Times are shown even at their defaults: 10, 60 and 180 s.
    EXPECT_EQ(shellLine(checkArgumentsOf(check)), "tcp db 5432 --timeout 10 --interval 60 --unstable 180");
    // A hand-edited time-out beyond the interval is shown as the engine uses it.
    check.timeoutSeconds = 100;
    // Element 4 is the value after --timeout; the stored 100 s shows as 60, the interval.
    EXPECT_EQ(checkArgumentsOf(check)[4], "60");
}

TEST(CheckArgumentsTest, FittedTimesLetThreeChecksFallInTheUnstableTime) {
    ApplicationCheck check;
    check.unstableSeconds = 60;
    // An unstable time of 60 s gives an interval of 60 / 3 = 20 s, and the default 10 s time-out
    // fits inside it.
    fitCheckTimes(check);
    EXPECT_EQ(check.intervalSeconds, 20);
    EXPECT_EQ(check.timeoutSeconds, 10);
    check.unstableSeconds = 3600;  // a shorter interval is kept
    // 3600 s would allow 1200 s, longer than the current 20 s, which stays.
    fitCheckTimes(check);
    EXPECT_EQ(check.intervalSeconds, 20);
    check.unstableSeconds = 1;
    // A third of 1 s is below 1 s, so the interval stays at the 1 s minimum and the time-out is
    // cut to match.
    fitCheckTimes(check);
    EXPECT_EQ(check.intervalSeconds, 1);
    EXPECT_EQ(check.timeoutSeconds, 1);
}

TEST(CheckArgumentsTest, AShellLineQuotesWhatTheShellWouldSplitOrExpand) {
    const std::vector<std::string> args{"http", "https://a/?q=1&r=2", "--keyword", "it's ok", "", "a$b", "在庫"};
    // Words with &, a space, an apostrophe, $ or non-ASCII text are single-quoted, an apostrophe
    // inside becomes '\'' and an empty word becomes ''; plain words stay bare.
    EXPECT_EQ(shellLine(args), "http 'https://a/?q=1&r=2' --keyword 'it'\\''s ok' '' 'a$b' '在庫'");
}

// A settings file as the console saves it, with two applications.
class CheckCommandTest : public ::testing::Test {
protected:
    // Writes a two-application settings file through TarnXmlDoc, the second application with Id 2,
    // and keeps its bytes for later comparison.
    CheckCommandTest() {
        tolvar::xml::TarnXmlDoc document;
        std::vector<tolvar::monitor::testing::AppSpec> applications(2);
        applications[1].id = 2;
        document.ReadDoc(tolvar::monitor::testing::settingsXml(applications), tolvar::xml::ByData);
        std::string path = file;
        document.SaveDoc(tolvar::xml::ByFile, path);
        original = tolvar::testing::readBytes(file);
    }

    // Clears both streams first so out and err hold only this call's output; returns
    // checkCommand's exit status.
    int run(std::int32_t id, const std::vector<std::string>& args) {
        out.str("");
        err.str("");
        return checkCommand(file, id, args, out, err);
    }

    // dir is declared before file because members initialize in declaration order and file is
    // built from dir.
    tolvar::testing::TempDir dir;
    std::string file = dir.file("SYSTEM201");
    std::string original;
    std::ostringstream out, err;
};

TEST_F(CheckCommandTest, SetsShowsAndRemovesTheCheckChangingNothingElse) {
    ASSERT_EQ(run(2, {"http", "https://shop.example.com/", "--keyword", "ご注文"}), 0) << err.str();
    const std::string withCheck = tolvar::testing::readBytes(file);
    // Removing everything from <Check> through "</Check>\r\n", 10 characters long, must give back
    // the original bytes, so the command touched nothing else.
    const auto start = withCheck.find("<Check>"), end = withCheck.find("</Check>\r\n");
    ASSERT_NE(start, std::string::npos);
    ASSERT_GT(start, withCheck.find("Id = \"2\"")) << "the check is the second application's";
    EXPECT_EQ(withCheck.substr(0, start) + withCheck.substr(end + 10), original);

    ASSERT_EQ(run(2, {"show"}), 0);
    // The Japanese keyword is quoted as shellLine quotes it, and the default times are listed.
    EXPECT_EQ(out.str(),
              "http https://shop.example.com/ --keyword 'ご注文' --timeout 10 --interval 60 --unstable 180\n");
    ASSERT_EQ(run(1, {"show"}), 0);
    EXPECT_EQ(out.str(), "none\n");

    // Setting it again replaces it whole.
    ASSERT_EQ(run(2, {"tcp", "db", "5432"}), 0);
    ASSERT_EQ(run(2, {"show"}), 0);
    EXPECT_EQ(out.str(), "tcp db 5432 --timeout 10 --interval 60 --unstable 180\n");

    // Setting none removes the check and restores the original file byte for byte.
    ASSERT_EQ(run(2, {"none"}), 0);
    EXPECT_EQ(tolvar::testing::readBytes(file), original);
}

TEST_F(CheckCommandTest, AnUnchangedCheckLeavesTheFileAsItIs) {
    ASSERT_EQ(run(1, {"tcp", "db", "5432"}), 0);
    const auto written = std::filesystem::last_write_time(file);
    // The write time is moved back an hour so that any rewrite would show as a changed time.
    std::filesystem::last_write_time(file, written - std::chrono::hours(1));
    // This gives the same check as before, since 60 s is the default interval.
    ASSERT_EQ(run(1, {"tcp", "db", "5432", "--interval", "60"}), 0);
    EXPECT_EQ(std::filesystem::last_write_time(file), written - std::chrono::hours(1));
}

TEST_F(CheckCommandTest, FailuresLeaveTheFileWhole) {
    const struct {
        std::string file;
        std::int32_t id;
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {file, 3, {"tcp", "db", "80"}, 1, "has no application TOLVARAPP0003"},
        {file, 3, {"show"}, 1, "has no application TOLVARAPP0003"},
        {file, 1, {"tcp", "db"}, 2, "tcp needs the host and the port"},
        {file, 1, {"show", "more"}, 2, "the kind is http, tcp or none, not \"show\""},
        {dir.file("nothing"), 1, {"none"}, 1, "there is no settings file"},
    };
    // A missing application or file exits 1 and bad arguments exit 2. Each says why on err, writes
    // nothing on out and leaves the file as it was. "show more" is read as a check whose kind is
    // "show".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + std::to_string(c.id));
        out.str("");
        err.str("");
        EXPECT_EQ(checkCommand(c.file, c.id, c.args, out, err), c.status);
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "");
    }
    EXPECT_EQ(tolvar::testing::readBytes(file), original);

    // A settings file cut short cannot be read: the command exits 1 with a message prefixed
    // "tolvar-notify: ".
    tolvar::testing::writeBytes(file, "<Tolvar><Applications>");
    EXPECT_EQ(run(1, {"none"}), 1);
    EXPECT_NE(err.str().find("tolvar-notify: "), std::string::npos);
}

}  // namespace
}  // namespace tolvar::settings
