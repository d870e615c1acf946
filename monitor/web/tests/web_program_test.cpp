// tolvar-web as the program it is, beside a real engine in a temporary
// installation, asked with the real curl: pushed heartbeats keep the
// application alive, a wrong token does not, the metrics and the status
// events follow the hang, and the token command is stable.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "channel/engine_status.h"
#include "settings/push_tokens.h"
#include "settings/registry_names.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/loopback.h"
#include "tests/support/spawned_process.h"
#include "tests/support/tool_run.h"

namespace tolvar::web {
namespace {

using namespace std::chrono_literals;
using channel::EngineRunState;
using tolvar::testing::runTool;
using tolvar::testing::waitFor;

// Notify id of the one application the fixture writes. The token command takes it or the number 1
// for the same application, and metrics labels, engine status and notices are all matched against
// it.
constexpr const char* kId = "TOLVARAPP0001";
// Unstable time sent with each push in the first test. Pushes come 150 ms apart plus curl's own
// time, which keeps them inside it, and the push loop runs for three of these, 2400 ms.
constexpr int kUnstableMs = 800;

// What get() makes of curl's output: the HTTP status and the body before it, or status 0 and an
// empty body when the output holds no newline.
struct Answer {
    int status = 0;
    std::string body;
};

// One temporary installation per test, with its engine already watching the application when the
// test body starts.
class WebProgramTest : public ::testing::Test, public monitor::testing::Installation {
protected:
    // Order matters here. The settings directory is exported before any program runs so every
    // child inherits it, and the settings are written before pingra runs. The engine's start line
    // must appear in the journal within 10 s, or the journal is printed. The last step opens and
    // at once closes a loopback socket, only for the port number it leaves in port.
    WebProgramTest() {
        // The console's settings beside Pingra, where tolvar-web looks too.
        ::setenv("TOLVAR_SETTINGS_DIR", (dir.path() / "app").c_str(), 1);
        // The only application written, with its log folder set to the installation's.
        monitor::testing::AppSpec app;
        app.logFolder = logFolder();
        writeSettings({app});
        EXPECT_EQ(pingraRun({"-i", "1"}).exitStatus, 0);
        manager.start(kId);
        EXPECT_TRUE(waitFor([&] { return journalHas("監視ｻｰﾋﾞｽを開始しました"); }, 10s)) << journal();
        ::close(tolvar::testing::openLoopbackSocket(false, port));
    }
    // Stops every service the manager lists. A ServiceError from one stop is swallowed, so the
    // rest are still stopped and nothing is thrown out of the destructor. The settings variable is
    // then cleared so it does not reach later tests in the same process.
    ~WebProgramTest() override {
        for (const std::string& name : manager.list()) {
            try {
                manager.stop(name);
            } catch (const services::ServiceError&) {
            }
        }
        ::unsetenv("TOLVAR_SETTINGS_DIR");
    }

    // Always plain HTTP on the loopback address and the port the constructor found.
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    // curl's write-out appends a newline and the status code after the body, so the last newline
    // splits them: output "ok\n\n200" gives status 200 and body "ok\n". Extra options go before
    // the URL, and each call may take up to 10 s.
    Answer get(const std::string& path, const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"-s", "-w", "\n%{http_code}"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(url(path));
        const auto result = runTool("curl", args, 10s);
        const auto last = result.out.rfind('\n');
        if (last == std::string::npos) return {};
        return {std::atoi(result.out.c_str() + last + 1), result.out.substr(0, last)};
    }
    // Push query with action 0, unstable kUnstableMs and reboot 0. The token is part of the path,
    // so a wrong one changes the path itself.
    std::string pushPath(const std::string& token) const {
        return "/push/" + token + "?action=0&unstable=" + std::to_string(kUnstableMs) + "&reboot=0";
    }
    // Empty when the engine status for the application cannot be read. Callers compare the
    // optional directly, so an unreadable status counts as neither watching nor hung.
    std::optional<EngineRunState> engineState() const {
        const auto status = channel::readEngineStatus(runtime(), kId);
        return status ? std::optional(status->state) : std::nullopt;
    }
    // Returns, as text, the sample value of the first line of the family labelled with this
    // application: for tolvar_hangs_total{id="TOLVARAPP0001",name="受注"} 1 it returns "1". It is
    // empty when no such line exists. On a last line with no newline, the npos arithmetic wraps
    // and substr takes the rest.
    std::string metricsLine(const std::string& family) {
        const std::string text = get("/metrics").body;
        const std::string start = family + "{id=\"" + kId + "\",name=\"受注\"} ";
        const auto at = text.find(start);
        return at == std::string::npos ? "" : text.substr(at + start.size(), text.find('\n', at) - at - start.size());
    }
    // Token command output as printed, trailing newline included; callers cut it to
    // kPushTokenLength.
    std::string token() { return runTool(TOLVAR_WEB_PROGRAM, {"token", "1"}).out; }

