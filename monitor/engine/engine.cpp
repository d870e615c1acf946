#include "monitor/engine/engine.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "channel/channel.h"
#include "channel/engine_files.h"
#include "channel/engine_lock.h"
#include "monitor/core/broker_link.h"
#include "monitor/core/checks/certificate_warning.h"
#include "monitor/core/checks/check_schedule.h"
#include "monitor/core/engine_log.h"
#include "monitor/core/engine_settings.h"
#include "monitor/core/incident_recorder.h"
#include "monitor/core/programs.h"
#include "monitor/core/watch_checkpoint.h"
#include "monitor/core/watcher.h"
#include "monitor/engine/alert_fan_out.h"
#include "monitor/engine/registry_reader.h"
#include "monitor/engine/settings_watch.h"
#include "monitor/engine/status_publisher.h"
#include "platform/iso_time.h"
#include "platform/reload_cause.h"
#include "platform/signal_fd.h"
#include "platform/thread_name.h"
#include "platform/unique_fd.h"
#include "settings/notify_id.h"
#include "settings/settings_folder.h"

namespace tolvar::monitor {

namespace {

using namespace std::chrono_literals;
using settings::ApplicationCheck;
using settings::CheckProblem;

constexpr auto kBatchTimeout = 60s;
constexpr auto kRestartTimeout = 300s;
constexpr const char* kBatchTitle = "BatchPath";
constexpr const char* kRestartTitle = "再起動ｺﾏﾝﾄﾞ";
// Heartbeats taken in one turn of the loop at most, so that a flood of them
// never holds up the signals and the deadlines.
constexpr int kMessagesPerTurn = 256;
// Refused senders are journaled at most this often, so that a flood of them
// cannot fill the journal.
constexpr auto kRefusalReportInterval = 60s;

// Heartbeats read from the broker in one turn of the loop; beyond this many,
// a flood is dropped rather than kept.
constexpr std::size_t kBrokerQueueLimit = 1024;
// Test page's requests kept until the registry was first read; beyond this many, dropped.
constexpr std::size_t kHeldTestActionLimit = 16;

// The settings file as last read, to tell a replaced one from the same.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    off_t size = 0;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec && size == other.size;
    }
};

std::optional<TimePoint> earliest(std::optional<TimePoint> a, std::optional<TimePoint> b) {
    if (!a || !b) return a ? a : b;
    return std::min(*a, *b);
}

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_mtim, st.st_size};
}

// A request of the test page (no author) or someone's restart (an author).
struct TestRequest {
    std::int32_t action = 0;
    std::string by;
};

// What the loop polls, each for one kind of event: the notice channel, the
// stop and reload signals, the threads handing over (wake_), the settings
// followed, the broker link.
enum EventSource : std::size_t { FromChannel, FromSignals, FromThreads, FromSettingsFiles, FromBroker, kEventSources };

// The engine's loop: one poll on the engine's clock decides everything. It
// reads the channel and talks to the broker itself; what may block (the
// registry, mail servers, webhooks, the broker's connect) runs on threads of
// its own and hands its results back through a descriptor the loop polls.
class Engine : public WatchEffects {
public:
    Engine(const EngineContext& context, ApplicationSettings app)
        : context_(context), app_(std::move(app)), settingsFile_(context.settingsFolder + settings::kSettingsFileName),
          settingsRead_(identityOf(settingsFile_)), log_(app_.notifyId(), std::to_string(::getpid())),
          files_(channel::engineFiles(context.runtimeFolder, app_.notifyId())),
          checkpoint_(files_.checkpoint.string(), WatchCheckpoint::currentBootId()),
          publisher_(context.runtimeFolder, app_.notifyId(), hostName(), log_, [this] { return clock_.wallNow(); }),
          alerts_(context, log_, [this] { wakeLoop(); }),
          programs_([this](const std::string& text, bool error) { log_.write(text, error); }) {
        log_.configure(app_.journal);
        publisher_.setNames(app_.name, hostName());
    }

