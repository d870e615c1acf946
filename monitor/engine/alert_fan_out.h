#pragma once
// The alerts of one application to everyone who takes them: notices on the
// local channel and the broker, the mails of the "Calls" kinds to their
// recipients, and the same alerts to every webhook and every destination
// that takes their kind. Nothing here waits for a
// receiver: mails and posts go to queues with threads of their own.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "channel/channel.h"
#include "monitor/core/alert_mail.h"
#include "monitor/core/engine_log.h"
#include "monitor/core/engine_settings.h"
#include "monitor/core/mail_queue.h"
#include "monitor/core/broker_link.h"
#include "monitor/core/webhook.h"
#include "monitor/core/destinations/destination_queue.h"
#include "monitor/engine/engine_context.h"
#include "monitor/engine/registry_reader.h"
#include "settings/destinations.h"

namespace tolvar::monitor {

class AlertFanOut {
public:
    // wakeLoop: the loop looks at the failure counts again (called from the queues' threads).
    AlertFanOut(const EngineContext& context, EngineLog& log, std::function<void()> wakeLoop);

    // Under the engine's lock only, so that an engine refused by it sends nothing of the outbox.
    void startMail();
    void setBroker(BrokerLink* broker) { broker_ = broker; }
    // The mail server as last read (empty when the registry could not be
    // read); the mails already waiting go to it. Mails of the alerts before
    // the first read are composed now; returns how many were posted.
    std::size_t setServer(const MailServer& server);
    // This machine's name in every mail and post (the host name until set).
    void setMachine(std::string machine) { machine_ = std::move(machine); }
    // The registry's values the destinations take at each read: the machine's
    // list for an application that names none (the registry's, else the file
    // destinations.xml's) and the status page the alerts link to. Before the
    // mail server (setServer), so that the alerts waiting for the first read
    // go to them.
    void setMachineValues(const RegistryValues& values);
    // At the start, with the state the engine's last run left: a hang that is
    // still under way stays firing in its Alertmanagers and keeps its problem.
    void resumeHang(const ApplicationSettings& app, const WatchState& state, TimePoint now);

    // On the channel and the broker.
    void notice(const std::string& notifyId, const channel::Message& message);
    // Mails and webhook posts of a kind of "Calls" (the periodic report);
    // returns the mails posted. Before the registry's first read they wait
    // for it: the mail server and this machine's name come from there.
    std::size_t alert(const ApplicationSettings& app, NotificationKind kind, const std::string& report);
    // ... and of an alert to the people on call, in its kind's words.
    std::size_t alert(const ApplicationSettings& app, const Alert& alert);

    std::uint64_t mailFailures() const { return mails_ ? mails_->failures() : 0; }
    // The plain webhooks' and the destinations'.
    std::uint64_t webhookFailures() const { return webhooks_.failures() + destinations_.failures(); }
    // Cancels the transfers under way; waiting mails stay in the outbox.
    void stop();

private:
    struct Deferred {
        ApplicationSettings app;
        NotificationKind kind;  // whose recipients and log lines
        std::string report;
        std::optional<Alert> alert;
        std::chrono::system_clock::time_point at;  // when it came: its words date from then
        bool resumed = false;                      // a hang under way at the start (resumeHang)
    };
    // Alerts that came before the registry was read; beyond this many, the oldest go.
    static constexpr std::size_t kMaxDeferred = 16;

    // Sent, or kept until the registry's first read.
    std::size_t sendOrKeep(Deferred alert);
    std::size_t send(const Deferred& alert);
    std::size_t postMails(const ApplicationSettings& app, NotificationKind kind, const AlertWords& words,
                          const std::vector<std::string>& logLines);
    void postWebhooks(const ApplicationSettings& app, const WebhookAlert& alert, const std::string& title);
    // From the mail and webhook threads. Each failure they count is journaled
    // as an error, so after one the loop looks at the counts again.
    void queueLog(const std::string& text, bool error);
    MailServer mailServer() const;
    const std::vector<settings::Destination>& destinationsOf(const ApplicationSettings& app) const {
        return settings::destinationsOf(app.destinations, machineDestinations_);
    }

    const EngineContext& context_;
    EngineLog& log_;
    const std::function<void()> wakeLoop_;
    channel::Sender sender_;
    BrokerLink* broker_ = nullptr;
    mutable std::mutex serverMutex_;
    MailServer server_;
    bool serverKnown_ = false;
    std::string machine_ = hostName();
    std::vector<settings::Destination> machineDestinations_;
    std::string statusUrl_;  // WebPublicUrl; no link when empty
    std::deque<Deferred> deferred_;
    WebhookQueue webhooks_;
    DestinationQueue destinations_;
    std::optional<MailQueue> mails_;  // ends before what its thread uses
};

}  // namespace tolvar::monitor