    // Loopback port the constructor learned; every program started here listens on it.
    int port = 0;
};

// The token plus one newline is the whole standard output, and the numeric id and the notify id
// give the same token. An id shaped like kId but absent from the settings exits 1 and is named on
// standard error, while x1 exits 2.
TEST_F(WebProgramTest, TheTokenCommandPrintsOneTokenPerApplicationAndRefusesAnUnknownOne) {
    const auto first = runTool(TOLVAR_WEB_PROGRAM, {"token", "1"});
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(first.out.size(), settings::kPushTokenLength + 1) << first.out;
    EXPECT_EQ(runTool(TOLVAR_WEB_PROGRAM, {"token", kId}).out, first.out);

    const auto unknown = runTool(TOLVAR_WEB_PROGRAM, {"token", "TOLVARAPP0009"});
    EXPECT_EQ(unknown.exitStatus, 1);
    EXPECT_NE(unknown.err.find("TOLVARAPP0009"), std::string::npos) << unknown.err;
    EXPECT_EQ(runTool(TOLVAR_WEB_PROGRAM, {"token", "x1"}).exitStatus, 2);
}

// An account that may not read the settings is told so, not that they are
// missing. Root reads everything: it asks as nobody.
TEST_F(WebProgramTest, TheTokenCommandSaysTheSettingsCannotBeRead) {
    // The settings file loses every permission bit. Root would read it anyway, so as root the
    // program runs through setpriv as uid and gid 65534 with no extra groups.
    std::filesystem::permissions(settingsFile(), std::filesystem::perms::none);
    const bool root = ::geteuid() == 0;
    if (root && !resolveProgram("setpriv")) GTEST_SKIP() << "setpriv is not installed";
    const auto stranger =
        root ? runTool("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", TOLVAR_WEB_PROGRAM, "token", "1"})
             : runTool(TOLVAR_WEB_PROGRAM, {"token", "1"});
    // Owner read and write are restored before any check runs, so the file is readable again
    // whatever the checks find.
    std::filesystem::permissions(settingsFile(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(stranger.exitStatus, 1) << stranger.err;
    // The error must carry the system's permission message and not the missing-file text.
    EXPECT_NE(stranger.err.find("Permission denied"), std::string::npos) << stranger.err;
    EXPECT_EQ(stranger.err.find("is not exist"), std::string::npos) << stranger.err;
}

TEST_F(WebProgramTest, PushesKeepTheApplicationAliveAWrongTokenDoesNotAndTheHangReachesMetricsAndEvents) {
    // Token without its newline.
    const std::string secret = token().substr(0, settings::kPushTokenLength);
    // The web program listens on the fixture's port, given by --listen, and its output goes to
    // web.out.
    tolvar::testing::SpawnedProcess web({TOLVAR_WEB_PROGRAM, "--listen", "127.0.0.1:" + std::to_string(port)},
                                        dir.file("web.out"));
    // Pushes start only once the port accepts connections, within 10 s.
    ASSERT_TRUE(waitFor([&] { return tolvar::testing::loopbackPortAccepts(port); }, 10s));

    // Heartbeats pushed for three unstable times, by GET and by POST.
    const auto pushing = std::chrono::steady_clock::now();
    int pushes = 0;
    // Runs for 2400 ms. Odd-numbered pushes go as POST and even ones as plain GET; any status but
    // 200 ends the test at once.
    while (std::chrono::steady_clock::now() - pushing < std::chrono::milliseconds(3 * kUnstableMs)) {
        const auto answer = get(pushPath(secret), pushes % 2 ? std::vector<std::string>{"-X", "POST"}
                                                             : std::vector<std::string>{});
        ASSERT_EQ(answer.status, 200) << answer.body;
        ++pushes;
        std::this_thread::sleep_for(150ms);
    }
    // Still watching after the loop, as heartbeats kept arriving every 150 ms plus curl's time.
    EXPECT_EQ(engineState(), EngineRunState::Watching);
    // The up gauge is polled for up to 3 s, with the whole metrics text printed on failure. No
    // hang has been counted yet, and a last-heartbeat sample exists.
    EXPECT_TRUE(waitFor([&] { return metricsLine("tolvar_application_up") == "1"; }, 3s)) << get("/metrics").body;
    EXPECT_EQ(metricsLine("tolvar_hangs_total"), "0");
    EXPECT_NE(metricsLine("tolvar_last_heartbeat_timestamp_seconds"), "");

    // A status stream, then only wrong tokens: the application hangs.
    tolvar::testing::SpawnedProcess events({"/usr/bin/curl", "-sN", url("/events")}, dir.file("events.out"));
    ASSERT_TRUE(waitFor([&] { return tolvar::testing::readBytes(dir.file("events.out")).find("\"state\":\"watching\"") !=
                                     std::string::npos; }));
    // Same length as the token, differing only in its first character: a leading A becomes B and
    // anything else becomes A, so the two never match.
    std::string wrong = secret;
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    // The body of a path nothing serves, for comparing with what a wrong token gets.
    const Answer unknownPath = get("/no/such/page");
    int rejected = 0;
    // Sends wrong tokens until the engine leaves watching, at most 100 of them, at least 100 ms
    // apart. rejected counts them for the metric checked later, which must not count the
    // unknown-path request above.
    while (engineState() == EngineRunState::Watching && rejected < 100) {
        const auto answer = get(pushPath(wrong));
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.body, unknownPath.body) << "a wrong token reads as an unknown path";
        ++rejected;
        std::this_thread::sleep_for(100ms);
    }
    // The loop may also end on the 100 bound, so the hung state is asserted here, with the journal
    // printed if it is absent.
    ASSERT_EQ(engineState(), EngineRunState::Hung) << journal();
    // Once the engine status reads hung, the hung state must reach the event stream within 2 s.
    const auto hung = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor([&] { return tolvar::testing::readBytes(dir.file("events.out")).find("\"state\":\"hung\"") !=
                                     std::string::npos; }, 2s))
        << tolvar::testing::readBytes(dir.file("events.out"));
    EXPECT_LT(std::chrono::steady_clock::now() - hung, 2s);

