/*
 * Fans each engine alert out to the destination queue, the application's webhooks and, when it has
 * recipients, the mail queue, and passes notices to the local sender and the broker. Until
 * setServer is first called, alerts wait in deferred_, which is bounded and drops its oldest
 * entry, and they are sent in order once the server is known. server_ is guarded by serverMutex_
 * because the mail thread reads it through mailServer. postMails uses mails_ without checking it,
 * so startMail must run before any alert with mail recipients is sent.
 */
#include "monitor/engine/alert_fan_out.h"

#include "channel/mqtt/notice_json.h"
#include "platform/numbered_error.h"
#include "settings/application_settings.h"
#include "settings/server_values.h"

namespace tolvar::monitor {

// Both queues log through queueLog, so any failure they report also wakes the engine loop.
AlertFanOut::AlertFanOut(const EngineContext& context, EngineLog& log, std::function<void()> wakeLoop)
    : context_(context), log_(log), wakeLoop_(std::move(wakeLoop)), sender_(context.runtimeFolder, context.channelAccess),
      webhooks_([this](const std::string& text, bool error) { queueLog(text, error); }, context.webhookRetry,
                WebhookQueue::kTimeout, context.clock),
      destinations_([this](const std::string& text, bool error) { queueLog(text, error); }, context.webhookRetry,
                    DestinationQueue::kTimeout, context.clock) {
    destinations_.keepProblemsIn(context.runtimeFolder);
}

// The mail queue asks mailServer at each send instead of being given a fixed server.
void AlertFanOut::startMail() {
    mails_.emplace(
        context_.outboxFolder, [this] { return mailServer(); },
        [](const MailServer& server, const std::string& to, const std::string& message, int cancelFd) {
            return sendMail(server, to, message, cancelFd);
        },
        [this](const std::string& text, bool error) { queueLog(text, error); }, context_.mailRetry,
        &std::chrono::system_clock::now, context_.clock);
}

// serverKnown_ is set only after server_ is stored, and the deferred alerts are sent oldest first;
// the result counts the mails they posted.
std::size_t AlertFanOut::setServer(const MailServer& server) {
    {
        std::lock_guard lock(serverMutex_);
        server_ = server;
    }
    serverKnown_ = true;
    if (mails_) mails_->sendTakenOver();
    std::size_t posted = 0;
    for (; !deferred_.empty(); deferred_.pop_front()) posted += send(deferred_.front());
    return posted;
}

// Destinations stored in the values take priority over the file; if the file cannot be read, the
// earlier destinations are kept.
void AlertFanOut::setMachineValues(const RegistryValues& values) {
    statusUrl_ = values.statusUrl;
    if (values.machineDestinations.stored) {
        machineDestinations_ = *values.machineDestinations.stored;
        return;
    }
    const std::string file = context_.settingsFolder + "destinations.xml";
    try {
        machineDestinations_ = settings::ReadMachineDestinations(file);
    } catch (const NumberedError& error) {
        log_.write("ﾏｼﾝの通知先を読めません (前の通知先を使います): " + file + ": " + error.description(), true);
    }
}

void AlertFanOut::resumeHang(const ApplicationSettings& app, const WatchState& state, TimePoint now) {
    // A hang is resumed only in one of the three hang phases, with a known start and an alert
    // already sent.
    const bool underWay = state.phase == WatchPhase::Hung || state.phase == WatchPhase::RestartPending ||
                          state.phase == WatchPhase::Restarted;
    // A hang nobody was told of (it began in a silence) has nothing firing.
    if (!underWay || !state.hangBegan || !state.hangAlerted) return;
    // The alert is an acknowledgement when someone has acknowledged the hang, and its duration is
    // counted from when the hang began.
    Alert alert{state.acknowledgedBy.empty() ? AlertKind::NoResponse : AlertKind::Acknowledged};
    alert.lasted = std::chrono::duration_cast<std::chrono::seconds>(now - *state.hangBegan);
    alert.phase = state.phase;
    alert.by = state.acknowledgedBy;
    Deferred resumed{app, NotificationKind::NoResponse, {}, alert, context_.clock.wallNow()};
    // Marking it resumed routes it only to the destinations, without new webhooks or mails.
    resumed.resumed = true;
    sendOrKeep(std::move(resumed));
}

// Asked by the mail thread at each send, so that a corrected server serves the mails already waiting.
MailServer AlertFanOut::mailServer() const {
    std::lock_guard lock(serverMutex_);
    return server_;
}

void AlertFanOut::notice(const std::string& notifyId, const channel::Message& message) {
    // A failed local send is logged and does not keep the notice from the broker; a code is
    // carried only for coded notices.
    try {
        sender_.send(notifyId, message);
    } catch (const std::exception& error) {
        log_.write(std::string("通知を送れません: ") + error.what(), true);
    }
    if (broker_) {
        const bool coded = message.kind == channel::MessageKind::CodedNotice;
        broker_->publishNotice(
            channel::noticeJson({coded ? std::optional(message.code) : std::nullopt, message.a, message.b, message.c}));
    }
}

std::size_t AlertFanOut::alert(const ApplicationSettings& app, NotificationKind kind, const std::string& report) {
    return sendOrKeep({app, kind, report, std::nullopt, context_.clock.wallNow()});
}

std::size_t AlertFanOut::alert(const ApplicationSettings& app, const Alert& alert) {
    // Alerts whose kind has no recipients are filed under NoResponse.
    return sendOrKeep({app, settings::recipientsOf(alert.kind).value_or(NotificationKind::NoResponse), {}, alert,
                       context_.clock.wallNow()});
}

std::size_t AlertFanOut::sendOrKeep(Deferred alert) {
    // While the server is unknown, nothing is sent and 0 is returned; when deferred_ is full, the
    // oldest alert is dropped to make room.
    if (serverKnown_) return send(alert);
    if (deferred_.size() == kMaxDeferred) deferred_.pop_front();
    deferred_.push_back(std::move(alert));
    return 0;
}

std::size_t AlertFanOut::send(const Deferred& alert) {
    const ApplicationSettings& app = alert.app;
    const AlertWords words = alert.alert ? alertWords(app, *alert.alert, machine_, alert.at)
                                         : callWords(app, alert.kind, alert.report, machine_);
    // The number of lines is set by the notification kind; composeWebhookAlert trims them again by
    // its own kind.
    const auto lines = log_.recent(app.notification(alert.kind).appendedLogLines());
    if (alert.resumed) {
        destinations_.setStatusUrl(settings::applicationLink(statusUrl_, app.notifyId()));
        destinations_.resume(destinationsOf(app),
                             composeWebhookAlert(app, words, alert.alert, lines, hostName(), machine_, alert.at));
        return 0;
    }
    postWebhooks(app, composeWebhookAlert(app, words, alert.alert, lines, hostName(), machine_, alert.at), words.title);
    // An acknowledgement goes to the webhooks only.
    if (alert.alert && !settings::recipientsOf(alert.alert->kind)) return 0;
    // The result counts queued mails only, never webhook posts.
    if (!app.hasRecipients(alert.kind)) return 0;
    return postMails(app, alert.kind, words, lines);
}

std::size_t AlertFanOut::postMails(const ApplicationSettings& app, NotificationKind kind, const AlertWords& words,
                                   const std::vector<std::string>& logLines) {
    // The server is copied under the lock, so the mail thread can change it while the mails are
    // composed.
    MailServer server;
    {
        std::lock_guard lock(serverMutex_);
        server = server_;
    }
    // Without a host or a sender, the error is logged and no mail is sent, while webhooks have
    // already gone out.
    if (server.host.empty() || server.sender.empty()) {
        log_.write("ﾒｰﾙｻｰﾊﾞ (SmtpIp, AdminMail) が設定されていないため、ﾒｰﾙを送信できません", true);
        return 0;
    }
    const auto mails = composeMails(app, server, kind, words, logLines, machine_);
    for (const OutgoingMail& mail : mails) {
        log_.write("ﾒｰﾙを送信します: " + mail.title, false);
        mails_->post(mail.to, mail.message, mail.title);
    }
    return mails.size();
}

// The same alerts as the mails, to every URL, whoever receives mail.
void AlertFanOut::postWebhooks(const ApplicationSettings& app, const WebhookAlert& alert, const std::string& kindTitle) {
    // The status link is set for this application before each post, since the destination queue
    // serves every application.
    destinations_.setStatusUrl(settings::applicationLink(statusUrl_, app.notifyId()));
    destinations_.post(destinationsOf(app), alert, kindTitle);
    if (app.webhooks.empty()) return;
    const std::string json = webhookJson(alert);
    for (const std::string& url : app.webhooks) {
        const std::string title = webhookTitle(kindTitle, url);
        // Each bad URL is skipped on its own; the title already shows only the scheme, host and
        // port.
        if (!settings::isWebhookUrl(url)) {
            log_.write("Webhook の URL が正しくないため送信しません: " + title, true);
            continue;
        }
        log_.write("Webhook を送信します: " + title, false);
        webhooks_.post(url, json, title);
    }
}

void AlertFanOut::queueLog(const std::string& text, bool error) {
    log_.write(text, error);
    // Only errors wake the loop; progress messages are just written.
    if (error) wakeLoop_();
}

void AlertFanOut::stop() {
    // The mail queue exists only after startMail, so it is stopped only if it was started.
    if (mails_) mails_->stop();
    webhooks_.stop();
    destinations_.stop();
}

}  // namespace tolvar::monitor
