#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "channel/channel.h"
#include "channel/engine_status.h"
#include "channel/message.h"
#include "platform/ansi_text.h"
#include "platform/flat_json.h"
#include "platform/iso_time.h"
#include "platform/process.h"
#include "settings/application_check.h"
#include "settings/check_command.h"
#include "tests/support/mqtt_broker.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/settings_xml.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/wait_for.h"
#include "xmldoc/TarnXmlDoc.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

class NotifyTool : public ::testing::Test {
protected:
    NotifyTool() { ::setenv("TOLVAR_RUNTIME_DIR", dir.path().c_str(), 1); }
    ~NotifyTool() override { ::unsetenv("TOLVAR_RUNTIME_DIR"); }

    static tolvar::testing::ToolResult notify(const std::vector<std::string>& args) {
        return tolvar::testing::runTool(TOLVAR_NOTIFY_PROGRAM, args);
    }

    std::size_t listeners(const std::string& id) const {
        std::error_code error;
        std::size_t count = 0;
        for (auto it = std::filesystem::directory_iterator(dir.path() / "channel" / id, error);
             !error && it != std::filesystem::directory_iterator(); ++it)
            ++count;
        return count;
    }

    tolvar::testing::TempDir dir;
};

// `tolvar-notify listen ID` (or listen with other arguments) with its
// standard output in a file.
class ListenProcess {
public:
    ListenProcess(const std::string& id, std::string outputFile)
        : ListenProcess(std::vector<std::string>{id}, std::move(outputFile)) {}
    ListenProcess(const std::vector<std::string>& args, std::string outputFile) : output_(std::move(outputFile)) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<const char*> argv = {TOLVAR_NOTIFY_PROGRAM, "listen"};
        for (const std::string& arg : args) argv.push_back(arg.c_str());
        argv.push_back(nullptr);
        posix_spawn(&pid_, TOLVAR_NOTIFY_PROGRAM, &actions, nullptr, const_cast<char**>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ListenProcess() {
        if (pid_ > 0) stop(SIGKILL);
    }
    int stop(int signal) {
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    std::string output() const { return tolvar::testing::readBytes(output_); }

private:
    std::string output_;
    pid_t pid_ = 0;
};

TEST_F(NotifyTool, Usages) {
    // What a usage prints: on standard output for --help and --version, on
    // standard error for everything else.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    } cases[] = {
        {{"--help"}, 0, "tolvar-notify send ID [--code N] A B C", ""},
        {{"--help"}, 0, "\n  test ID ACTION ", ""},
        {{"--help"}, 0, "A password in the URL can be\nread by every local account (/proc/PID/cmdline", ""},
        {{"--version"}, 0, "tolvar-notify (Tolvar) ", ""},
        {{"send", "TOLVARAPP0001", "a", "b", "c"}, 0, "", ""},  // nobody listens
        {{"send", "TOLVARAPP0001", "--code", "-5", "a", "b", "c"}, 0, "", ""},
        {{"send", "TOLVARAPP0001", "", "", ""}, 0, "", ""},
        {{"alive", "TOLVARAPP0001", "1", "30000", "60000"}, 1, "", "no engine listens for TOLVARAPP0001"},
        {{"test", "TOLVARAPP0001", "2"}, 1, "", "no engine listens for TOLVARAPP0001"},
        {{"send", "TOLVARAPP0001", "a\tb", "b", "c"}, 1, "", "text a holds a TAB"},
        {{"send", "TOLVARAPP0001", std::string(9000, 'x'), "b", "c"}, 1, "", "at most 8192"},
        {{}, 2, "", "usage: tolvar-notify"},
        {{"--frob"}, 2, "", "usage:"},
        {{"send", "TOLVARAPP0001"}, 2, "", "usage:"},
        {{"send", "TOLVARAPP0001", "a", "b"}, 2, "", "usage:"},
        {{"send", "TOLVARAPP0001", "a", "b", "c", "d"}, 2, "", "usage:"},
        {{"send", "TOLVARAPP0001", "--code", "x1", "a", "b", "c"}, 2, "", "32-bit integer"},
        {{"send", "TOLVARAPP0001", "--code", "2147483648", "a", "b", "c"}, 2, "", "32-bit integer"},
        {{"send", "../etc", "a", "b", "c"}, 2, "", "identifier"},
        {{"listen"}, 2, "", "usage:"},
        {{"listen", "TOLVARAPP0001", "extra"}, 2, "", "usage:"},
        {{"alive", "TOLVARAPP0001", "2", "1", "1"}, 2, "", "ACTION is 0 or 1"},
        {{"alive", "TOLVARAPP0001", "1", "-1", "1"}, 2, "", "ACTION is 0 or 1"},
        {{"frob", "TOLVARAPP0001"}, 2, "", "usage:"},
        {{"test", "TOLVARAPP0001", "0"}, 2, "", "ACTION is 1, 2 or 3"},
        {{"test", "TOLVARAPP0001", "4"}, 2, "", "ACTION is 1, 2 or 3"},
        {{"test", "TOLVARAPP0001"}, 2, "", "ACTION is 1, 2 or 3"},
        {{"silence", "TOLVARAPP0001", "30", "web server update"}, 1, "", "no engine listens for TOLVARAPP0001"},
        {{"silence", "TOLVARAPP0001", "0"}, 1, "", "no engine listens for TOLVARAPP0001"},
        {{"ack", "TOLVARAPP0001"}, 1, "", "no engine listens for TOLVARAPP0001"},
        {{"silence", "TOLVARAPP0001", "10081"}, 2, "", "MINUTES is 1 to 10080, or 0 to end a silence"},
        {{"silence", "TOLVARAPP0001", "-1"}, 2, "", "MINUTES is 1 to 10080"},
        {{"silence", "TOLVARAPP0001", "1h"}, 2, "", "MINUTES is 1 to 10080"},
        {{"silence", "TOLVARAPP0001"}, 2, "", "MINUTES is 1 to 10080"},
        {{"silence", "TOLVARAPP0001", "5", "a", "b"}, 2, "", "MINUTES is 1 to 10080"},
        {{"silence", "TOLVARAPP0001", "5", "tab\tin reason"}, 1, "", ""},  // no engine: the reason may hold a TAB
        {{"ack", "TOLVARAPP0001", ""}, 2, "", "NAME may not be empty"},
        {{"ack", "TOLVARAPP0001", "a", "b"}, 2, "", "usage:"},
        {{"--help"}, 0, "\n  silence ID MINUTES [REASON]\n", ""},
        {{"--help"}, 0, "\n  ack ID [NAME]", ""},
        {{"note", "TOLVARAPP0001", "DB を再起動中"}, 1, "", "no engine listens for TOLVARAPP0001"},
        {{"note", "TOLVARAPP0001", ""}, 2, "", "TEXT may not be empty"},
        {{"note", "TOLVARAPP0001"}, 2, "", "usage:"},
        {{"note", "TOLVARAPP0001", "a", "b"}, 2, "", "usage:"},
        {{"--help"}, 0, "\n  note ID TEXT ", ""},
        {{"check", "TOLVARAPP0001"}, 2, "", "usage:"},
        {{"check", "APP1", "none"}, 2, "", "ID is an application's number or TOLVARAPPnnnn, not \"APP1\""},
        {{"check", "1", "tcp", "db", "http"}, 2, "", "the port is a whole number from 1 to 65535"},
        {{"--help"}, 0, "\n  check ID tcp HOST PORT [TIMES]\n", ""},
    };
    for (const auto& [args, status, out, err] : cases) {
        const auto result = notify(args);
        const std::string shown = args.empty() ? "(none)" : args[0] + " … " + args.back().substr(0, 20);
        EXPECT_EQ(result.exitStatus, status) << shown << "\n" << result.out << result.err;
        EXPECT_NE(result.out.find(out), std::string::npos) << shown << "\n" << result.out;
        EXPECT_NE(result.err.find(err), std::string::npos) << shown << "\n" << result.err;
        if (!*out) {
            EXPECT_EQ(result.out, "") << shown;
        }
        if (!*err && status != 1) {
            EXPECT_EQ(result.err, "") << shown;
        }
    }
}

TEST_F(NotifyTool, ErrorsShowOnlyTheStartOfAnOverlongArgument) {
    const std::string huge(10000, '7');
    for (const auto& args : std::vector<std::vector<std::string>>{{"send", huge, "a", "b", "c"},
                                                                  {"send", "X\n" + huge, "a", "b", "c"},
                                                                  {"send", "TOLVARAPP0001", "--code", huge, "a", "b", "c"}}) {
        const auto result = notify(args);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_LT(result.err.size(), 1000u) << result.err.substr(0, 1000);  // the message and the usage
        EXPECT_NE(result.err.find("777…"), std::string::npos) << result.err.substr(0, 500);
    }
}

// Out of file descriptors, a sender reaches only some listeners: the others
// missed the notice, and the sender must say so.
TEST_F(NotifyTool, ListenersASenderCannotReachAreReportedAsMissed) {
    const std::string id = "TOLVARAPP0005";
    std::vector<std::unique_ptr<tolvar::channel::Listener>> all;
    for (int i = 0; i < 40; ++i) all.push_back(std::make_unique<tolvar::channel::Listener>(id, dir.path()));
    const auto result = tolvar::testing::runTool(
        "/bin/sh", {"-c", "ulimit -n 20; exec \"$0\" \"$@\"", TOLVAR_NOTIFY_PROGRAM, "send", id, "a", "b", "c"});
    int reached = 0;
    for (auto& listener : all)
        if (listener->receiveFor(std::chrono::milliseconds(reached == 0 ? 2000 : 100))) ++reached;
    ASSERT_LT(reached, 40) << "the limit did not bite";
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_NE(result.err.find(std::to_string(40 - reached) + " listener(s) of " + id + " could not be reached"),
              std::string::npos)
        << result.err;
}

TEST_F(NotifyTool, ListenersPrintEachNoticeAsTheWindowShowsItUntilStopped) {
    ListenProcess first("TOLVARAPP0002", dir.file("first.txt"));
    ListenProcess second("TOLVARAPP0002", dir.file("second.txt"));
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return listeners("TOLVARAPP0002") == 2; }));

    EXPECT_EQ(notify({"send", "TOLVARAPP0002", "--code", "3", "a", "b", "c"}).exitStatus, 0);
    EXPECT_EQ(notify({"send", "TOLVARAPP0002", "", "", ""}).exitStatus, 0);
    EXPECT_EQ(notify({"alive", "TOLVARAPP0002", "0", "1000", "2000"}).exitStatus, 1);  // not a notice, and no engine
    EXPECT_EQ(notify({"send", "TOLVARAPP0002", "ｱﾌﾟﾘ", "停止しました", "x\ty"}).exitStatus, 0);
    EXPECT_EQ(notify({"send", "TOLVARAPP0003", "other", "id", ""}).exitStatus, 0);

    const std::string expected = "!a b c\n   \n ｱﾌﾟﾘ 停止しました x\ty\n";
    EXPECT_TRUE(tolvar::testing::waitFor([&] { return second.output() == expected; })) << second.output();
    EXPECT_EQ(first.stop(SIGTERM), 0);
    EXPECT_EQ(first.output(), expected);  // flushed line by line, nothing held back
    EXPECT_EQ(second.stop(SIGINT), 0);
    EXPECT_EQ(listeners("TOLVARAPP0002"), 0u) << "a stopped listener leaves no socket";
}

