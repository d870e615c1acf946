#include "monitor/core/watcher.h"

#include "channel/engine_status.h"
#include "platform/one_line.h"

namespace tolvar::monitor {

std::string durationText(std::chrono::seconds span) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(span);
    const auto seconds = span - minutes;
    return (minutes.count() > 0 ? std::to_string(minutes.count()) + " 分 " : std::string()) +
           std::to_string(seconds.count()) + " 秒";
}

namespace {

// An administrator's words as one line of the journal and the kept state,
// cut (between characters) where it would crowd them.
std::string oneLine(const std::string& text, std::size_t longest = 256) {
    std::string line = tolvar::oneLine(text);
    if (line.size() > longest) {
        std::size_t cut = longest;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
    }
    return line;
}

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
        case WatchPhase::RestartPending:
        case WatchPhase::Restarted:
            recover(now);
            return;
    }
}

void Watcher::recover(TimePoint now) {
    const WatchPhase before = state_.phase;
    const auto began = state_.hangBegan;
    const bool alerted = began && state_.hangAlerted && !silenced(now);
    const std::string acknowledgedBy = state_.acknowledgedBy;
    state_.hangBegan.reset();
    state_.hangAlerted = false;
    state_.acknowledgedBy.clear();
    nextRepeat_.reset();
    repeats_ = 0;
    // Every hang that ends is one recovery, whether a restart ended it or not.
    if (began || before != WatchPhase::Restarted) ++counters_.recoveries;
    enter(WatchPhase::Watching);
    const std::string text = before == WatchPhase::Restarted       ? "再起動後の応答を確認しました。"
                             : before == WatchPhase::RestartPending ? "応答が戻りました。再起動を中止しました。"
                                                                    : "応答が戻りました。";
    effects_.log(text, false);
    effects_.notice(text);
    // Without a hang (a restart the test page asked for) the restart's own alert told it all.
    if (!began || !alerted) return;  // nobody was told of the hang (silenced or held back)
    const bool restarted = before == WatchPhase::Restarted;
    Alert recovery{restarted ? AlertKind::RecoveredAfterRestart : AlertKind::Recovered};
    recovery.lasted = std::chrono::duration_cast<std::chrono::milliseconds>(now - *began);
    recovery.phase = WatchPhase::Watching;
    recovery.by = acknowledgedBy;
    recovery.report = "応答が戻りました" + std::string(restarted ? " (再起動後)" : "") + "。停止時間: " +
                      durationText(std::chrono::duration_cast<std::chrono::seconds>(*recovery.lasted));
    effects_.alert(recovery);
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
            requestedRestart(now, "ﾃｽﾄ: ");
            return;
    }
    effects_.log("不明なﾃｽﾄ要求を無視しました (ACTION=" + std::to_string(action) + ")", true);
}

void Watcher::onSilence(std::int32_t minutes, const std::string& by, const std::string& reason, TimePoint now) {
    const std::string who = by.empty() ? "不明" : oneLine(by);
    if (minutes <= 0) {
        if (!silenced(now)) {
            effects_.log("保守の終了を要求されましたが、保守中ではありません (" + who + ")", false);
            return;
        }
        endSilence(now, who);
        return;
    }
    state_.silencedUntil = now + std::chrono::minutes(minutes);
    state_.silencedBy = who;
    state_.silenceReason = oneLine(reason);
    effects_.saveState(state_);
    const std::string text = "保守中: " + std::to_string(minutes) + " 分の間、通知、BatchPath と再起動を止めます (" +
                             who + (state_.silenceReason.empty() ? "" : ": " + state_.silenceReason) + ")";
    effects_.log(text, false);
    effects_.notice(text);
}

void Watcher::endSilence(TimePoint now, const std::string& by) {
    Alert ended{AlertKind::SilenceEnded, "保守中に検出したﾄﾙﾊﾞｰが続いています。"};
    ended.by = state_.silencedBy;
    ended.reason = state_.silenceReason;
    state_.silencedUntil.reset();
    state_.silencedBy.clear();
    state_.silenceReason.clear();
    effects_.saveState(state_);
    const std::string text = by.empty() ? "保守の時間が終わりました。" : "保守を終了しました (" + by + ")。";
    effects_.log(text, false);
    effects_.notice(text);
    // A hang that came during the silence and lasts is alerted now, as if it had just come due.
    if (state_.hangBegan && !state_.hangAlerted && state_.phase == WatchPhase::Hung)
        alertHang(now, std::move(ended));
}