    // After the one hang, the gauge reads 0 and the hang counter 1. The unlabelled rejected
    // counter must equal exactly the number of wrong pushes.
    EXPECT_EQ(metricsLine("tolvar_application_up"), "0");
    EXPECT_EQ(metricsLine("tolvar_hangs_total"), "1");
    EXPECT_NE(get("/metrics").body.find("tolvar_web_push_rejected_total " + std::to_string(rejected) + "\n"),
              std::string::npos);
    // The anonymous page shows the state cell with the hung text. The journal's start line stays
    // out of both the page and the event stream.
    const Answer page = get("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<td class=\"state\">応答なし</td>"), std::string::npos) << page.body;
    EXPECT_EQ(page.body.find("監視ｻｰﾋﾞｽを開始しました"), std::string::npos) << "no journal line for whoever asks";
    EXPECT_EQ(tolvar::testing::readBytes(dir.file("events.out")).find("監視ｻｰﾋﾞｽを開始しました"), std::string::npos);

    // Bad values with the right token: a clear 400, and no heartbeat.
    const Answer bad = get("/push/" + secret + "?action=1&unstable=soon&reboot=0");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, "unstable must be milliseconds, 0 to 4294967295\n");
    EXPECT_EQ(engineState(), EngineRunState::Hung);
}