// A text cannot make `listen` print a line of its own (here: one that looks
// like a coded hang notice), nor drive the terminal.
TEST_F(NotifyTool, ListenPrintsEachNoticeOnOneLineWhateverItsTexts) {
    ListenProcess listen("TOLVARAPP0006", dir.file("out.txt"));
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return listeners("TOLVARAPP0006") == 1; }));
    EXPECT_EQ(notify({"send", "TOLVARAPP0006", "app\n!3 ﾊﾝｸﾞｱｯﾌﾟ", "\r\x1b[2K\x7f", "C:\\x\xc2\x85\xe2\x80\xa8\ty"}).exitStatus, 0);
    const std::string expected = " app\\n!3 ﾊﾝｸﾞｱｯﾌﾟ \\r\\x1b[2K\\x7f C:\\\\x\\u0085\\u2028\ty\n";
    EXPECT_TRUE(tolvar::testing::waitFor([&] { return listen.output() == expected; })) << listen.output();
}

// listen --json's lines, each read back as the flat object it must be.
std::vector<tolvar::FlatJsonObject> jsonLines(const std::string& output) {
    std::vector<tolvar::FlatJsonObject> objects;
    for (std::size_t at = 0, end; (end = output.find('\n', at)) != std::string::npos; at = end + 1) {
        auto object = tolvar::parseFlatJsonObject(std::string_view(output).substr(at, end - at));
        EXPECT_TRUE(object) << output.substr(at, end - at);
        if (object) objects.push_back(std::move(*object));
    }
    return objects;
}