// A planned window silences as an administrator's silence does, so the rest
// of the watcher knows only silences.
void Watcher::setPlannedWindow(std::optional<PlannedWindow> window, TimePoint now) {
    window_ = std::move(window);
    applyPlannedWindow(now);
}

void Watcher::applyPlannedWindow(TimePoint now) {
    if (!window_ || now < window_->start) return;
    if (now >= window_->end) {
        window_.reset();
        return;
    }
    // Once per window: ended early by someone, it stays ended.
    if (windowApplied_ == window_->end) return;
    windowApplied_ = window_->end;
    // A silence under way that lasts as long or longer (the window's own,
    // kept over a restart of the engine to the second, or an administrator's)
    // stays as it is.
    if (state_.silencedUntil && *state_.silencedUntil + std::chrono::seconds(1) >= window_->end) return;
    state_.silencedUntil = window_->end;
    state_.silencedBy = std::string(channel::kPlannedWindowBy) + window_->name;
    state_.silenceReason = oneLine(window_->reason);
    effects_.saveState(state_);
    const auto minutes = std::chrono::ceil<std::chrono::minutes>(window_->end - now).count();
    const std::string text = "保守中: " + state_.silencedBy + " により " + std::to_string(minutes) +
                             " 分の間、通知、BatchPath と再起動を止めます" +
                             (state_.silenceReason.empty() ? "" : " (" + state_.silenceReason + ")");
    effects_.log(text, false);
    effects_.notice(text);
}

void Watcher::onAcknowledge(const std::string& by, TimePoint now) {
    const std::string who = by.empty() ? "不明" : oneLine(by);
    if (!state_.hangBegan) {
        effects_.log("ﾄﾙﾊﾞｰの確認を受けましたが、ﾄﾙﾊﾞｰは起きていません (" + who + ")", false);
        return;
    }
    if (!state_.acknowledgedBy.empty()) {
        // Told once: the people on call know who is on it.
        effects_.log("ﾄﾙﾊﾞｰの確認を再び受けました (" + who + ")。" + state_.acknowledgedBy + " が確認済みです。", false);
        return;
    }
    state_.acknowledgedBy = who;
    nextRepeat_.reset();
    effects_.saveState(state_);
    const std::string text = "ﾄﾙﾊﾞｰの確認を受けました (" + who + ")。通知の繰り返しを止めます。";
    effects_.log(text, false);
    effects_.notice(text);
    if (state_.hangAlerted && !silenced(now)) effects_.alert(hangAlert(AlertKind::Acknowledged, text, now));
}

void Watcher::onFailed(const std::string& why, TimePoint now) {
    const std::string said = oneLine(why);
    const std::string text = "ｱﾌﾟﾘｹｰｼｮﾝが失敗を報告しました。" + (said.empty() ? std::string() : " (" + said + ")");
    if (state_.phase != WatchPhase::Waiting && state_.phase != WatchPhase::Watching) {
        effects_.log(text + " ﾄﾙﾊﾞｰは既に検出しています。", true);
        return;
    }
    detectHang(now, text, AlertKind::FailureReported);
}

void Watcher::setRenotifyMinutes(int minutes, TimePoint now) {
    if (minutes == renotifyMinutes_) return;
    renotifyMinutes_ = minutes;
    nextRepeat_.reset();
    scheduleRepeat(now);
}

void Watcher::scheduleRepeat(TimePoint now) {
    if (renotifyMinutes_ > 0 && state_.hangBegan && state_.hangAlerted && state_.acknowledgedBy.empty())
        nextRepeat_ = now + std::chrono::minutes(renotifyMinutes_);
}

void Watcher::repeat(TimePoint now) {
    while (*nextRepeat_ <= now) *nextRepeat_ += std::chrono::minutes(renotifyMinutes_);
    ++repeats_;
    const auto lasted = std::chrono::duration_cast<std::chrono::seconds>(now - *state_.hangBegan);
    const std::string text = "ﾄﾙﾊﾞｰが続いています (" + durationText(lasted) + ")。通知を繰り返します (" +
                             std::to_string(repeats_) + " 回目)";
    effects_.log(text, true);
    Alert again = hangAlert(AlertKind::Repeat, text, now);
    again.count = repeats_;
    effects_.alert(again);
}