// As a job pushes that only knows its URL: the values stored for the
// application keep it watched, and a failure it reports is a hang at once.
TEST_F(WebProgramTest, APushWithoutValuesTakesTheStoredOnesAndAFailureIsAHangAtOnce) {
    // Stored unstable times are minutes from 1 to 10080, seven days. 0 is refused with exit 2.
    const auto refused = runTool(TOLVAR_WEB_PROGRAM, {"token", "1", "--unstable", "0"});
    EXPECT_EQ(refused.exitStatus, 2) << refused.err;
    EXPECT_NE(refused.err.find("--unstable takes minutes (1 to 10080)"), std::string::npos) << refused.err;

    // Before anything is stored, the token command says on standard error that no values are
    // stored.
    const auto before = runTool(TOLVAR_WEB_PROGRAM, {"token", "1"});
    EXPECT_NE(before.err.find("none stored"), std::string::npos) << before.err;
    // WebListen sets the port for the URLs the token command prints and for the web program
    // started later with no options.
    setRegistry("WebListen", "127.0.0.1:" + std::to_string(port));
    // Storing values by notify id must leave the token as it was.
    const auto stored = runTool(TOLVAR_WEB_PROGRAM, {"token", "TOLVARAPP0001", "--unstable", "3", "--action", "0"});
    ASSERT_EQ(stored.exitStatus, 0) << stored.err;
    EXPECT_EQ(stored.out, before.out) << "the token alone on standard output, as scripts read it";
    const std::string secret = stored.out.substr(0, settings::kPushTokenLength);
    // Standard error gives the push URL and the failure URL, which is the push URL plus /fail.
    EXPECT_NE(stored.err.find("push:    " + url("/push/" + secret) + "\nfailure: " + url("/push/" + secret + "/fail")),
              std::string::npos)
        << stored.err;
    // 3 minutes are echoed as 180000 ms, and restart is 0 as no value was given.
    EXPECT_NE(stored.err.find("unstable 3 min (180000 ms), restart 0 min (0 ms), action 0 (notify only)"),
              std::string::npos)
        << stored.err;

    // With no option, the program listens where WebListen says.
    tolvar::testing::SpawnedProcess web({TOLVAR_WEB_PROGRAM}, dir.file("web.out"));
    ASSERT_TRUE(waitFor([&] { return tolvar::testing::loopbackPortAccepts(port); }, 10s));
    // A push with no query takes the stored values and must bring the engine to watching within 10
    // s.
    const Answer alive = get("/push/" + secret);
    EXPECT_EQ(alive.status, 200) << alive.body;
    EXPECT_TRUE(waitFor([&] { return engineState() == EngineRunState::Watching; }, 10s)) << journal();

    // The listener is opened before the failure push, so the time measured runs from the push to
    // the notice's arrival.
    channel::Listener notices(kId, runtime());
    // What curl itself costs here, started through a shell: a request that does nothing.
    const auto plainAsked = std::chrono::steady_clock::now();
    get("/no/such/page");
    const auto plain = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - plainAsked);
    const auto asked = std::chrono::steady_clock::now();
    // The failure URL answers 200 to POST.
    const Answer failed = get("/push/" + secret + "/fail", {"-X", "POST"});
    EXPECT_EQ(failed.status, 200) << failed.body;
    std::optional<channel::Message> notice;
    // Messages of other kinds are skipped until a coded notice comes. Each wait lasts up to 10 s,
    // and one that times out leaves notice empty and ends the loop.
    while (!notice || notice->kind != channel::MessageKind::CodedNotice) {
        notice = notices.receiveFor(10s);
        if (!notice) break;
    }
    // Includes curl's start-up, which the 404 timing above shows in the printed line for
    // comparison.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    ASSERT_TRUE(notice) << journal();
    std::cout << "[ measured ] the hang notice " << took.count() << " ms after curl was started for the failure; curl for a 404 took "
              << plain.count() << " ms\n";
    // The notice names the application in its b field.
    EXPECT_EQ(notice->b, kId);
    EXPECT_TRUE(waitFor([&] { return engineState() == EngineRunState::Hung; }, 10s)) << journal();
    // Far under the stored 180000 ms unstable time.
    EXPECT_LT(took, 3s) << "handled as a hang that has just come due, not after the unstable time";
}