// What a program reads of a notice: each field whole, a line break in a text
// kept inside its string; the application as the engine's status file names it.
TEST_F(NotifyTool, ListenJsonGivesEachNoticeAsAnObjectOnALineOfItsOwn) {
    tolvar::channel::EngineStatus engine;
    engine.machine = "web-01";
    engine.application = "受注システム";
    std::filesystem::create_directories(dir.path() / "engine");
    tolvar::testing::writeBytes((dir.path() / "engine" / "TOLVARAPP0006.json").string(),
                                tolvar::channel::engineStatusJson(engine, std::chrono::system_clock::now()));
    ListenProcess named(std::vector<std::string>{"--json", "TOLVARAPP0006"}, dir.file("named.txt"));
    ListenProcess unnamed(std::vector<std::string>{"--json", "TOLVARAPP0005"}, dir.file("unnamed.txt"));
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return listeners("TOLVARAPP0006") == 1 && listeners("TOLVARAPP0005") == 1; }));
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
    ASSERT_EQ(notify({"send", "TOLVARAPP0006", "--code", "3", "2026/12/14 00:10:00", "TOLVARAPP0006", "応答なし\n\"x\"\ty"}).exitStatus, 0);
    ASSERT_EQ(notify({"send", "TOLVARAPP0006", "", "", "応答が戻りました。"}).exitStatus, 0);
    ASSERT_EQ(notify({"send", "TOLVARAPP0005", "a", "b", "c"}).exitStatus, 0);
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return jsonLines(named.output()).size() == 2; })) << named.output();
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return jsonLines(unnamed.output()).size() == 1; })) << unnamed.output();
    const auto lines = jsonLines(named.output());

    const struct {
        std::map<std::string, std::string> strings;
        std::map<std::string, std::int64_t> numbers;
    } expected[] = {
        {{{"id", "TOLVARAPP0006"}, {"kind", "coded"}, {"text", "応答なし\n\"x\"\ty"}, {"machine", "web-01"},
          {"application", "受注システム"}, {"a", "2026/12/14 00:10:00"}, {"b", "TOLVARAPP0006"}},
         {{"code", 3}}},
        {{{"id", "TOLVARAPP0006"}, {"kind", "plain"}, {"text", "応答が戻りました。"}, {"machine", "web-01"},
          {"application", "受注システム"}, {"a", ""}, {"b", ""}},
         {}},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        auto strings = lines[i].strings;
        const auto time = tolvar::parseIsoTime(strings["time"]);
        ASSERT_TRUE(time) << strings["time"];
        EXPECT_GE(*time, before);
        strings.erase("time");
        EXPECT_EQ(strings, expected[i].strings) << i;
        EXPECT_EQ(lines[i].numbers, expected[i].numbers) << i << ": a plain notice's code is null";
    }
    // No engine here: the host's name, and no application.
    const auto other = jsonLines(unnamed.output()).at(0);
    EXPECT_FALSE(other.strings.contains("application"));
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(other.strings.at("machine"), host);
    EXPECT_EQ(other.strings.at("text"), "c");
    EXPECT_EQ(named.stop(SIGTERM), 0);
}

