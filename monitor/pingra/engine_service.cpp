/*
 * Runs the watch engine of one application until SIGTERM or SIGINT. runEngine blocks the three
 * signals, loads the application's settings and hands them to an Engine, whose run takes a
 * per-application lock and then waits on four descriptors: the channel's messages, the signals,
 * the settings folder, and an eventfd that other threads write. Each turn feeds heartbeats and
 * test actions to a Watcher and ticks it. The Watcher acts back through WatchEffects: saved state,
 * notices, mails, webhooks and program runs. The broker, mail and webhook threads only queue data
 * or journal, then write the eventfd, so the Watcher and the published status are touched on the
 * loop's thread alone.
 */
#include "monitor/pingra/engine_service.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <string_view>

#include "channel/channel.h"
#include "monitor/core/alert_mail.h"
#include "monitor/core/engine_lock.h"
#include "monitor/core/engine_log.h"
#include "monitor/core/engine_settings.h"
#include "monitor/core/engine_status.h"
#include "monitor/core/mail_queue.h"
#include "channel/mqtt/notice_json.h"
#include "monitor/core/mqtt_publisher.h"
#include "platform/iso_time.h"
#include "monitor/core/programs.h"
#include "monitor/core/state_file.h"
#include "monitor/core/watcher.h"
#include "monitor/core/webhook.h"
#include "platform/atomic_file.h"
#include "platform/unique_fd.h"
#include "settings/application_settings.h"
#include "settings/notify_id.h"
#include "settings/settings_folder.h"

namespace tolvar::monitor {

namespace {

using namespace std::chrono_literals;

// Passed to programs_.start as the limit for a batch run and a restart run.
constexpr auto kBatchTimeout = 60s;
constexpr auto kRestartTimeout = 300s;
// Each title also serves as the key by which programs_.running tells whether a run of that kind
// has not yet ended.
constexpr const char* kBatchTitle = "BatchPath";
constexpr const char* kRestartTitle = "再起動ｺﾏﾝﾄﾞ";
// Heartbeats taken in one turn of the loop at most, so that a flood of them
// never holds up the signals and the deadlines.
constexpr int kMessagesPerTurn = 256;
// Refused senders are journaled at most this often, so that a flood of them
// cannot fill the journal.
constexpr auto kRefusalReportInterval = 60s;

// Heartbeats from the broker waiting for the loop; beyond this many, a flood
// is dropped rather than kept.
constexpr std::size_t kBrokerQueueLimit = 1024;

// A reload for Signal is always journaled; one for SettingsReplaced is journaled only when the
// settings read differ from those held.
enum class ReloadReason { Signal, SettingsReplaced };

// As the journal names it.
std::string_view reasonText(ReloadReason reason) {
    // Every enumerator returns inside the switch, so "?" comes back only for a value outside the
    // enum.
    switch (reason) {
        case ReloadReason::Signal: return "SIGHUP";
        case ReloadReason::SettingsReplaced: return "設定ﾌｧｲﾙの更新";
    }
    return "?";
}

// Owns everything one engine needs. It serves as the Watcher's WatchEffects, and it keeps the
// counts published to the status file and the broker.
class Engine : public WatchEffects {
public:
    // The state file, lock and status file are all named after notifyId under the runtime folder.
    // Webhook messages go through queueLog, so an error also wakes the loop; program messages are
    // written straight to the journal.
    Engine(const EngineContext& context, AppSettings app)
        : context_(context), app_(std::move(app)), settingsFile_(context.settingsFolder + settings::kSettingsFileName),
          log_(app_.notifyId, std::to_string(::getpid())),
          state_((context.runtimeFolder / "engine" / (app_.notifyId + ".state")).string(), StateFile::currentBootId()),
          statusFile_(engineStatusPath(context.runtimeFolder, app_.notifyId).string()),
          sender_(context.runtimeFolder, context.channelAccess),
          webhooks_([this](const std::string& text, bool error) { queueLog(text, error); }, context.webhookRetry),
          programs_([this](const std::string& text, bool error) { log_.write(text, error); }) {
        // Set before anything is journaled, which includes the lines run writes when the lock is
        // refused.
        log_.configure(app_.journal);
    }

