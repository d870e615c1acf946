// Alerts through a real Alertmanager (Debian's prometheus-alertmanager),
// started on loopback with a webhook receiver: a hang arrives firing with its
// labels, its recovery resolved, and an inhibition rule holds back one
// application's alert while another's fires.
#include <gtest/gtest.h>

#include <unistd.h>

#include "monitor/core/destinations/destination_queue.h"
#include "monitor/core/tests/json_fields.h"
#include "tests/support/loopback.h"
#include "tests/support/spawned_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/webhook_receiver.h"

namespace tolvar::monitor {
namespace {

using namespace std::chrono_literals;
using settings::Destination;
using testing::jsonFields;
using testing::WebhookReceiver;
using tolvar::testing::TempDir;
using tolvar::testing::waitFor;

// The test is skipped when this binary is not executable.
constexpr const char* kAlertmanager = "/usr/bin/prometheus-alertmanager";

// What Alertmanager says of one notify id's alert: its state and whether something inhibits it.
constexpr const char* kAlertState = R"(
import json, sys, urllib.request, urllib.parse
query = urllib.parse.quote('notify_id="%s"' % sys.argv[2])
alerts = json.load(urllib.request.urlopen(sys.argv[1] + '/api/v2/alerts?filter=' + query, timeout=10))
print(' '.join(a['status']['state'] + ('/inhibited' if a['status']['inhibitedBy'] else '') for a in alerts))
)";

// Builds a hang alert for one notify id that began 30 s ago and is stamped now. kind decides
// whether its follow-up reports the hang or its recovery.
WebhookAlert hangOf(AlertKind kind, const std::string& id, const std::string& application) {
    const auto began = std::chrono::system_clock::now() - 30s;
    WebhookAlert alert{NotificationKind::NoResponse, application, id, "web-01", began + 30s, "応答しません: " + application,
                       "応答しません。", {}};
    alert.machine = "alpha";
    alert.followUp = Alert{kind, "", 30s, WatchPhase::Hung};
    alert.since = began;
    return alert;
}

// The webhook receiver's notifications as "status notify_id" for each alert in them.
std::vector<std::string> notified(const WebhookReceiver& receiver) {
    std::vector<std::string> seen;
    for (const auto& post : receiver.posts()) {
        // Looks at no more than the first four alerts of each post and stops at the first whose
        // status is missing.
        for (int i = 0; i < 4; ++i) {
            const std::string at = "alerts." + std::to_string(i);
            const auto fields = jsonFields(post.body, {at + ".status", at + ".labels.notify_id"});
            if (fields.size() != 2 || fields[0] == "missing") break;
            // substr(4) strips the "str:" prefix that jsonFields puts before string values, as the
            // expectations below show.
            seen.push_back(fields[0].substr(4) + " " + fields[1].substr(4));
        }
    }
    return seen;
}

bool saw(const WebhookReceiver& receiver, const std::string& what) {
    const auto seen = notified(receiver);
    return std::find(seen.begin(), seen.end(), what) != seen.end();
}

TEST(Alertmanager, AHangFiresWithItsLabelsResolvesOnRecoveryAndInhibitionHoldsBackAnother) {
    if (::access(kAlertmanager, X_OK) != 0) GTEST_SKIP() << "prometheus-alertmanager missing (scripts/packages/web-proof.txt)";
    WebhookReceiver receiver;
    TempDir dir;
    int port = 0;
    ::close(tolvar::testing::openLoopbackSocket(false, port));
    // Groups by notify_id with one-second waits so each alert is notified soon, sends resolved
    // notifications, and lets a firing TOLVARAPP0001 inhibit TOLVARAPP0002 when both carry the
    // same machine label.
    tolvar::testing::writeBytes(dir.file("alertmanager.yml"), R"(
route:
  receiver: hook
  group_by: [notify_id]
  group_wait: 1s
  group_interval: 1s
  repeat_interval: 1h
receivers:
  - name: hook
    webhook_configs:
      - url: )" + receiver.url("/hook") + R"(
        send_resolved: true
inhibit_rules:
  - source_matchers: ['notify_id="TOLVARAPP0001"']
    target_matchers: ['notify_id="TOLVARAPP0002"']
    equal: [machine]
)");
    const std::string address = "127.0.0.1:" + std::to_string(port);
    // The empty cluster listen address keeps this instance on its own. Its output goes to a log
    // file, which is shown if the port never opens.
    tolvar::testing::SpawnedProcess alertmanager({kAlertmanager, "--config.file=" + dir.file("alertmanager.yml"),
                                                  "--storage.path=" + dir.file("data"), "--web.listen-address=" + address,
                                                  "--cluster.listen-address="},
                                                 dir.file("alertmanager.log"));
    // Allows up to 60 s for Alertmanager to start accepting on its port.
    ASSERT_TRUE(waitFor([&] { return tolvar::testing::loopbackPortAccepts(port); }, 60s))
        << tolvar::testing::readBytes(dir.file("alertmanager.log"));

    Destination destination;
    destination.format = settings::DestinationFormat::Alertmanager;
    destination.url = "http://" + address;
    destination.kinds = settings::kAllRouteKinds;
    std::vector<std::string> journal;
    std::mutex journalMutex;
    DestinationQueue queue([&](const std::string& text, bool) {
        std::lock_guard lock(journalMutex);
        journal.push_back(text);
    });
    // The status URL comes back as the alert's generatorURL below; nothing has to listen at it.
    queue.setStatusUrl("http://127.0.0.1:8090/");

    queue.post({destination}, hangOf(AlertKind::NoResponse, "TOLVARAPP0001", "受注"), "無応答");
    ASSERT_TRUE(waitFor([&] { return saw(receiver, "firing TOLVARAPP0001"); }, 60s));
    // The first post is the firing of TOLVARAPP0001. Its status, labels, summary and generatorURL
    // come from hangOf's alert, the no-response kind and the status URL.
    const auto fields = jsonFields(receiver.posts().front().body,
                                   {"status", "alerts.0.labels.alertname", "alerts.0.labels.machine",
                                    "alerts.0.labels.application", "alerts.0.labels.severity",
                                    "alerts.0.annotations.summary", "alerts.0.generatorURL"});
    EXPECT_EQ(fields, (std::vector<std::string>{"str:firing", "str:TolvarNoResponse", "str:alpha", "str:受注",
                                                "str:critical", "str:応答しません: 受注", "str:http://127.0.0.1:8090/"}));

    // The second application's hang is held back while the first's fires ...
    queue.post({destination}, hangOf(AlertKind::NoResponse, "TOLVARAPP0002", "出荷"), "無応答");
    // Runs the embedded Python script against Alertmanager's v2 API to get the state of the alerts
    // with one notify id, allowing 20 s per call.
    const auto state = [&](const std::string& id) {
        return runProcess({"python3", "-c", kAlertState, "http://" + address, id}, 20s).output;
    };
    // An inhibited alert reports state "suppressed" with an inhibiting alert, so the script prints
    // "suppressed/inhibited".
    ASSERT_TRUE(waitFor([&] { return state("TOLVARAPP0002").find("suppressed/inhibited") != std::string::npos; }, 60s))
        << state("TOLVARAPP0002");
    // Checked only after the inhibition is seen, so by then no firing notification for the second
    // id may have reached the receiver.
    EXPECT_FALSE(saw(receiver, "firing TOLVARAPP0002"));

    // ... and reaches the receiver once the first has recovered.
    queue.post({destination}, hangOf(AlertKind::Recovered, "TOLVARAPP0001", "受注"), "回復");
    EXPECT_TRUE(waitFor([&] { return saw(receiver, "resolved TOLVARAPP0001"); }, 60s));
    EXPECT_TRUE(waitFor([&] { return saw(receiver, "firing TOLVARAPP0002"); }, 60s));
    queue.stop();
}

}  // namespace
}  // namespace tolvar::monitor