    int run(const sigset_t& signals) {
        const auto lock = takeLock();
        if (!lock) return 1;
        const UniqueFd signalFd = signalFdOf(signals, SFD_NONBLOCK);

        std::optional<channel::Listener> listener;
        try {
            listener.emplace(app_.notifyId(), context_.runtimeFolder, context_.channelAccess, channel::ListenerRole::Engine,
                             channel::ListenerDrain::Caller);
        } catch (const std::exception& error) {
            log_.write(std::string("通知ﾁｬﾈﾙを開けないため終了します: ") + error.what(), true);
            std::cerr << "Pingra: " << app_.notifyId() << ": cannot listen: " << error.what() << std::endl;
            return 1;
        }

        log_.write("監視ｻｰﾋﾞｽを開始しました (" + app_.notifyId() + ", pid " + std::to_string(::getpid()) + ")", false);
        alerts_.startMail();
        registry_.emplace(context_.localMachineStore, hostName(), app_.id, wake_.get());
        Watcher watcher(*this, clock_.now(), checkpoint_.load());
        alerts_.resumeHang(app_, watcher.state(), clock_.now());
        watcher_ = &watcher;
        watcher.setAlertQuietMinutes(static_cast<int>(settings::kAlertQuietMinutes.missing));
        applyReportInterval();
        applyCheck();
        showAttention(watcher.state());
        publisher_.begin(watcher.state());
        history_.engineStarted(watcher.state());
        begun_ = true;

        std::optional<SettingsWatch> settingsWatch;
        if (!context_.toldOfChanges) {
            settingsWatch.emplace(context_.settingsFolder, context_.localMachineStore);
            if (!settingsWatch->problem().empty())
                log_.write("設定ﾌｧｲﾙの置き換えを監視できません。SIGHUP で読み直します: " + settingsWatch->problem(), true);
        }

        for (;;) {
            // The check's sockets follow the loop's own sources.
            fds_.assign(kEventSources, pollfd{-1, 0, 0});
            fds_[FromChannel] = {listener->fd(), POLLIN, 0};
            fds_[FromSignals] = {signalFd.get(), POLLIN, 0};
            fds_[FromThreads] = {wake_.get(), POLLIN, 0};
            fds_[FromSettingsFiles] = {settingsWatch ? settingsWatch->fd() : -1, POLLIN, 0};
            fds_[FromBroker] = broker_ ? broker_->pollEntry() : pollfd{-1, 0, 0};
            if (checks_) checks_->pollEntries(fds_);
            clock_.wait(fds_, earliest(earliest(watcher.nextDeadline(), broker_ ? broker_->nextDeadline() : std::nullopt),
                                       earliest(checks_ ? checks_->nextDeadline() : std::nullopt,
                                                windowsSeen_ ? std::optional(planAgainAt_) : std::nullopt)));
            const auto& fds = fds_;
            const auto ready = [&](EventSource source) { return (fds[source].revents & POLLIN) != 0; };
            if (ready(FromChannel)) {
                for (int taken = 0; taken < kMessagesPerTurn; ++taken) {
                    auto message = listener->receive();
                    if (!message) break;
                    handle(*message, watcher);
                }
                reportRefusals(*listener);
            }
            if (ready(FromSignals)) {
                signalfd_siginfo info{};
                while (::read(signalFd.get(), &info, sizeof info) == sizeof info) {
                    if (info.ssi_signo != SIGHUP) return stop();
                    reloadFor(static_cast<ReloadCause>(info.ssi_int));
                }
            }
            if (ready(FromThreads)) takeWakes(watcher);
            if (ready(FromSettingsFiles))
                for (const ReloadCause cause : settingsWatch->take()) reloadFor(cause);
            if (broker_) {
                broker_->service(fds[FromBroker].revents, clock_.now());
                takeBrokerHeartbeats(watcher);
            }
            if (checks_) {
                if (auto outcome = checks_->service(std::span(fds_).subspan(kEventSources), clock_.now()))
                    takeCheck(*outcome, watcher);
                reportLateChecks();
            }
            planWindow(watcher, false);
            watcher.tick(clock_.now());
            publisher_.failures(alerts_.mailFailures(), alerts_.webhookFailures());
            publisher_.publish();
        }
    }