// The quiet time after a hang alert ended: one alert for the hangs held back in it.
void Watcher::summarise(TimePoint now) {
    const std::uint64_t held = state_.dampedHangs;
    state_.quietUntil.reset();
    state_.dampedHangs = 0;
    // The summary tells of a hang under way: its end will be told too.
    if (state_.hangBegan && !state_.hangAlerted) {
        state_.hangAlerted = true;
        scheduleRepeat(now);
    }
    effects_.saveState(state_);
    const std::string text = "通知を控えた間のﾄﾙﾊﾞｰ: " + std::to_string(held) + " 回\r\n現在の状態: " +
                             phaseText(state_.phase);
    effects_.log("通知を控えた間にﾄﾙﾊﾞｰが " + std::to_string(held) + " 回ありました。まとめて通知します (現在の状態: " +
                     phaseText(state_.phase) + ")",
                 false);
    Alert summary = hangAlert(AlertKind::Summary, text, now);
    summary.count = held;
    effects_.alert(summary);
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
    if (window_ && windowApplied_ != window_->end) consider(window_->start);
    if (state_.silencedUntil) {
        // While silenced only the end of the silence and what is only journaled are due.
        consider(*state_.silencedUntil);
    } else {
        if (state_.phase == WatchPhase::RestartPending) consider(state_.restartDue);
        if (nextRepeat_) consider(*nextRepeat_);
        if (state_.quietUntil && state_.dampedHangs > 0) consider(*state_.quietUntil);
    }
    if (reportMinutes_ > 0) consider(nextReport_);
    if (valuesPending_) consider(nextValueRecord_);
    return next;
}

void Watcher::tick(TimePoint now) {
    if (state_.silencedUntil && now >= *state_.silencedUntil) endSilence(now, {});
    applyPlannedWindow(now);
    if (auto due = hangDeadline(); due && now >= *due)
        detectHang(now, "ﾄﾙﾊﾞｰを検出しました。" + std::to_string(state_.latest.unstableMs) + " ms の間、" +
                            (failureCause_.empty() ? "応答がありません。" : "確認に成功していません (最後の失敗: " + failureCause_ + ")。"),
                   AlertKind::NoResponse);
    if (!state_.silencedUntil) {
        if (state_.phase == WatchPhase::RestartPending && now >= state_.restartDue) restartWhenDue(now);
        if (nextRepeat_ && now >= *nextRepeat_) repeat(now);
        if (state_.quietUntil && state_.dampedHangs > 0 && now >= *state_.quietUntil) summarise(now);
    }
    if (reportMinutes_ > 0 && now >= nextReport_) report(now);
    if (valuesPending_ && now >= nextValueRecord_) recordValues(now);
}

void Watcher::detectHang(TimePoint now, const std::string& text, AlertKind kind) {
    ++state_.hangs;
    state_.hangBegan = now;
    state_.hangAlerted = false;
    state_.acknowledgedBy.clear();
    nextRepeat_.reset();
    repeats_ = 0;
    if (silenced(now)) {
        // Journaled and shown in the state, nothing sent and nothing run: the end of the silence alerts it if it lasts.
        enter(WatchPhase::Hung);
        effects_.log(text + " (保守中のため通知しません)", true);
        return;
    }
    if (state_.quietUntil && now < *state_.quietUntil) {
        // Held back: counted for the summary; the hang's own work goes on.
        ++state_.dampedHangs;
        actOnHang(now, text, std::nullopt);
        return;
    }
    alertHang(now, {kind, text});
}

void Watcher::alertHang(TimePoint now, Alert alert) {
    state_.hangAlerted = true;
    if (quietMinutes_ > 0) state_.quietUntil = now + std::chrono::minutes(quietMinutes_);
    const std::string text = alert.report;
    actOnHang(now, text, std::move(alert));
    scheduleRepeat(now);
}

Alert Watcher::hangAlert(AlertKind kind, std::string report, TimePoint now) const {
    Alert alert{kind, std::move(report)};
    if (state_.hangBegan) alert.lasted = std::chrono::duration_cast<std::chrono::milliseconds>(now - *state_.hangBegan);
    alert.phase = state_.phase;
    if (state_.phase == WatchPhase::RestartPending && state_.restartDue > now)
        alert.restartDelay = std::chrono::duration_cast<std::chrono::milliseconds>(state_.restartDue - now);
    alert.by = state_.acknowledgedBy;
    return alert;
}