// Where to listen and the certificate come from the registry when no option
// names them; the page is then served over HTTPS.
TEST_F(WebProgramTest, ServesHttpsWithTheCertificateTheRegistryNames) {
    const std::string key = dir.file("key.pem"), certificate = dir.file("cert.pem");
    const auto made = runProcess({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                  "-nodes", "-keyout", key, "-out", certificate, "-days", "1", "-subj", "/CN=127.0.0.1",
                                  "-addext", "subjectAltName=IP:127.0.0.1"},
                                 30s);
    if (!made.succeeded()) GTEST_SKIP() << "openssl cannot make a certificate: " << made.output;
    // The listen address and both TLS files come from the registry alone, as the program is
    // started with no options.
    setRegistry("WebListen", "127.0.0.1:" + std::to_string(port));
    setRegistry("WebTlsCert", certificate);
    setRegistry("WebTlsKey", key);
    tolvar::testing::SpawnedProcess web({TOLVAR_WEB_PROGRAM}, dir.file("web.out"));
    ASSERT_TRUE(waitFor([&] { return tolvar::testing::loopbackPortAccepts(port); }, 10s));

    // --cacert trusts only the test certificate, so curl succeeds only if that certificate is the
    // one served.
    const auto https = runTool("curl", {"-s", "--cacert", certificate, "https://127.0.0.1:" + std::to_string(port) + "/metrics"});
    EXPECT_EQ(https.exitStatus, 0) << https.err;
    EXPECT_NE(https.out.find("tolvar_application_up{id=\"TOLVARAPP0001\""), std::string::npos) << https.out;
    // A plain HTTP request to the same port must fail in curl itself.
    EXPECT_NE(runTool("curl", {"-s", url("/metrics")}).exitStatus, 0) << "no plain HTTP on the TLS port";
}

// A certificate named for TLS that reads as nothing used to start plain
// HTTP: now the program ends and says which file.
TEST_F(WebProgramTest, ACertificateThatReadsAsNothingEndsTheStartInsteadOfServingPlainHttp) {
    // A directory and an empty file are each given as both certificate and key. Each start must
    // end with exit 1 and the file's name on standard error, within the 20 s runTool allows.
    std::filesystem::create_directories(dir.file("folder.pem"));
    tolvar::testing::writeBytes(dir.file("empty.pem"), "");
    for (const std::string& certificate : {dir.file("folder.pem"), dir.file("empty.pem")}) {
        const auto started = runTool(TOLVAR_WEB_PROGRAM, {"--listen", "127.0.0.1:" + std::to_string(port), "--tls-cert",
                                                          certificate, "--tls-key", certificate},
                                     20s);
        EXPECT_EQ(started.exitStatus, 1) << started.err;
        EXPECT_NE(started.err.find(certificate), std::string::npos) << started.err;
    }
}

// A key that is a FIFO used to hold the start for ever; a key of another
// certificate or one under a passphrase was told as an address in use. Each
// now ends the start at once with its own words.
TEST_F(WebProgramTest, ATlsKeyThatCannotServeEndsTheStartWithItsReason) {
    // Two unrelated key and certificate pairs, so the second key does not belong to the first
    // certificate. No subjectAltName is needed, as no client connects.
    const std::string key = dir.file("key.pem"), certificate = dir.file("cert.pem");
    const std::string otherKey = dir.file("other-key.pem"), otherCertificate = dir.file("other-cert.pem");
    for (const auto& [keyFile, certificateFile] : {std::pair{key, certificate}, std::pair{otherKey, otherCertificate}}) {
        const auto made = runProcess({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                      "-nodes", "-keyout", keyFile, "-out", certificateFile, "-days", "1", "-subj",
                                      "/CN=127.0.0.1"},
                                     30s);
        if (!made.succeeded()) GTEST_SKIP() << "openssl cannot make a certificate: " << made.output;
    }
    // The first key again, under an AES-256 passphrase.
    const auto encrypted = runProcess(
        {"openssl", "pkey", "-in", key, "-aes256", "-passout", "pass:secret", "-out", dir.file("encrypted.pem")}, 30s);
    ASSERT_TRUE(encrypted.succeeded()) << encrypted.output;
    // Opening a FIFO for reading blocks until a writer appears; the 20 s bound covers that case.
    ASSERT_EQ(::mkfifo(dir.file("fifo.pem").c_str(), 0600), 0);

    // Each key file with the words its error must hold; all are tried against the first
    // certificate.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {dir.file("fifo.pem"), "not a regular file"},
        {otherKey, "the TLS key does not belong to the certificate"},
        {dir.file("encrypted.pem"), "the TLS key is encrypted"},
    };
    for (const auto& [keyFile, says] : cases) {
        const auto started = runTool(TOLVAR_WEB_PROGRAM, {"--listen", "127.0.0.1:" + std::to_string(port), "--tls-cert",
                                                          certificate, "--tls-key", keyFile},
                                     20s);
        // Every case exits 1, gives its reason and names the key file.
        EXPECT_EQ(started.exitStatus, 1) << keyFile << ": " << started.err;
        EXPECT_NE(started.err.find(says), std::string::npos) << started.err;
        EXPECT_NE(started.err.find(keyFile), std::string::npos) << started.err;
    }
}