    // WatchEffects
    void saveState(const WatchState& state) override {
        // Readers and the broker first: a hang's state is awaited, the kept copy only read at the next start.
        showAttention(state);
        publisher_.stateSaved(state);
        // After the readers: the history's thread, woken, may take the core from the loop. The state the
        // watcher saves as it starts is the restored one, which the history is told at the start.
        if (begun_) history_.stateSaved(state);
        // Synced before a change of phase, whose effects must never be repeated; new heartbeat values need not be.
        const bool phaseChanges = !savedPhase_ || *savedPhase_ != state.phase;
        try {
            checkpoint_.save(state, phaseChanges);
            savedPhase_ = state.phase;
        } catch (const std::exception& error) {
            log_.write(std::string("状態を保存できません: ") + error.what(), true);
        }
    }
    void log(const std::string& text, bool error) override { log_.write(text, error); }
    void notice(const std::string& text) override {
        alerts_.notice(app_.notifyId(), channel::notice(journalTime(clock_.wallNow()), app_.notifyId(), text));
    }
    void codedNotice(std::int32_t code, const std::string& text) override {
        alerts_.notice(app_.notifyId(),
                       channel::codedNotice(code, journalTime(clock_.wallNow()), app_.notifyId(), text));
    }
    void periodicReport(const std::string& report) override {
        countAlerts(alerts_.alert(app_, NotificationKind::Periodic, report));
        publisher_.publish();
    }
    void alert(const Alert& alert) override {
        countAlerts(alerts_.alert(app_, alert));
        publisher_.publish();
    }
    void startBatch() override {
        if (app_.batchPath.empty()) return;
        // Only this thread starts runs, so none can begin between the check and the start.
        if (programs_.running(kBatchTitle)) {
            log_.write(std::string(kBatchTitle) + " がまだ実行中のため、今回は実行しません", true);
            return;
        }
        programs_.start(kBatchTitle, {app_.batchPath}, kBatchTimeout);
    }
    RestartOutcome restart() override {
        if (programs_.running(kRestartTitle)) return RestartOutcome::StillRunning;
        const std::string& command = restartCommand_;
        const auto argv = splitCommandLine(command);
        if (argv.empty()) {
            log_.write("再起動ｺﾏﾝﾄﾞ (RestartCommand) が設定されていないため、再起動できません", true);
            return RestartOutcome::NoCommand;
        }
        log_.write("再起動します: " + command, false);
        programs_.start(kRestartTitle, argv, kRestartTimeout);
        publisher_.restarted();
        history_.restarted();
        publisher_.publish();
        return RestartOutcome::Started;
    }
    void checkRestart() override {
        restartChecksAsked_ = std::min(restartChecksAsked_ + 1, kHeldTestActionLimit);
        if (restartCheck_) return;  // answered with the check under way
        auto run = std::make_shared<RestartCheckRun>();
        run->wake.reset(::fcntl(wake_.get(), F_DUPFD_CLOEXEC, 0));
        restartCheck_ = run;
        try {
            std::thread([run, command = restartCommand_] {
                nameThisThread("restart-check");
                RestartCheck check = checkRestartCommand(command);
                {
                    std::lock_guard lock(run->mutex);
                    run->result = std::move(check);
                }
                const std::uint64_t one = 1;
                [[maybe_unused]] const auto written = ::write(run->wake.get(), &one, sizeof one);
            }).detach();
        } catch (const std::system_error&) {
            run->result = checkRestartCommand(restartCommand_);  // no thread left: asked here
            wakeLoop();
        }
    }

private:
    // Taken before the channel is listened to and the kept state is read.
    std::optional<channel::EngineLock> takeLock() {
        const std::string path = files_.lock.string();
        try {
            auto lock = channel::EngineLock::acquire(path);
            if (lock) return lock;
            log_.write("別の監視ｻｰﾋﾞｽが既にこのｱﾌﾟﾘｹｰｼｮﾝを監視しているため終了します (pid " + std::to_string(::getpid()) + ")",
                       true);
            std::cerr << "Pingra: " << app_.notifyId() << " is watched by another engine already (" << path << " is locked)"
                      << std::endl;
        } catch (const std::exception& error) {
            log_.write(std::string("監視ｻｰﾋﾞｽのﾛｯｸﾌｧｲﾙを開けないため終了します: ") + error.what(), true);
            std::cerr << "Pingra: " << app_.notifyId() << ": cannot lock " << path << ": " << error.what() << std::endl;
        }
        return std::nullopt;
    }