TEST_F(NotifyTool, TestActionReachesTheEngineAsTheTestPageSendsIt) {
    tolvar::channel::Listener engine("TOLVARAPP0004", dir.path(), {}, tolvar::channel::ListenerRole::Engine);
    for (int action = 1; action <= 3; ++action) {
        ASSERT_EQ(notify({"test", "TOLVARAPP0004", std::to_string(action)}).exitStatus, 0);
        EXPECT_EQ(engine.receiveFor(std::chrono::seconds(2)), tolvar::channel::testAction(action));
    }
}

// The engine journals who asked: the name given, else this account's.
TEST_F(NotifyTool, SilenceAndAcknowledgementReachTheEngineNamingWhoAsked) {
    tolvar::channel::Listener engine("TOLVARAPP0008", dir.path(), {}, tolvar::channel::ListenerRole::Engine);
    const std::string me = ::getpwuid(::geteuid())->pw_name;
    const struct {
        std::vector<std::string> args;
        tolvar::channel::Message expected;
    } cases[] = {
        {{"silence", "TOLVARAPP0008", "60", "Apache の更新"}, tolvar::channel::silence(60, me, "Apache の更新")},
        {{"silence", "TOLVARAPP0008", "10080"}, tolvar::channel::silence(10080, me, "")},
        {{"silence", "TOLVARAPP0008", "0"}, tolvar::channel::silence(0, me, "")},
        {{"ack", "TOLVARAPP0008", "山田"}, tolvar::channel::acknowledge("山田")},
        {{"ack", "TOLVARAPP0008"}, tolvar::channel::acknowledge(me)},
        // The application's number alone, as Pingra, tolvar-web token and the API take it.
        {{"silence", "8", "5"}, tolvar::channel::silence(5, me, "")},
        {{"ack", "8", "山田"}, tolvar::channel::acknowledge("山田")},
        {{"ack", "0008"}, tolvar::channel::acknowledge(me)},
        {{"note", "8", "DB を再起動中\tあと 5 分"}, tolvar::channel::note(me, "DB を再起動中\tあと 5 分")},
        {{"test", "8", "2"}, tolvar::channel::testAction(2)},
        {{"alive", "8", "1", "3000", "1000"}, tolvar::channel::alive(true, 3000, 1000)},
    };
    for (const auto& c : cases) {
        const auto result = notify(c.args);
        EXPECT_EQ(result.exitStatus, 0) << c.args[0] << " " << result.err;
        EXPECT_EQ(engine.receiveFor(std::chrono::seconds(2)), c.expected) << c.args[0] << " " << c.args.back();
    }
}