// The web configuration the registry names: TLS with its files beside it,
// and users. Whoever reaches the port sees states; a user sees the journal
// too; a wrong password and a name nobody has are refused alike, and
// Prometheus' own checker reads the metrics over TLS.
TEST_F(WebProgramTest, ServesTheWebConfigurationsTlsAndUsers) {
    // The certificate and key sit in web/ beside web.yml, which names them by bare file names.
    std::filesystem::create_directories(dir.file("web"));
    const std::string key = dir.file("web/key.pem"), certificate = dir.file("web/cert.pem");
    const auto made = runProcess({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                  "-nodes", "-keyout", key, "-out", certificate, "-days", "1", "-subj", "/CN=127.0.0.1",
                                  "-addext", "subjectAltName=IP:127.0.0.1"},
                                 30s);
    if (!made.succeeded()) GTEST_SKIP() << "openssl cannot make a certificate: " << made.output;
    // "right horse" at cost 10, as htpasswd -B makes it.
    tolvar::testing::writeBytes(dir.file("web/web.yml"),
                                "tls_server_config:\n  cert_file: cert.pem\n  key_file: key.pem\n"
                                "basic_auth_users:\n  alice: $2y$10$4X8nh.cufQmbtJTLfPxvxOktXQ8g2znU/kmMITTOyb7fmUSnn/oJa\n");
    // The registry names the configuration file; only the listen address is given as an option.
    setRegistry(tolvar::settings::kWebConfigValue, dir.file("web/web.yml"));
    tolvar::testing::SpawnedProcess web({TOLVAR_WEB_PROGRAM, "--listen", "127.0.0.1:" + std::to_string(port)},
                                        dir.file("web.out"));
    ASSERT_TRUE(waitFor([&] { return tolvar::testing::loopbackPortAccepts(port); }, 10s))
        << tolvar::testing::readBytes(dir.file("web.out"));
    const std::string base = "https://127.0.0.1:" + std::to_string(port);
    // Same splitting as get(), over HTTPS, trusting the test certificate, with 20 s per call.
    auto https = [&](const std::string& path, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"-s", "--cacert", certificate, "-w", "\n%{http_code}"};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(base + path);
        const auto result = runTool("curl", args, 20s);
        const auto last = result.out.rfind('\n');
        return last == std::string::npos ? Answer{} : Answer{std::atoi(result.out.c_str() + last + 1), result.out.substr(0, last)};
    };
    // The engine's start line, which the checks below expect only on the page of a user who logs
    // in.
    const std::string line = "監視ｻｰﾋﾞｽを開始しました";

    // Without credentials, the page shows states, no journal line and a link to login.
    const Answer anonymous = https("/");
    EXPECT_EQ(anonymous.status, 200) << anonymous.body;
    EXPECT_NE(anonymous.body.find("<td class=\"state\">"), std::string::npos) << anonymous.body;
    EXPECT_EQ(anonymous.body.find(line), std::string::npos) << anonymous.body;
    EXPECT_NE(anonymous.body.find("href=\"login\""), std::string::npos);
    // With the configured user's password, the journal line appears.
    const Answer user = https("/", {"-u", "alice:right horse"});
    EXPECT_EQ(user.status, 200);
    EXPECT_NE(user.body.find(line), std::string::npos) << user.body;
    // A wrong password and a name with no account both get 401.
    for (const char* refused : {"alice:wrong horse", "mallory:right horse"})
        EXPECT_EQ(https("/", {"-u", refused}).status, 401) << refused;

    // The application list answers anyone, with id 1 mapped to the notify id. Incidents need a
    // user and answer 401 without one.
    const Answer api = https("/api/applications");
    EXPECT_EQ(api.status, 200);
    EXPECT_NE(api.body.find("{\"applications\":[{\"id\":1,\"notify_id\":\"TOLVARAPP0001\""), std::string::npos) << api.body;
    EXPECT_EQ(https("/api/applications/1/incidents").status, 401);
    const Answer incidents = https("/api/applications/1/incidents", {"-u", "alice:right horse"});
    EXPECT_EQ(incidents.status, 200) << incidents.body;
    EXPECT_NE(incidents.body.find("\"incidents\":["), std::string::npos) << incidents.body;

    // Metrics are served over TLS. promtool checks them only when installed, reading the saved
    // body through a shell redirect with the path in single quotes.
    const Answer metrics = https("/metrics");
    ASSERT_EQ(metrics.status, 200);
    if (const auto promtool = resolveProgram("promtool")) {
        tolvar::testing::writeBytes(dir.file("metrics.txt"), metrics.body);
        const auto checked = runProcess({"/bin/sh", "-c", *promtool + " check metrics < '" + dir.file("metrics.txt") + "'"}, 60s);
        EXPECT_TRUE(checked.succeeded()) << checked.output;
    }

    // The time of a 401, as curl measures the exchange alone: a name nobody
    // has costs the bcrypt of a wrong password. Printed for the record; the
    // bound only catches a check that skips the hash.
    std::vector<double> wrong, unknown;
    // Seven rounds alternate a wrong password and an unknown name. curl drops the body and prints
    // the code and the total time in seconds, so "401 0.123" becomes 123 ms.
    for (int round = 0; round < 7; ++round) {
        for (auto* times : {&wrong, &unknown}) {
            const auto timed = runTool("curl", {"-s", "-o", "/dev/null", "--cacert", certificate, "-w", "%{http_code} %{time_total}", "-u",
                                                times == &wrong ? "alice:wrong horse" : "mallory:wrong horse", base + "/"}, 20s);
            ASSERT_TRUE(timed.out.starts_with("401 ")) << timed.out;
            times->push_back(std::atof(timed.out.c_str() + 4) * 1000);
        }
    }
    // After sorting, element 3 of the 7 is the median.
    std::sort(wrong.begin(), wrong.end());
    std::sort(unknown.begin(), unknown.end());
    std::cout << "401 over TLS, bcrypt cost 10, median of 7: wrong password " << wrong[3] << " ms, unknown user "
              << unknown[3] << " ms\n";
    // Neither median may be more than three times the other.
    EXPECT_GT(unknown[3], wrong[3] / 3);
    EXPECT_GT(wrong[3], unknown[3] / 3);
}

