/*
 * Sends one test alert to every destination of an application and prints each destination's answer
 * as a line of out: a no-response alert stamped now and marked as a test goes through
 * sendTestAlert, and each answer's body is flattened to one line.
 */
#include "monitor/core/destinations/test_alert.h"

#include "monitor/core/destinations/destination_queue.h"
#include "platform/host_name.h"
#include "platform/one_line.h"

namespace tolvar::monitor {

int runTestAlert(const ApplicationSettings& app, const std::string& machine, std::chrono::milliseconds timeout,
                 std::ostream& out) {
    // With no destination nothing is sent, and the status is already a failure.
    if (app.destinations.empty()) {
        out << app.notifyId() << ": 通知先がありません\n";
        return 1;
    }
    const auto now = std::chrono::system_clock::now();
    WebhookAlert alert{NotificationKind::NoResponse,
                       app.name,
                       app.notifyId(),
                       hostName(),
                       now,
                       "テスト通知: " + app.name + " (" + machine + ")",
                       "通知先の確認のためのテスト通知です。対応は不要です。",
                       {}};
    alert.machine = machine;
    alert.followUp = Alert{AlertKind::NoResponse};
    alert.since = now;
    const DestinationAlert test{alert, "test-" + app.notifyId(), now, "", true};
    int status = 0;
    for (const TestAnswer& answer : sendTestAlert(app.destinations, test, timeout)) {
        std::string said = answer.answer.describe();
        if (!answer.answer.body.empty()) said += " " + oneLine(answer.answer.body);
        out << answer.title << ": " << said << '\n';
        // One refused or failed destination makes the whole run fail, while the other answers are
        // still printed.
        if (!answer.answer.ok()) status = 1;
    }
    return status;
}

}  // namespace tolvar::monitor