    // One line for the refusals since the last, naming the last sender as the kernel gave it.
    void reportRefusals(const channel::Listener& listener) {
        const std::size_t refused = listener.refusedCount();
        const auto now = clock_.now();
        if (refused == refusalsReported_ || (lastRefusalLine_ && now - *lastRefusalLine_ < kRefusalReportInterval)) return;
        const auto last = listener.lastRefused();
        if (!last) return;
        std::string kind(1, static_cast<char>(last->kind));
        if (last->kind == channel::MessageKind::TestAction) kind += " " + std::to_string(last->code);
        log_.write("送信を許可されていない送信元からの通知を破棄しました: " + std::to_string(refused - refusalsReported_) +
                       " 件 (最後: uid " + std::to_string(last->uid) + ", pid " + std::to_string(last->pid) + ", 種別 " +
                       kind + ")",
                   true);
        refusalsReported_ = refused;
        lastRefusalLine_ = now;
    }

    // A silence and an acknowledgement as the state shows them, the silence's end on the machine's clock.
    void showAttention(const WatchState& state) {
        const auto now = clock_.now();
        publisher_.attention(state.silencedUntil && *state.silencedUntil > now
                                 ? std::optional(clock_.wallNow() + (*state.silencedUntil - now))
                                 : std::nullopt,
                             state.silencedBy, state.silenceReason, state.acknowledgedBy);
        publisher_.hangBegan(state.hangBegan ? std::optional(clock_.wallNow() - (now - *state.hangBegan))
                                             : std::nullopt);
    }

    // Mails and posts sent, for the status and the history.
    void countAlerts(std::size_t count) {
        publisher_.mailed(count);
        history_.alerted(count);
    }