// The shipped unit, pointed at the program built here, passes systemd's own check.
TEST(WebUnitTest, TheUnitVerifies) {
    // Skipped where systemd-analyze is absent.
    const auto analyze = resolveProgram("systemd-analyze");
    if (!analyze) GTEST_SKIP() << "systemd-analyze is not installed";
    std::string unit = tolvar::testing::readBytes(TOLVAR_WEB_UNIT);
    const std::string placeholder = "@TOLVAR_WEB@";
    // Only the first placeholder is replaced, with the path of the program built here.
    unit.replace(unit.find(placeholder), placeholder.size(), TOLVAR_WEB_PROGRAM);
    // The unit must run as user tolvar, set on a line of its own.
    EXPECT_NE(unit.find("\nUser=tolvar\n"), std::string::npos);
    tolvar::testing::TempDir dir;
    // Written under the unit's own name in a fresh temporary directory.
    tolvar::testing::writeBytes(dir.file("tolvar-web.service"), unit);
    // Verification skips man page checks, and any output at all, warnings included, fails the
    // test.
    const auto verify = runProcess({*analyze, "verify", "--man=no", dir.file("tolvar-web.service")}, 60s);
    EXPECT_TRUE(verify.succeeded()) << verify.output;
    EXPECT_EQ(verify.output, "");
}

}  // namespace
}  // namespace tolvar::web
