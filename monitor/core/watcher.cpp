#include "monitor/core/watcher.h"

namespace tolvar::monitor {

namespace {

std::string heartbeatText(const Heartbeat& beat) {
    return "再起動 " + std::to_string(beat.restart ? 1 : 0) + ", 無応答時間 " + std::to_string(beat.unstableMs) +
           " ms, 再起動待ち " + std::to_string(beat.restartDelayMs) + " ms";
}

}  // namespace

Watcher::Watcher(WatchEffects& effects, TimePoint now, std::optional<WatchState> restored)
    : effects_(effects), lastAlive_(now) {
    if (!restored) return;
    state_ = *restored;
    hangsReported_ = state_.hangs;
    // The last heartbeat before the engine stopped is not kept; the time
    // since start counts, which delays a detection by at most one unstable time.
    effects_.log(std::string("前回の状態を引き継ぎました (") + phaseText(state_.phase) + ", " +
                     heartbeatText(state_.latest) + ")",
                 false);
}

void Watcher::enter(WatchPhase phase) {
    state_.phase = phase;
    effects_.saveState(state_);
}

void Watcher::onHeartbeat(const Heartbeat& heartbeat, TimePoint now) {
    ++counters_.heartbeats;
    lastAlive_ = now;
    const bool changed = !(heartbeat == state_.latest);
    state_.latest = heartbeat;
    switch (state_.phase) {
        case WatchPhase::Waiting:
            enter(WatchPhase::Watching);
            effects_.log("監視を開始しました (" + heartbeatText(heartbeat) + ")", false);
            recordedValues_ = heartbeat;
            nextValueRecord_ = now + kValueLogGap;
            return;
        case WatchPhase::Watching:
            if (changed) valuesChanged(now);
            return;
        case WatchPhase::Hung:
        case WatchPhase::RestartPending: {
            const bool cancelled = state_.phase == WatchPhase::RestartPending;
            ++counters_.recoveries;
            enter(WatchPhase::Watching);
            const std::string text =
                cancelled ? "応答が戻りました。再起動を中止しました。" : "応答が戻りました。";
            effects_.log(text, false);
            effects_.notice(text);
            return;
        }
        case WatchPhase::Restarted: {
            enter(WatchPhase::Watching);
            const std::string text = "再起動後の応答を確認しました。";
            effects_.log(text, false);
            effects_.notice(text);
            effects_.mail(NotificationKind::AfterRestart, {});
            return;
        }
    }
}

void Watcher::restartChecked(const RestartCheck& check) {
    const std::string why = check.reason.empty() && check.command.empty() ? "再起動ｺﾏﾝﾄﾞ未設定" : check.reason;
    effects_.log("ﾃｽﾄ: 再起動権限 [" + check.account + "] " + (check.allowed ? "OK" : "NG") +
                     (why.empty() ? std::string() : " (" + why + ")"),
                 !check.allowed);
    const auto field = [](std::string text) {
        for (char& c : text)
            if (c == '\t') c = ' ';
        return text;
    };
    // Fields from 0: what, the command, the account, the verdict, why.
    effects_.notice("再起動権限\t" + field(check.command) + "\t" + check.account + "\t" + (check.allowed ? "OK" : "NG") +
                    (why.empty() ? std::string() : "\t" + field(why)));
}

void Watcher::onTestAction(std::int32_t action, TimePoint now) {
    switch (static_cast<TestAction>(action)) {
        case TestAction::CheckRestart:
            effects_.checkRestart();
            return;
        case TestAction::HangNotice:
            effects_.log("ﾃｽﾄ: ﾄﾙﾊﾞｰ通知", false);
            effects_.codedNotice(kHangCode, "ﾄﾙﾊﾞｰ通知のﾃｽﾄ");
            return;
        case TestAction::Restart:
            effects_.log("ﾃｽﾄ: 再起動を要求されました", false);
            requestedRestart(now);
            return;
    }
    effects_.log("不明なﾃｽﾄ要求を無視しました (ACTION=" + std::to_string(action) + ")", true);
}

// A flood of heartbeats whose values keep changing costs one save and one line a second.
void Watcher::valuesChanged(TimePoint now) {
    if (now >= nextValueRecord_) recordValues(now);
    else valuesPending_ = true;
}

void Watcher::recordValues(TimePoint now) {
    valuesPending_ = false;
    nextValueRecord_ = now + kValueLogGap;
    if (state_.latest == recordedValues_) return;
    recordedValues_ = state_.latest;
    effects_.saveState(state_);
    effects_.log("監視の値が変わりました (" + heartbeatText(state_.latest) + ")", false);
}

void Watcher::setReportInterval(int minutes, TimePoint now) {
    if (minutes == reportMinutes_) return;
    reportMinutes_ = minutes;
    nextReport_ = now + std::chrono::minutes(minutes);
}

std::optional<TimePoint> Watcher::hangDeadline() const {
    if (state_.phase != WatchPhase::Watching || state_.latest.unstableMs == 0) return std::nullopt;
    return lastAlive_ + std::chrono::milliseconds(state_.latest.unstableMs);
}

std::optional<TimePoint> Watcher::nextDeadline() const {
    std::optional<TimePoint> next = hangDeadline();
    auto consider = [&next](TimePoint at) {
        if (!next || at < *next) next = at;
    };
    if (state_.phase == WatchPhase::RestartPending) consider(state_.restartDue);
    if (reportMinutes_ > 0) consider(nextReport_);
    if (valuesPending_) consider(nextValueRecord_);
    return next;
}

void Watcher::tick(TimePoint now) {
    if (auto due = hangDeadline(); due && now >= *due) detectHang(now);
    if (state_.phase == WatchPhase::RestartPending && now >= state_.restartDue) restartWhenDue(now);
    if (reportMinutes_ > 0 && now >= nextReport_) report(now);
    if (valuesPending_ && now >= nextValueRecord_) recordValues(now);
}

void Watcher::detectHang(TimePoint now) {
    ++state_.hangs;
    state_.restartDue = now + std::chrono::milliseconds(state_.latest.restartDelayMs);
    enter(state_.latest.restart ? WatchPhase::RestartPending : WatchPhase::Hung);
    const std::string text = "ﾄﾙﾊﾞｰを検出しました。" + std::to_string(state_.latest.unstableMs) +
                             " ms の間、応答がありません。";
    effects_.log(text, true);
    effects_.codedNotice(kHangCode, text);
    effects_.mail(NotificationKind::NoResponse, {});
    effects_.startBatch();
    if (state_.latest.restart) {
        effects_.log(std::to_string(state_.latest.restartDelayMs) + " ms 後に再起動します (それまでに応答が戻れば中止します)",
                     false);
    }
}

std::optional<TimePoint> Watcher::restartAllowedAt() const {
    if (!lastRestart_) return std::nullopt;
    return *lastRestart_ + kMinRestartGap;
}

void Watcher::restartWhenDue(TimePoint now) {
    const auto allowed = restartAllowedAt();
    if (allowed && now < *allowed) {
        state_.restartDue = *allowed;
        enter(WatchPhase::RestartPending);
        effects_.log("前回の再起動から " + std::to_string(kMinRestartGap.count()) +
                         " 秒たつまで再起動を待ちます (それまでに応答が戻れば中止します)",
                     false);
        return;
    }
    // Kept should the previous command still run: the phase goes back with it.
    state_.restartDue = now + kMinRestartGap;
    if (runRestart(now) != RestartOutcome::StillRunning) return;
    effects_.log("前回の再起動ｺﾏﾝﾄﾞがまだ終わらないため、再起動を " + std::to_string(kMinRestartGap.count()) +
                     " 秒後に延ばします",
                 true);
}

void Watcher::requestedRestart(TimePoint now) {
    std::string refused;
    if (const auto allowed = restartAllowedAt(); allowed && now < *allowed)
        refused = "前回の再起動から " + std::to_string(kMinRestartGap.count()) + " 秒たっていないため、再起動しません。";
    else if (runRestart(now) == RestartOutcome::StillRunning)
        refused = "再起動ｺﾏﾝﾄﾞの実行中のため、再起動しません。";
    if (refused.empty()) return;
    effects_.log("ﾃｽﾄ: " + refused, true);
    effects_.notice(refused);
}

RestartOutcome Watcher::runRestart(TimePoint now) {
    // Entered before the command runs: a killed engine must not run it twice.
    const WatchPhase before = state_.phase;
    enter(WatchPhase::Restarted);
    const RestartOutcome outcome = effects_.restart();
    if (outcome != RestartOutcome::StillRunning) ++counters_.restarts;
    if (outcome == RestartOutcome::Started) {
        lastRestart_ = now;
        return outcome;
    }
    enter(before == WatchPhase::RestartPending && outcome == RestartOutcome::NoCommand ? WatchPhase::Hung : before);
    return outcome;
}

void Watcher::report(TimePoint now) {
    while (nextReport_ <= now) nextReport_ += std::chrono::minutes(reportMinutes_);
    const std::string text = "状態: " + std::string(phaseText(state_.phase)) + "\r\n" +
                             "応答: " + std::to_string(counters_.heartbeats) + " 回\r\n" +
                             "ﾄﾙﾊﾞｰ: " + std::to_string(state_.hangs - hangsReported_) + " 回\r\n" +
                             "回復: " + std::to_string(counters_.recoveries) + " 回\r\n" +
                             "再起動: " + std::to_string(counters_.restarts) + " 回\r\n";
    counters_ = {};
    hangsReported_ = state_.hangs;
    effects_.log("定時状態を通知します (" + std::string(phaseText(state_.phase)) + ")", false);
    effects_.mail(NotificationKind::Periodic, text);
}

}  // namespace tolvar::monitor