// The check goes into the console's settings file, where the engine reads it.
TEST_F(NotifyTool, CheckSetsTheApplicationsCheckInTheSettingsFile) {
    tolvar::testing::ScopedEnvironment environment;
    environment.set("TOLVAR_SETTINGS_DIR", dir.path().string());
    tolvar::writeAnsiText(dir.file("SYSTEM201"),
                          tolvar::monitor::testing::settingsXml(std::vector<tolvar::monitor::testing::AppSpec>(1)));
    auto result =
        notify({"check", "TOLVARAPP0001", "http", "https://shop.example.com/", "--keyword", "ご注文", "--interval", "30"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "");
    tolvar::xml::TarnXmlDoc document;
    document.ReadDoc(dir.file("SYSTEM201"), tolvar::xml::ByFile);
    const auto check = tolvar::settings::ReadCheck(
        tolvar::settings::findApplication(document.Root()->GetChildren("Applications"), 1));
    EXPECT_EQ(check.url, "https://shop.example.com/");
    EXPECT_EQ(check.keyword, "ご注文");
    EXPECT_EQ(check.intervalSeconds, 30);

    result = notify({"check", "1", "show"});
    EXPECT_EQ(result.out, "http https://shop.example.com/ --keyword 'ご注文' --timeout 10 --interval 30 --unstable 180\n");
    EXPECT_EQ(notify({"check", "1", "none"}).exitStatus, 0);
    EXPECT_EQ(notify({"check", "1", "show"}).out, "none\n");
    result = notify({"check", "2", "show"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("has no application TOLVARAPP0002"), std::string::npos) << result.err;
    result = notify({"check", "TOLVARAPP0001", "tcp", "db", "5432", "--timeout", "99"});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("the time-out (99 s) may not be longer than the interval (60 s)"), std::string::npos);
    EXPECT_EQ(notify({"check", "1", "show"}).out, "none\n");
    std::filesystem::remove(dir.file("SYSTEM201"));
    result = notify({"check", "1", "none"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("there is no settings file"), std::string::npos) << result.err;
}

// Two installations on one broker number their applications alike: without
// --machine every line says whose it is; with it, the lines stay as the
// local listen prints them.
TEST_F(NotifyTool, ListenThroughTheBrokerNamesTheMachineWhenItListensToEveryMachine) {
    if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "mosquitto is not installed";
    tolvar::testing::MqttBroker broker;
    ListenProcess every({"--broker", broker.url(), "TOLVARAPP0001"}, dir.file("every.txt"));
    ListenProcess alpha({"--broker", broker.url(), "--machine", "alpha", "TOLVARAPP0001"}, dir.file("alpha.txt"));
    const auto notice = [](const std::string& c) {
        return R"({"kind":"coded","code":3,"a":"2026/12/14 00:10:00","b":"TOLVARAPP0001","c":")" + c + R"("})";
    };
    // Subscribed once a notice gets through to both.
    ASSERT_TRUE(tolvar::testing::waitFor([&] {
        tolvar::testing::publish(broker.port(), "tolvar/alpha/TOLVARAPP0001/notice", R"({"kind":"plain","a":"","b":"","c":""})", false);
        return every.output() != "" && alpha.output() != "";
    }, std::chrono::seconds(20)));
    tolvar::testing::publish(broker.port(), "tolvar/alpha/TOLVARAPP0001/notice", notice("ﾊﾝｸﾞｱｯﾌﾟ"), false);
    tolvar::testing::publish(broker.port(), "tolvar/beta/TOLVARAPP0001/notice", notice("ﾊﾝｸﾞｱｯﾌﾟ"), false);
    tolvar::testing::publish(broker.port(), "tolvar/beta/TOLVARAPP0002/notice", notice("other application"), false);
    tolvar::testing::publish(broker.port(), "tolvar/b\\e]ta/TOLVARAPP0001/notice", notice("x"), false);

    // The lines after those of the notices that showed the subscription.
    const auto after = [](const std::string& output, const std::string& readyLine) {
        std::string kept;
        for (std::size_t at = 0, end; (end = output.find('\n', at)) != std::string::npos; at = end + 1)
            if (output.compare(at, end - at, readyLine) != 0) kept += output.substr(at, end + 1 - at);
        return kept;
    };
    const std::string expected = "[alpha] !2026/12/14 00:10:00 TOLVARAPP0001 ﾊﾝｸﾞｱｯﾌﾟ\n"
                                 "[beta] !2026/12/14 00:10:00 TOLVARAPP0001 ﾊﾝｸﾞｱｯﾌﾟ\n"
                                 "[b\\\\e]ta] !2026/12/14 00:10:00 TOLVARAPP0001 x\n";
    EXPECT_TRUE(tolvar::testing::waitFor([&] { return after(every.output(), "[alpha]    ") == expected; }, std::chrono::seconds(20)))
        << every.output();
    EXPECT_TRUE(tolvar::testing::waitFor([&] {
        return after(alpha.output(), "   ") == "!2026/12/14 00:10:00 TOLVARAPP0001 ﾊﾝｸﾞｱｯﾌﾟ\n";
    }, std::chrono::seconds(20))) << alpha.output();
    EXPECT_EQ(every.stop(SIGTERM), 0);
    EXPECT_EQ(alpha.stop(SIGTERM), 0);
}

// Through the broker: the machine from the topic, the application from the
// engine's retained state on that machine, none where no state was seen.
TEST_F(NotifyTool, ListenJsonThroughTheBrokerNamesMachineAndApplication) {
    if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "mosquitto is not installed";
    tolvar::testing::MqttBroker broker;
    tolvar::channel::EngineStatus engine;
    engine.application = "受注";
    tolvar::testing::publish(broker.port(), "tolvar/alpha/TOLVARAPP0001/state",
                             tolvar::channel::engineStatusJson(engine, std::chrono::system_clock::now()), true);
    ListenProcess every({"--json", "--broker", broker.url(), "TOLVARAPP0001"}, dir.file("every.txt"));
    const auto notice = [](const std::string& c) {
        return R"({"kind":"coded","code":3,"a":"2026/12/14 00:10:00","b":"TOLVARAPP0001","c":")" + c + R"("})";
    };
    ASSERT_TRUE(tolvar::testing::waitFor([&] {
        tolvar::testing::publish(broker.port(), "tolvar/alpha/TOLVARAPP0001/notice", R"({"kind":"plain","a":"","b":"","c":"ready"})", false);
        return every.output() != "";
    }, std::chrono::seconds(20)));
    tolvar::testing::publish(broker.port(), "tolvar/alpha/TOLVARAPP0001/notice", notice("ﾊﾝｸﾞｱｯﾌﾟ"), false);
    tolvar::testing::publish(broker.port(), "tolvar/beta/TOLVARAPP0001/notice", notice("ﾊﾝｸﾞｱｯﾌﾟ"), false);
    tolvar::testing::publish(broker.port(), "tolvar/alpha/TOLVARAPP0001/alive", "A1\t1500\t0", false);
    std::vector<tolvar::FlatJsonObject> lines;
    ASSERT_TRUE(tolvar::testing::waitFor([&] {
        lines.clear();
        for (auto& line : jsonLines(every.output()))
            if (line.strings["text"] != "ready") lines.push_back(std::move(line));
        return lines.size() >= 2;
    }, std::chrono::seconds(20))) << every.output();
    ASSERT_EQ(lines.size(), 2u) << every.output();
    EXPECT_EQ(lines[0].strings["machine"], "alpha");
    EXPECT_EQ(lines[0].strings["application"], "受注");
    EXPECT_EQ(lines[0].numbers["code"], 3);
    EXPECT_EQ(lines[1].strings["machine"], "beta");
    EXPECT_FALSE(lines[1].strings.contains("application"));
    EXPECT_EQ(lines[1].strings["text"], "ﾊﾝｸﾞｱｯﾌﾟ");
    EXPECT_EQ(every.stop(SIGTERM), 0);
}

// A heartbeat that no engine takes watches nothing: the application must learn of it.
TEST_F(NotifyTool, HeartbeatsAndTestActionsFailWhenNoEngineListens) {
    tolvar::channel::Listener window("TOLVARAPP0007", dir.path());
    for (const auto& args : std::vector<std::vector<std::string>>{{"alive", "TOLVARAPP0007", "1", "1000", "2000"},
                                                                  {"test", "TOLVARAPP0007", "1"}}) {
        const auto result = notify(args);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "tolvar-notify: no engine listens for TOLVARAPP0007\n");
    }
    EXPECT_FALSE(window.receiveFor(std::chrono::milliseconds(200))) << "the engine's messages reach no window";
    tolvar::channel::Listener engine("TOLVARAPP0007", dir.path(), {}, tolvar::channel::ListenerRole::Engine);
    EXPECT_EQ(notify({"alive", "TOLVARAPP0007", "1", "1000", "2000"}).exitStatus, 0);
    EXPECT_EQ(engine.receiveFor(std::chrono::seconds(2)), tolvar::channel::alive(true, 1000, 2000));
}

// Read as the mail tools read theirs: the first line, and no more than a password's bound of it.
TEST_F(NotifyTool, APasswordFileIsReadUpToItsBound) {
    const std::string passFile = dir.file("pass");
    tolvar::testing::writeBytes(passFile, std::string(100000, 'p'));
    const auto result = notify({"alive", "--broker", "mqtt://127.0.0.1:1", "--user", "u", "--pass-file", passFile,
                                "--machine", "web-01", "TOLVARAPP0001", "0", "1500", "0"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "tolvar-notify: the first line of the password file " + passFile + " is longer than 4096 bytes\n");
}

// A broker with TLS and a login, its certificate signed by nobody the system trusts.
TEST_F(NotifyTool, HeartbeatsThroughATlsBrokerVerifyItAgainstTheCaFile) {
    if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "mosquitto is not installed";
    tolvar::testing::MqttBroker broker("web01", "secret", true);
    const std::string tls = "mqtts://web01:secret@127.0.0.1:" + std::to_string(broker.port());
    const auto alive = [&](const std::string& url, std::vector<std::string> caFile) {
        std::vector<std::string> args{"alive", "--broker", url};
        args.insert(args.end(), caFile.begin(), caFile.end());
        args.insert(args.end(), {"--machine", "web-01", "TOLVARAPP0001", "0", "1500", "0"});
        return notify(args);
    };
    const struct {
        std::string url;
        std::vector<std::string> caFile;
        int status;
        std::string err;  // a part of standard error
    } cases[] = {
        {tls, {"--ca-file", broker.certificateFile()}, 0, ""},
        {"mqtts://web01:wrong@127.0.0.1:" + std::to_string(broker.port()), {"--ca-file", broker.certificateFile()}, 1,
         "refused the login: Connection Refused: not authorised"},
        {tls, {"--ca-file", dir.file("missing.pem")}, 1, "cannot read the CA file " + dir.file("missing.pem")},
        {"mqtt://web01:secret@127.0.0.1:" + std::to_string(broker.port()), {"--ca-file", broker.certificateFile()}, 2,
         "--ca-file is for mqtts://"},
        // The system's certificates know nothing of this broker.
        {tls, {}, 1, "certificate verify failed"},
    };
    for (const auto& c : cases) {
        const auto result = alive(c.url, c.caFile);
        EXPECT_EQ(result.exitStatus, c.status) << c.url << " " << result.err;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
        if (c.status == 0) {
            EXPECT_EQ(result.err, "");
        }
    }
}

}  // namespace