    void wakeLoop() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    }

    // Called while the broker link reads: queued, taken once it is done.
    void queueBrokerHeartbeat(std::string payload) {
        if (brokerQueue_.size() < kBrokerQueueLimit)
            brokerQueue_.push_back(std::move(payload));
        else
            ++brokerDropped_;
    }

    // What the threads handed over: registry values; failures only wake the loop.
    void takeWakes(Watcher& watcher) {
        std::uint64_t wakes;
        [[maybe_unused]] const auto read = ::read(wake_.get(), &wakes, sizeof wakes);
        if (auto values = registry_->take()) takeRegistry(std::move(*values), watcher);
        takeRestartCheck(watcher);
    }

    // A heartbeat from the broker counts as one from the channel; anything else is dropped.
    void takeBrokerHeartbeats(Watcher& watcher) {
        if (brokerQueue_.empty() && brokerDropped_ == 0) return;  // most turns
        std::deque<std::string> taken;
        taken.swap(brokerQueue_);
        for (const auto& payload : taken) {
            const auto message = channel::decode(payload);
            if (message && message->kind == channel::MessageKind::Alive)
                handle(*message, watcher);
            else
                ++brokerDropped_;
        }
        const auto now = clock_.now();
        if (brokerDropped_ == 0 || (lastBrokerDropLine_ && now - *lastBrokerDropLine_ < kRefusalReportInterval)) return;
        log_.write("MQTT の alive ﾄﾋﾟｯｸで受け取ったﾊｰﾄﾋﾞｰﾄでないﾒｯｾｰｼﾞを破棄しました: " + std::to_string(brokerDropped_) + " 件",
                   true);
        brokerDropped_ = 0;
        lastBrokerDropLine_ = now;
    }

    // The last good values stay in use when a read fails. The broker is the
    // one read first: a broker changed later needs the engine started again.
    void takeRegistry(RegistryRead read, Watcher& watcher) {
        if (!read.values) {
            log_.write("ﾚｼﾞｽﾄﾘを読めません: " + read.error, true);
            if (!registrySettled_) {
                countAlerts(alerts_.setServer(server_));
                settleBroker(std::nullopt);
                takeHeldTestActions(watcher);
            }
            return;
        }
        for (const std::string& line : read.unusable) log_.write(line, true);
        if (registryRead_ && *registryRead_ != *read.values) log_.write("ﾚｼﾞｽﾄﾘの設定を読み直しました", false);
        registryRead_ = read.values;
        alerts_.setMachineValues(*read.values);
        server_ = read.values->server;
        restartCommand_ = read.values->restartCommand;
        watcher.setRenotifyMinutes(read.values->renotifyMinutes, clock_.now());
        planWindow(watcher, true);
        watcher.setAlertQuietMinutes(read.values->alertQuietMinutes);
        // The alerts waiting for the first read name the machine as its topics do.
        if (!registrySettled_) alerts_.setMachine(read.values->mqtt.machine);
        countAlerts(alerts_.setServer(server_));
        if (registrySettled_) return;
        settleBroker(read.values->mqtt);
        takeHeldTestActions(watcher);
    }

    // The planned window under way or next, told to the watcher on its
    // clock; found again when the windows change and when it is over.
    void planWindow(Watcher& watcher, bool windowsChanged) {
        const TimePoint now = clock_.now();
        if (!registryRead_ || (!windowsChanged && (!windowsSeen_ || now < planAgainAt_))) return;
        windowsSeen_ = true;
        const auto wallNow = clock_.wallNow();
        const settings::WindowsOf windows = settings::windowsOf(registryRead_->windows, app_.notifyId(), wallNow);
        const auto onClock = [&](std::chrono::system_clock::time_point at) {
            return now + std::chrono::duration_cast<SteadyClock::duration>(at - wallNow);
        };
        std::optional<PlannedWindow> planned;
        if (windows.current || windows.next) {
            const settings::WindowSpan& span = windows.current ? *windows.current : *windows.next;
            const std::string& name = windows.current ? windows.currentName : windows.nextName;
            std::string reason;
            for (const auto& window : registryRead_->windows)
                if (window.name == name) reason = window.reason;
            planned = PlannedWindow{onClock(span.start), onClock(span.end), name, reason};
        }
        // With none planned, a day later: a window may come due more than a year ahead.
        planAgainAt_ = planned ? planned->end : now + std::chrono::hours(24);
        watcher.setPlannedWindow(std::move(planned), now);
        publisher_.nextWindow(windows.nextName, windows.next ? std::optional(windows.next->start) : std::nullopt,
                              windows.next ? std::optional(windows.next->end) : std::nullopt);
    }

    void takeRestartCheck(Watcher& watcher) {
        if (!restartCheck_) return;
        std::optional<RestartCheck> check;
        {
            std::lock_guard lock(restartCheck_->mutex);
            check = std::move(restartCheck_->result);
        }
        if (!check) return;
        restartCheck_.reset();
        for (; restartChecksAsked_ > 0; --restartChecksAsked_) watcher.restartChecked(*check);
    }

    void takeHeldTestActions(Watcher& watcher) {
        for (const TestRequest& request : heldTestActions_) testAction(request, watcher);
        heldTestActions_.clear();
    }

    // A restart with its author is someone's (the status page, the API), kept in the history whether it ran or
    // not; the test page's requests name nobody.
    void testAction(const TestRequest& request, Watcher& watcher) {
        if (request.by.empty() || request.action != static_cast<std::int32_t>(TestAction::Restart)) {
            watcher.onTestAction(request.action, clock_.now());
            return;
        }
        auto asked = watcher.onRestartAsked(request.by, clock_.now());
        history_.restartAsked(std::move(asked.by), asked.ran);
    }

    void settleBroker(const std::optional<Broker>& settings) {
        registrySettled_ = true;
        if (settings) {
            machineName_ = settings->machine;
            publisher_.setNames(app_.name, machineName());
        }
        if (!settings || settings->url.empty()) return;
        broker_ = BrokerLink::start(
            *settings, app_.notifyId(), [this](const std::string& text, bool error) { log_.write(text, error); },
            [this](std::string payload) { queueBrokerHeartbeat(std::move(payload)); }, clock_.now(), publisher_.willJson());
        alerts_.setBroker(broker_.get());
        publisher_.setBroker(broker_.get());
    }

    void alive(const Heartbeat& heartbeat, Watcher& watcher) {
        publisher_.heartbeat(clock_.now());
        watcher.onHeartbeat(heartbeat, clock_.now());
        publisher_.heartbeatTaken();
    }

    // A success is a heartbeat with the check's values; a failure is journaled when it differs from the one before,
    // and told by the hang it may become.
    void takeCheck(const CheckOutcome& outcome, Watcher& watcher) {
        const ApplicationCheck& check = app_.check;
        publisher_.checked(outcome.duration, outcome.certificateExpiry);
        if (outcome.ok) {
            if (!lastCheckFailure_.empty()) log_.write("確認に成功しました (" + std::to_string(outcome.duration.count()) + " ms)", false);
            lastCheckFailure_.clear();
            watcher.setFailureCause({});
            alive({check.restart, static_cast<std::uint32_t>(check.unstableSeconds) * 1000U,
                   static_cast<std::uint32_t>(check.restartDelaySeconds) * 1000U},
                  watcher);
        } else {
            if (outcome.failure != lastCheckFailure_) log_.write("確認に失敗しました: " + outcome.failure, true);
            lastCheckFailure_ = outcome.failure;
            watcher.setFailureCause(outcome.failure);
        }
        // A check over the connection of the one before reads no certificate: the last one read stands.
        if (outcome.certificateExpiry) certificateExpiry_ = outcome.certificateExpiry;
        if (certificateExpiry_) {
            if (auto warning = certificateWarning_.take(*certificateExpiry_, check.certificateWarningDays,
                                                        std::chrono::system_clock::now())) {
                log_.write(*warning, true);
                Alert told{AlertKind::CertificateExpiring, *warning};
                told.phase = watcher.state().phase;
                this->alert(told);
            }
        }
    }

    // An engine too busy to check on time says so, at most once a minute.
    void reportLateChecks() {
        const auto now = clock_.now();
        if (checks_->lateStarts() == lateChecksReported_ || (lastLateLine_ && now - *lastLateLine_ < kRefusalReportInterval))
            return;
        log_.write("確認が間隔より遅れて始まりました: " + std::to_string(checks_->lateStarts() - lateChecksReported_) +
                       " 回 (これまでの最大の遅れ " + std::to_string(checks_->mostLate().count()) + " ms)",
                   true);
        lateChecksReported_ = checks_->lateStarts();
        lastLateLine_ = now;
    }

    // A changed check starts again at once; the last failure is forgotten with the old one.
    void applyCheck() {
        if (checks_ && checkInUse_ == app_.check) return;
        checks_.reset();
        lateChecksReported_ = 0;
        certificateExpiry_.reset();
        checkInUse_ = app_.check;
        lastCheckFailure_.clear();
        watcher_->setFailureCause({});
        if (!app_.check.enabled()) return;
        if (const auto problem = CheckProblem(app_.check)) {
            log_.write("確認の設定が正しくないため、確認しません: " + *problem, true);
            return;
        }
        checks_.emplace(app_.check, clock_.now());
    }

    void handle(const channel::Message& message, Watcher& watcher) {
        switch (message.kind) {
            case channel::MessageKind::Alive:
                alive({message.code != 0, message.unstableMs, message.restartDelayMs}, watcher);
                break;
            case channel::MessageKind::TestAction:
                // The restart command is the registry's: until it was read, the test page waits for the answer.
                if (!registrySettled_) {
                    if (heldTestActions_.size() < kHeldTestActionLimit) heldTestActions_.push_back({message.code, message.a});
                } else {
                    testAction({message.code, message.a}, watcher);
                }
                break;
            case channel::MessageKind::Note:
                history_.noted(watcher.onNote(message.a, message.b));
                break;
            case channel::MessageKind::Silence:
                watcher.onSilence(message.code, message.a, message.b, clock_.now());
                break;
            case channel::MessageKind::Acknowledge:
                watcher.onAcknowledge(message.a, clock_.now());
                break;
            case channel::MessageKind::Failed:
                watcher.onFailed(message.a, clock_.now());
                break;
            default:
                break;  // our own notices and the channel's reports
        }
    }

    // The supervisor names what changed; a plain SIGHUP asks for everything.
    // A SIGHUP sent while one is pending is lost with its cause, so each
    // cause also catches the other's change: the settings file by its
    // identity, the registry by a read on its thread (journaled only when a
    // value changed).
    void reloadFor(ReloadCause cause) {
        switch (cause) {
            case ReloadCause::SettingsReplaced:
                reloadSettings(false);
                registry_->request();
                break;
            case ReloadCause::RegistryChanged:
                registry_->request();
                if (identityOf(settingsFile_) != settingsRead_) reloadSettings(false);
                break;
            default:
                reloadSettings(true);
                registry_->request();
                break;
        }
    }

    void reloadSettings(bool asked) {
        try {
            const auto identity = identityOf(settingsFile_);
            ApplicationSettings app = loadApplication(settingsFile_, app_.id);
            settingsRead_ = identity;
            const bool changed = !(app == app_);
            app_ = std::move(app);
            log_.configure(app_.journal);
            publisher_.setNames(app_.name, machineName());
            applyReportInterval();
            applyCheck();
            ::malloc_trim(0);  // as after the first read
            if (changed || asked)
                log_.write("設定を読み直しました (" + std::string(asked ? "SIGHUP" : "設定ﾌｧｲﾙの更新") + ")", false);
        } catch (const SettingsError& error) {
            log_.write("設定を読み直せません。前の設定で監視を続けます: " + std::string(error.what()), true);
        }
    }

    std::string machineName() const { return machineName_.empty() ? hostName() : machineName_; }

    void applyReportInterval() {
        const int minutes = app_.hasRecipients(NotificationKind::Periodic) ? app_.notification(NotificationKind::Periodic).reportMinutes() : 0;
        watcher_->setReportInterval(minutes, clock_.now());
    }

    int stop() {
        alerts_.stop();
        publisher_.failures(alerts_.mailFailures(), alerts_.webhookFailures());
        history_.engineStopped();
        publisher_.stop();
        const int running = programs_.running();
        log_.write("監視ｻｰﾋﾞｽを停止しました" +
                       (running > 0 ? " (実行中のﾌﾟﾛｸﾞﾗﾑ " + std::to_string(running) + " 件は終了を待ちません)" : std::string()),
                   false);
        if (running > 0 && context_.leaveRunningPrograms) context_.leaveRunningPrograms(0);
        return 0;
    }

    const EngineContext& context_;
    EngineClock& clock_ = context_.clock;
    ApplicationSettings app_;
    const std::string settingsFile_;
    std::optional<FileIdentity> settingsRead_;
    EngineLog log_;
    IncidentRecorder history_{context_.localMachineStore, app_.id, clock_, WallAnchor::of(clock_),
                              [this](const std::string& text, bool error) { log_.write(text, error); }};
    const channel::EngineFiles files_;
    WatchCheckpoint checkpoint_;
    std::optional<WatchPhase> savedPhase_;
    StatusPublisher publisher_;
    bool begun_ = false;  // the history told of the start
    // Wakes the loop for the registry's values and the failures of the mail and webhook threads (declared before those,
    // which write to it until they end).
    const UniqueFd wake_{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    AlertFanOut alerts_;
    ProgramRunner programs_;
    std::optional<RegistryReader> registry_;
    std::optional<RegistryValues> registryRead_;  // the last good values
    bool windowsSeen_ = false;  // the planned windows were read
    TimePoint planAgainAt_{};
    MailServer server_;                           // ... of them, or none
    std::string restartCommand_;
    bool registrySettled_ = false;  // read once, or failed to be
    std::vector<TestRequest> heldTestActions_;
    // The test page's restart check asks sudo, which may take seconds: it runs
    // on a thread of its own that a stop does not wait for, and hands its
    // answer over through a descriptor of its own that wakes the loop.
    struct RestartCheckRun {
        std::mutex mutex;
        std::optional<RestartCheck> result;
        UniqueFd wake;
    };
    std::shared_ptr<RestartCheckRun> restartCheck_;
    std::size_t restartChecksAsked_ = 0;  // answered together when the check under way ends
    std::string machineName_;
    Watcher* watcher_ = nullptr;
    std::size_t refusalsReported_ = 0;
    std::optional<TimePoint> lastRefusalLine_;

    // Heartbeats the broker link read, for the loop to take (declared before broker_, which feeds them).
    std::deque<std::string> brokerQueue_;
    std::size_t brokerDropped_ = 0;  // since the last journal line
    std::optional<TimePoint> lastBrokerDropLine_;
    std::unique_ptr<BrokerLink> broker_;

    // The application's check, when it has one, and what its last failure said.
    std::optional<CheckSchedule> checks_;
    ApplicationCheck checkInUse_;
    std::string lastCheckFailure_;
    CertificateWarning certificateWarning_;
    std::optional<std::chrono::system_clock::time_point> certificateExpiry_;  // as last read
    std::uint64_t lateChecksReported_ = 0;
    std::optional<TimePoint> lastLateLine_;
    std::vector<pollfd> fds_;  // the loop's entries, kept from turn to turn
};

}  // namespace

int runEngine(const EngineContext& context, std::int32_t id) {
    // Blocked before any thread starts, so every thread leaves them to the loop's signalfd.
    const sigset_t signals = blockedSignals({SIGTERM, SIGINT, SIGHUP});
    const std::string notifyId = settings::GetNotifyId(id);
    const std::string settingsFile = context.settingsFolder + settings::kSettingsFileName;
    std::optional<ApplicationSettings> app;
    try {
        app = loadApplication(settingsFile, id);
    } catch (const SettingsError& error) {
        std::cerr << "Pingra: " << notifyId << ": cannot watch application " << id << ": " << error.what() << std::endl;
        return 1;
    }
    // Reading one application parses the settings of all of them: the heap
    // that took goes back, or each of a thousand engines keeps megabytes of it.
    ::malloc_trim(0);
    Engine engine(context, std::move(*app));
    return engine.run(signals);
}

}  // namespace tolvar::monitor