    // Returns 1 when the lock or the listener cannot be had, and 0 after a stop signal. The lock
    // is taken first, so a refused engine opens nothing else.
    int run(const sigset_t& signals) {
        const auto lock = takeLock();
        if (!lock) return 1;
        // Non-blocking, so the read loop below ends once the queued signals are drained instead of
        // blocking the thread.
        const UniqueFd signalFd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
        const UniqueFd watchFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        // Without it (the account's inotify instances spent) only SIGHUP reads the settings again: said, not hidden.
        if (watchFd.get() < 0 ||
            ::inotify_add_watch(watchFd.get(), context_.settingsFolder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
            log_.write(std::string("設定ﾌｧｲﾙの置き換えを監視できません。SIGHUP で読み直します: ") + std::strerror(errno),
                       true);

        // Held in an optional so that a throwing constructor becomes a journal line, a message on
        // stderr and exit status 1.
        std::optional<channel::Listener> listener;
        try {
            listener.emplace(app_.notifyId, context_.runtimeFolder, context_.channelAccess, channel::ListenerRole::Engine);
        } catch (const std::exception& error) {
            log_.write(std::string("通知ﾁｬﾈﾙを開けないため終了します: ") + error.what(), true);
            std::cerr << "Pingra: " << app_.notifyId << ": cannot listen: " << error.what() << std::endl;
            return 1;
        }

        log_.write("監視ｻｰﾋﾞｽを開始しました (" + app_.notifyId + ", pid " + std::to_string(::getpid()) + ")", false);
        // Under the lock only, so that an engine refused by it sends nothing of the outbox.
        mails_.emplace(
            context_.outboxFolder, [this] { return mailServer(); },
            [](const MailServer& server, const std::string& to, const std::string& message, int cancelFd) {
                return sendMail(server, to, message, cancelFd);
            },
            [this](const std::string& text, bool error) { queueLog(text, error); }, context_.mailRetry);
        // watcher_ must be set before applyReportInterval, which dereferences it. It points at
        // this local, which lives until run returns.
        Watcher watcher(*this, clock_.now(), state_.load());
        watcher_ = &watcher;
        applyReportInterval();
        // Sets counting_, so only the saveState calls from here on change the published counts.
        startPublishing(watcher.state());

        for (;;) {
            // Rebuilt each turn, because wait sets revents in these entries and the checks below
            // read them.
            pollfd fds[4] = {{listener->fd(), POLLIN, 0},
                             {signalFd.get(), POLLIN, 0},
                             {watchFd.get(), POLLIN, 0},
                             {wake_.get(), POLLIN, 0}};
            // Sleeps until a descriptor is ready or the Watcher's next deadline comes.
            clock_.wait(fds, watcher.nextDeadline());
            if (fds[0].revents & POLLIN) {
                // At most 256 per turn. The descriptor stays readable, so the rest are taken on
                // the following turns, after the signals and the tick.
                for (int taken = 0; taken < kMessagesPerTurn; ++taken) {
                    auto message = listener->receive();
                    if (!message) break;
                    handle(*message, watcher);
                }
                // Called only on turns that read the channel, so a refusal held back by the
                // interval is reported on a later such turn.
                reportRefusals(*listener);
            }
            if (fds[1].revents & POLLIN) {
                signalfd_siginfo info{};
                // Every queued signal is read. Only SIGTERM, SIGINT and SIGHUP are in the mask, so
                // anything but SIGHUP means stop, and run ends there.
                while (::read(signalFd.get(), &info, sizeof info) == sizeof info) {
                    if (info.ssi_signo == SIGHUP) {
                        reload(ReloadReason::Signal);
                    } else {
                        return stop();
                    }
                }
            }
            // settingsFileTouched drains every queued event even when none names the settings
            // file.
            if (fds[2].revents & POLLIN && settingsFileTouched(watchFd.get())) reload(ReloadReason::SettingsReplaced);
            // Also reached when queueLog woke the loop; the queue is then empty and the turn
            // serves to re-read the failure counts below.
            if (fds[3].revents & POLLIN) takeBrokerHeartbeats(watcher);
            // Ticked on every turn, not only at deadlines, so a deadline that has passed is acted
            // on whatever woke the loop.
            watcher.tick(clock_.now());
            // The counts change on the mail and webhook threads, and are copied here so
            // publishState sees them.
            status_.mailFailures = mails_->failures();
            status_.webhookFailures = webhooks_.failures();
            publishState();
        }
    }

    // WatchEffects
    void saveState(const WatchState& state) override {
        // A failed save is journaled, and counting and publishing still go on.
        try {
            state_.save(state);
        } catch (const std::exception& error) {
            log_.write(std::string("状態を保存できません: ") + error.what(), true);
        }
        if (!counting_) return;  // the state restored at the start, published from there
        // Counts the increases in the saved total, not the total itself. With 3 restored,
        // hangsSeen_ is 3, and a state with 4 adds 1. If the total drops, nothing is counted but
        // hangsSeen_ follows it.
        if (state.hangs > hangsSeen_) ++status_.hangs;
        hangsSeen_ = state.hangs;
        // A recovery is a move from Hung or RestartPending back to Watching.
        const bool wasHung = status_.phase == WatchPhase::Hung || status_.phase == WatchPhase::RestartPending;
        if (wasHung && state.phase == WatchPhase::Watching) ++status_.recoveries;
        status_.phase = state.phase;
        publishState();
    }
    void log(const std::string& text, bool error) override { log_.write(text, error); }
    void notice(const std::string& text) override {
        // Stamped with wall-clock time, not the engine clock, and sent both on the channel and to
        // the broker.
        send(channel::notice(journalTime(std::chrono::system_clock::now()), app_.notifyId, text));
    }
    void codedNotice(std::int32_t code, const std::string& text) override {
        send(channel::codedNotice(code, journalTime(std::chrono::system_clock::now()), app_.notifyId, text));
    }
    void mail(CallKind kind, const std::string& report) override {
        // Webhooks go first and do not depend on the mail recipients, so they are sent even when
        // no one receives mail for this kind.
        postWebhooks(kind, report);
        if (!app_.hasRecipients(kind)) return;
        // Read fresh for each alert. A missing SMTP host or sender drops this alert's mails and
        // says so.
        const ServerSettings server = serverSettings();
        if (server.smtpHost.empty() || server.sender.empty()) {
            log_.write("ﾒｰﾙｻｰﾊﾞ (SmtpIp, AdminMail) が設定されていないため、ﾒｰﾙを送信できません", true);
            return;
        }
        // The number of recent journal lines attached depends on the kind of call.
        const auto mails = composeMails(app_, server, kind, report, log_.recent(app_.call(kind).logLines));
        for (const OutgoingMail& mail : mails) {
            log_.write("ﾒｰﾙを送信します: " + mail.title, false);
            mails_->post(mail.to, mail.message, mail.title);
        }
        // Counted when queued, not when delivered; delivery failures are counted apart by the
        // queue.
        status_.mails += mails.size();
        publishState();
    }
    void startBatch() override {
        // With no batch path nothing runs and nothing is journaled. When the previous run has not
        // ended, this one is skipped with an error line.
        if (app_.batchPath.empty()) return;
        // Only this thread starts runs, so none can begin between the check and the start.
        if (programs_.running(kBatchTitle)) {
            log_.write(std::string(kBatchTitle) + " がまだ実行中のため、今回は実行しません", true);
            return;
        }
        programs_.start(kBatchTitle, {app_.batchPath}, kBatchTimeout);
    }
    RestartOutcome restart() override {
        // StillRunning is returned without a journal line. NoCommand is returned when the command
        // line splits into nothing, and only Started adds to the restarts.
        if (programs_.running(kRestartTitle)) return RestartOutcome::StillRunning;
        const ServerSettings server = serverSettings();
        const auto argv = splitCommandLine(server.restartCommand);
        if (argv.empty()) {
            log_.write("再起動ｺﾏﾝﾄﾞ (RestartCommand) が設定されていないため、再起動できません", true);
            return RestartOutcome::NoCommand;
        }
        log_.write("再起動します: " + server.restartCommand, false);
        programs_.start(kRestartTitle, argv, kRestartTimeout);
        ++status_.restarts;
        publishState();
        return RestartOutcome::Started;
    }
    RestartCheck checkRestart() override { return checkRestartCommand(serverSettings().restartCommand); }

private:
    // The same alerts as the mails, to every URL, whoever receives mail.
    void postWebhooks(CallKind kind, const std::string& report) {
        // The alert is composed and encoded once and posted to each URL. A malformed URL is
        // journaled and skipped while the others are still sent.
        if (app_.webhooks.empty()) return;
        const auto alert = composeWebhookAlert(app_, kind, report, log_.recent(app_.call(kind).logLines), hostName(),
                                               std::chrono::system_clock::now());
        const std::string json = webhookJson(alert);
        for (const std::string& url : app_.webhooks) {
            const std::string title = webhookTitle(kind, url);
            if (!settings::isWebhookUrl(url)) {
                log_.write("Webhook の URL が正しくないため送信しません: " + title, true);
                continue;
            }
            log_.write("Webhook を送信します: " + title, false);
            webhooks_.post(url, json, title);
        }
    }

    static std::string hostName() {
        char name[256] = {};
        // Passing size minus one keeps the last byte zero, so the name ends even when cut short. A
        // failure gives an empty name.
        return ::gethostname(name, sizeof name - 1) == 0 ? name : "";
    }

    // Taken before the channel is listened to and the kept state is read.
    std::optional<EngineLock> takeLock() {
        const std::string path = (context_.runtimeFolder / "engine" / (app_.notifyId + ".lock")).string();
        try {
            auto lock = EngineLock::acquire(path);
            if (lock) return lock;
            log_.write("別の監視ｻｰﾋﾞｽが既にこのｱﾌﾟﾘｹｰｼｮﾝを監視しているため終了します (pid " + std::to_string(::getpid()) + ")",
                       true);
            std::cerr << "Pingra: " << app_.notifyId << " is watched by another engine already (" << path << " is locked)"
                      << std::endl;
        } catch (const std::exception& error) {
            log_.write(std::string("監視ｻｰﾋﾞｽのﾛｯｸﾌｧｲﾙを開けないため終了します: ") + error.what(), true);
            std::cerr << "Pingra: " << app_.notifyId << ": cannot lock " << path << ": " << error.what() << std::endl;
        }
        return std::nullopt;
    }

    // One line for the refusals since the last, naming the last sender as the kernel gave it.
    void reportRefusals(const channel::Listener& listener) {
        const std::size_t refused = listener.refusedCount();
        const auto now = clock_.now();
        // Nothing is written when there are no new refusals, or within 60 seconds of the last
        // line; the held count goes into the next line. With 8 refused and 5 reported, the line
        // says 3.
        if (refused == refusalsReported_ || (lastRefusalLine_ && now - *lastRefusalLine_ < kRefusalReportInterval)) return;
        const auto last = listener.lastRefused();
        if (!last) return;
        // The kind is written as its value cast to a single character; a test action also gets its
        // code.
        std::string kind(1, static_cast<char>(last->kind));
        if (last->kind == channel::MessageKind::TestAction) kind += " " + std::to_string(last->code);
        log_.write("送信を許可されていない送信元からの通知を破棄しました: " + std::to_string(refused - refusalsReported_) +
                       " 件 (最後: uid " + std::to_string(last->uid) + ", pid " + std::to_string(last->pid) + ", 種別 " +
                       kind + ")",
                   true);
        refusalsReported_ = refused;
        lastRefusalLine_ = now;
    }

    // Called on libmosquitto's thread: only queued, the loop takes them.
    void queueBrokerHeartbeat(std::string payload) {
        {
            std::lock_guard lock(brokerMutex_);
            // Past 1024 waiting payloads the newcomer is counted as overflow instead of kept. The
            // eventfd is still written, so the loop reports the loss.
            if (brokerQueue_.size() < kBrokerQueueLimit)
                brokerQueue_.push_back(std::move(payload));
            else
                ++brokerOverflow_;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    }

    // From the mail and webhook threads. Each failure they count is journaled
    // as an error, so after one the loop looks at the counts again.
    void queueLog(const std::string& text, bool error) {
        // Only an error line wakes the loop, since only those follow a failure whose count must be
        // republished.
        log_.write(text, error);
        if (!error) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    }

    // A heartbeat from the broker counts as one from the channel; anything else is dropped.
    void takeBrokerHeartbeats(Watcher& watcher) {
        std::uint64_t wakes;
        // One read takes the eventfd counter, however many writes built it up.
        [[maybe_unused]] const auto read = ::read(wake_.get(), &wakes, sizeof wakes);
        std::deque<std::string> taken;
        {
            std::lock_guard lock(brokerMutex_);
            // Swapped under the lock, so decoding and handling run without holding it while the
            // broker thread keeps queueing.
            taken.swap(brokerQueue_);
            brokerDropped_ += brokerOverflow_;
            brokerOverflow_ = 0;
        }
        // Anything that does not decode, or is not a heartbeat, joins the dropped count, as does
        // the overflow.
        for (const auto& payload : taken) {
            const auto message = channel::decode(payload);
            if (message && message->kind == channel::MessageKind::Alive)
                handle(*message, watcher);
            else
                ++brokerDropped_;
        }
        const auto now = clock_.now();
        // Drops are reported at most once per 60 seconds. The count is kept until a line reports
        // it and is then reset.
        if (brokerDropped_ == 0 || (lastBrokerDropLine_ && now - *lastBrokerDropLine_ < kRefusalReportInterval)) return;
        log_.write("MQTT の alive ﾄﾋﾟｯｸで受け取ったﾊｰﾄﾋﾞｰﾄでないﾒｯｾｰｼﾞを破棄しました: " + std::to_string(brokerDropped_) + " 件",
                   true);
        brokerDropped_ = 0;
        lastBrokerDropLine_ = now;
    }

    void handle(const channel::Message& message, Watcher& watcher) {
        switch (message.kind) {
            case channel::MessageKind::Alive:
                // The wall-clock time is kept for the published state; the Watcher gets the engine
                // clock's time.
                lastHeartbeat_ = std::chrono::system_clock::now();
                watcher.onHeartbeat({message.code != 0, message.unstableMs, message.restartDelayMs}, clock_.now());
                // The file carries whole seconds: a heartbeat within the second written changes nothing in it.
                if (counting_ && std::chrono::floor<std::chrono::seconds>(*lastHeartbeat_) != heartbeatWritten_)
                    writeStatus(engineStateJson(published(runStateOf(status_.phase)), std::chrono::system_clock::now()));
                break;
            case channel::MessageKind::TestAction:
                watcher.onTestAction(message.code, clock_.now());
                break;
            default:
                break;  // our own notices and the channel's reports
        }
    }

    void send(const channel::Message& message) {
        try {
            // A failed channel send is journaled, and the broker still receives the notice.
            sender_.send(app_.notifyId, message);
        } catch (const std::exception& error) {
            log_.write(std::string("通知を送れません: ") + error.what(), true);
        }
        if (mqtt_) {
            const bool coded = message.kind == channel::MessageKind::CodedNotice;
            mqtt_->publishNotice(
                channel::noticeJson({coded ? std::optional(message.code) : std::nullopt, message.a, message.b, message.c}));
        }
    }

    // Read once at the start: a broker changed later needs the engine started again.
    void startPublishing(const WatchState& state) {
        // The host name stays as the machine name when the registry cannot be read. Settings that
        // do load replace it whole.
        MqttSettings settings;
        settings.machineName = hostName();
        try {
            settings = loadMqttSettings(context_.localMachine, hostName());
        } catch (const std::exception& error) {
            log_.write(std::string("ﾚｼﾞｽﾄﾘを読めません: ") + error.what(), true);
        }
        machineName_ = settings.machineName;
        // Phase and hangsSeen_ are taken from the restored state before counting_ is set, so hangs
        // counted before this start are not counted again.
        status_.phase = state.phase;
        hangsSeen_ = state.hangs;
        counting_ = true;
        // A broker is used only when a URL is set; otherwise mqtt_ stays null and every publish to
        // it is skipped.
        if (!settings.url.empty())
            mqtt_ = MqttPublisher::start(
                settings, app_.notifyId, [this](const std::string& text, bool error) { log_.write(text, error); },
                [this](std::string payload) { queueBrokerHeartbeat(std::move(payload)); });
        // The first call always publishes, since lastPublished_ is still empty.
        publishState();
    }

    channel::EngineState published(channel::EngineRunState state) const {
        // Built from the current counts, with the run state supplied by the caller; the last field
        // is always empty here.
        return {state,
                app_.notifyId,
                machineName_,
                app_.name,
                lastHeartbeat_,
                status_.hangs,
                status_.recoveries,
                status_.restarts,
                status_.mails,
                status_.mailFailures,
                status_.webhookFailures,
                std::nullopt};
    }

    // On each change of the phase or the counts only; heartbeats alone publish nothing.
    void publishState() {
        // Compares the whole Status, phase and counts together, with the one last published.
        if (lastPublished_ == status_) return;
        lastPublished_ = status_;
        const std::string json =
            channel::engineStateJson(published(runStateOf(status_.phase)), std::chrono::system_clock::now());
        writeStatus(json);
        if (mqtt_) mqtt_->publishState(json);
    }

    // The state for readers on this machine; a failure is journaled once until a write succeeds.
    void writeStatus(const std::string& json) {
        try {
            replaceFileAtomically(statusFile_, json);
            // Records the whole second of the heartbeat just written, so that handle can skip
            // rewrites within the same second.
            heartbeatWritten_ = lastHeartbeat_ ? std::optional(std::chrono::floor<std::chrono::seconds>(*lastHeartbeat_))
                                               : std::nullopt;
            statusFailing_ = false;
        } catch (const std::exception& error) {
            // Only the first failure of a run is journaled; a success resets statusFailing_.
            if (!statusFailing_) log_.write(std::string("状態ﾌｧｲﾙを書けません: ") + error.what(), true);
            statusFailing_ = true;
        }
    }

    ServerSettings serverSettings() {
        try {
            // On failure, default settings come back, which callers treat as unset: an empty SMTP
            // host or restart command.
            return loadServerSettings(context_.localMachine);
        } catch (const std::exception& error) {
            log_.write(std::string("ﾚｼﾞｽﾄﾘを読めません: ") + error.what(), true);
            return {};
        }
    }

    // Asked by the mail thread at each send, so that a corrected server serves the mails already waiting.
    MailServer mailServer() {
        return mailServerOf(serverSettings());
    }

    bool settingsFileTouched(int watchFd) {
        alignas(inotify_event) char buffer[4096];
        bool touched = false;
        // Reads until read returns zero or less; the descriptor is non-blocking, so an empty queue
        // ends the loop.
        for (ssize_t n; (n = ::read(watchFd, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // Each event is a header followed by len bytes of name. Events without a name, and
                // those for other files in the folder, are passed over.
                if (event->len > 0 && std::string(settings::kSettingsFileName) == event->name) touched = true;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return touched;
    }

    // Settings are reloaded by the held application id. On a SettingsError the old settings stay
    // in force.
    void reload(ReloadReason why) {
        try {
            AppSettings app = loadApplication(settingsFile_, app_.id);
            const bool changed = !(app == app_);
            app_ = std::move(app);
            // The journal and the report interval are applied again even when nothing changed.
            log_.configure(app_.journal);
            applyReportInterval();
            if (changed || why == ReloadReason::Signal)
                log_.write("設定を読み直しました (" + std::string(reasonText(why)) + ")", false);
        } catch (const SettingsError& error) {
            log_.write("設定を読み直せません。前の設定で監視を続けます: " + std::string(error.what()), true);
        }
    }

    void applyReportInterval() {
        // Zero when no one receives periodic reports, whatever interval is set.
        const int minutes = app_.hasRecipients(CallKind::Periodic) ? app_.call(CallKind::Periodic).intervalMinutes : 0;
        watcher_->setReportInterval(minutes, clock_.now());
    }

    int stop() {
        // The queues stop first, so their last failures go into the Stopped state written below.
        mails_->stop();
        webhooks_.stop();
        status_.mailFailures = mails_->failures();
        status_.webhookFailures = webhooks_.failures();
        const std::string stopped =
            channel::engineStateJson(published(channel::EngineRunState::Stopped), std::chrono::system_clock::now());
        writeStatus(stopped);
        if (mqtt_) mqtt_->stop(stopped);
        const int running = programs_.running();
        log_.write("監視ｻｰﾋﾞｽを停止しました" +
                       (running > 0 ? " (実行中のﾌﾟﾛｸﾞﾗﾑ " + std::to_string(running) + " 件は終了を待ちません)" : std::string()),
                   false);
        // Running programs are not waited for. If the context provides a callback, it is called
        // with 0 when any are still running.
        if (running > 0 && context_.leaveRunningPrograms) context_.leaveRunningPrograms(0);
        return 0;
    }

    // Must outlive the engine. clock_ reads it in its initializer, which works because context_ is
    // declared first.
    const EngineContext& context_;
    EngineClock& clock_ = context_.clock;
    AppSettings app_;
    const std::string settingsFile_;
    EngineLog log_;
    StateFile state_;
    const std::string statusFile_;  // engine/<ID>.json: the published state, for this machine's readers
    bool statusFailing_ = false;
    std::optional<std::chrono::sys_seconds> heartbeatWritten_;
    channel::Sender sender_;
    // Wakes the loop for the broker's heartbeats and for the failures of the mail and webhook threads
    // (declared before those, which write to it until they end).
    const UniqueFd wake_{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    WebhookQueue webhooks_;
    ProgramRunner programs_;
    // Emplaced in run only after the lock is taken; stop relies on that having happened.
    std::optional<MailQueue> mails_;  // ends before what its thread uses
    Watcher* watcher_ = nullptr;
    std::size_t refusalsReported_ = 0;
    std::optional<TimePoint> lastRefusalLine_;

    // What the broker and the status file are told: the phase and the counts since this engine started.
    struct Status {
        // Compared as a whole by publishState, so any change of phase or of a count republishes.
        WatchPhase phase = WatchPhase::Waiting;
        std::uint64_t hangs = 0, recoveries = 0, restarts = 0, mails = 0, mailFailures = 0, webhookFailures = 0;
        bool operator==(const Status&) const = default;
    };
    // Heartbeats from the broker's thread, handed to the loop (declared before mqtt_, which feeds them).
    std::mutex brokerMutex_;
    std::deque<std::string> brokerQueue_;
    std::size_t brokerOverflow_ = 0;
    std::size_t brokerDropped_ = 0;  // since the last journal line
    std::optional<TimePoint> lastBrokerDropLine_;
    std::unique_ptr<MqttPublisher> mqtt_;
    std::string machineName_;
    // False until startPublishing, so the saves made while the Watcher is built leave the counts
    // alone.
    bool counting_ = false;
    std::uint64_t hangsSeen_ = 0;
    Status status_;
    // Empty until the first publish, which forces that one through.
    std::optional<Status> lastPublished_;
    std::optional<std::chrono::system_clock::time_point> lastHeartbeat_;
};

}  // namespace

// Returns 1 when the application's settings cannot be loaded, before any Engine, lock or listener
// exists. Otherwise it returns what run returns.
int runEngine(const EngineContext& context, std::int32_t id) {
    // Blocked before any thread starts, so every thread leaves them to the loop's signalfd.
    sigset_t signals;
    sigemptyset(&signals);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, sig);
    // Threads started later inherit this mask, so the signals reach only the signalfd read in run.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const std::string notifyId = settings::GetNotifyId(id);
    const std::string settingsFile = context.settingsFolder + settings::kSettingsFileName;
    std::optional<AppSettings> app;
    try {
        app = loadApplication(settingsFile, id);
    } catch (const SettingsError& error) {
        std::cerr << "Pingra: " << notifyId << ": cannot watch application " << id << ": " << error.what() << std::endl;
        return 1;
    }
    Engine engine(context, std::move(*app));
    return engine.run(signals);
}

}  // namespace tolvar::monitor