void Watcher::actOnHang(TimePoint now, const std::string& text, std::optional<Alert> alert) {
    state_.restartDue = now + std::chrono::milliseconds(state_.latest.restartDelayMs);
    // Told before anything else is done for it: when many applications hang
    // at once, each notice waits only for the notices before it.
    effects_.codedNotice(kHangCode, text);
    enter(state_.latest.restart ? WatchPhase::RestartPending : WatchPhase::Hung);
    effects_.log(alert ? text : text + " (直前の通知から間もないため、通知を控えます)", true);
    if (alert) {
        // With the state the hang has now that it is acted on.
        Alert told = hangAlert(alert->kind, alert->report, now);
        told.by = alert->by;
        told.reason = alert->reason;
        effects_.alert(told);
    }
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

std::string Watcher::onNote(const std::string& by, const std::string& text) {
    // A note is read, not skimmed: longer than a reason, still one journal line.
    constexpr std::size_t kLongestNote = 1024;
    const std::string who = by.empty() ? "不明" : oneLine(by);
    const std::string said = oneLine(text, kLongestNote);
    effects_.log("ﾒﾓ (" + who + "): " + said, false);
    return who + ": " + said;
}

Watcher::AskedRestart Watcher::onRestartAsked(const std::string& by, TimePoint now) {
    std::string who = by.empty() ? "不明" : oneLine(by);
    effects_.log("再起動を要求されました (" + who + ")", false);
    const bool ran = requestedRestart(now, "再起動の要求 (" + who + "): ");
    return {std::move(who), ran};
}

bool Watcher::requestedRestart(TimePoint now, const std::string& asked) {
    std::string refused;
    RestartOutcome outcome = RestartOutcome::StillRunning;
    if (const auto allowed = restartAllowedAt(); allowed && now < *allowed)
        refused = "前回の再起動から " + std::to_string(kMinRestartGap.count()) + " 秒たっていないため、再起動しません。";
    else if ((outcome = runRestart(now)) == RestartOutcome::StillRunning)
        refused = "再起動ｺﾏﾝﾄﾞの実行中のため、再起動しません。";
    if (refused.empty()) return outcome == RestartOutcome::Started;
    effects_.log(asked + refused, true);
    effects_.notice(refused);
    return false;
}

RestartOutcome Watcher::runRestart(TimePoint now) {
    // Entered before the command runs: a killed engine must not run it twice.
    const WatchPhase before = state_.phase;
    enter(WatchPhase::Restarted);
    const RestartOutcome outcome = effects_.restart();
    if (outcome != RestartOutcome::StillRunning) ++counters_.restarts;
    if (outcome == RestartOutcome::Started) {
        lastRestart_ = now;
        // Of a hang they were told of, or of a restart the test page asked for.
        if ((!state_.hangBegan || state_.hangAlerted) && !silenced(now))
            effects_.alert(hangAlert(AlertKind::RestartDone, "再起動ｺﾏﾝﾄﾞを実行しました。", now));
        return outcome;
    }
    enter(before == WatchPhase::RestartPending && outcome == RestartOutcome::NoCommand ? WatchPhase::Hung : before);
    return outcome;
}

void Watcher::report(TimePoint now) {
    while (nextReport_ <= now) nextReport_ += std::chrono::minutes(reportMinutes_);
    if (silenced(now)) {
        // The counts wait for the first report after the silence.
        effects_.log("保守中のため定時状態を通知しません", false);
        return;
    }
    const std::string text = "状態: " + std::string(phaseText(state_.phase)) + "\r\n" +
                             "応答: " + std::to_string(counters_.heartbeats) + " 回\r\n" +
                             "ﾄﾙﾊﾞｰ: " + std::to_string(state_.hangs - hangsReported_) + " 回\r\n" +
                             "回復: " + std::to_string(counters_.recoveries) + " 回\r\n" +
                             "再起動: " + std::to_string(counters_.restarts) + " 回\r\n";
    counters_ = {};
    hangsReported_ = state_.hangs;
    effects_.log("定時状態を通知します (" + std::string(phaseText(state_.phase)) + ")", false);
    effects_.periodicReport(text);
}

}  // namespace tolvar::monitor
