/*
 * Keeps one constexpr table with a CommandDef per Command, placed at its enumerator's index, which
 * a static_assert checks at compile time. commandDef looks a command up by that index, and
 * commandEnabled maps the entry's availability onto the current CommandState that the main window
 * passes in. The table gives each command's menu object name, caption, shortcut, toolbar key, tip
 * and frmMain handler.
 */
#include "console/ui/console_commands.h"

#include "console/ui/frmMain.h"

namespace tolvar::console {

namespace {

using enum Command;
using A = Availability;

// Entries with an empty button key get no toolbar button, and the three schedule items have a null
// handler, so choosing them does nothing.
constexpr std::array<CommandDef, kCommandCount> kCommands{{
    {FileNew, "mnuFileNew", "新規作成...(&N)", "Ctrl+N", "new", "ｱﾌﾟﾘｹｰｼｮﾝの新規作成", &frmMain::mnuFileNew_Click, A::Always},
    {FileCopy, "mnuFileCopy", "複製(&C)", "", "copy", "ｱﾌﾟﾘｹｰｼｮﾝの複製", &frmMain::mnuFileCopy_Click, A::LocalRow},
    {FileDelete, "mnuFileDelete", "削除(&D)", "", "delete", "ｱﾌﾟﾘｹｰｼｮﾝの削除", &frmMain::mnuFileDelete_Click, A::LocalRow},
    {FileRemoveGone, "mnuFileRemoveGone", "異常終了した行を一覧から外す(&R)...", "", "", "", &frmMain::mnuFileRemoveGone_Click, A::GoneRow},
    {FileProperties, "mnuFileProperties", "ﾌﾟﾛﾊﾟﾃｨ...(&I)", "", "prop", "ﾌﾟﾛﾊﾟﾃｨ", &frmMain::mnuFileProperties_Click, A::LocalRow},
    {FileTest, "mnuFileTest", "環境ﾃｽﾄ...", "", "", "", &frmMain::mnuFileTest_Click, A::LocalRow},
    {FileHistory, "mnuFileHistory", "障害履歴...(&H)", "", "", "", &frmMain::mnuFileHistory_Click, A::LocalRow},
    {FileClose, "mnuFileClose", "終了(&X)", "", "", "", &frmMain::mnuFileClose_Click, A::Always},
    {ToolsTest, "mnuToolsTest", "動作環境ﾃｽﾄ", "", "", "", &frmMain::mnuToolsTest_Click, A::Always},
    {ToolRealtime, "mnuToolRealtime", "ﾘｱﾙﾀｲﾑﾓﾆﾀｰ...", "", "realtime", "ﾘｱﾙﾀｲﾑﾓﾆﾀｰ", &frmMain::mnuToolRealtime_Click, A::AnyRow},
    {ToolsKelvo, "mnuToolsKelvo", "ﾛｸﾞﾋﾞｭｰｱｰ...", "", "log", "ﾛｸﾞﾋﾞｭｰｱｰ", &frmMain::mnuToolsKelvo_Click, A::LocalRow},
    {ToolWizard, "mnuToolWizard", "ｿｰｽｳｨｻﾞｰﾄﾞ...", "", "wizard", "ｿｰｽｳｨｻﾞｰﾄﾞ", &frmMain::mnuToolWizard_Click, A::LocalRow},
    {ToolRun, "mnuToolRun", "監視開始", "", "run", "監視開始", &frmMain::mnuToolRun_Click, A::LocalStopped},
    {ToolStop, "mnuToolStop", "監視停止", "", "stop", "監視停止", &frmMain::mnuToolStop_Click, A::LocalRunning},
    {ToolSilence, "mnuToolSilence", "保守 (通知の停止)...", "", "", "", &frmMain::mnuToolSilence_Click, A::LocalRunning},
    {ToolAcknowledge, "mnuToolAcknowledge", "応答なしを確認済みにする", "", "", "", &frmMain::mnuToolAcknowledge_Click, A::LocalRunning},
    {ToolWindows, "mnuToolWindows", "保守計画...", "", "", "", &frmMain::mnuToolWindows_Click, A::Always},
    {EtcOptions, "mnuEtcOptions", "ﾒｰﾙｻｰﾊﾞ設定...", "", "", "", &frmMain::mnuEtcOptions_Click, A::Always},
    {EtcServers, "mnuEtcServers", "ｻｰﾊﾞ一覧(&S)...", "", "", "", &frmMain::mnuEtcServers_Click, A::Always},
    {EtcScheduleSetup, "mnuEtcScheduleSetup", "設定...", "", "", "", nullptr, A::Always},
    {EtcScheduleStart, "mnuEtcScheduleStart", "開始", "", "", "", nullptr, A::ScheduleStopped},
    {EtcScheduleStop, "mnuEtcScheduleStop", "停止", "", "", "", nullptr, A::ScheduleRunning},
    {EtcContents, "mnuEtcContents", "ﾍﾙﾌﾟ...(&H)", "", "help", "ﾍﾙﾌﾟ", &frmMain::mnuEtcContents_Click, A::Always},
    {EtcAbout, "mnuEtcAbout", "ﾊﾞｰｼﾞｮﾝ情報...(&A)", "", "", "", &frmMain::mnuEtcAbout_Click, A::Always},
}};

// Each command at the place of its enumerator: a command left out or moved does not build.
constexpr bool inOrder() {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        if (static_cast<std::size_t>(kCommands[i].command) != i) return false;
    }
    return true;
}
// Fails the build when inOrder() finds any entry away from its enumerator's index.
static_assert(inOrder());

}  // namespace

// at() throws std::out_of_range for a value outside the table, such as an integer cast to Command.
const CommandDef& commandDef(Command command) { return kCommands.at(static_cast<std::size_t>(command)); }

bool commandEnabled(Command command, const CommandState& state) {
    // The state says what the list's current row is; each availability reads only the flags it
    // needs.
    switch (commandDef(command).availability) {
        case A::Always: return true;
        // Either kind of row enables it, e.g. a watched server's row with no local row.
        case A::AnyRow: return state.localRow || state.remoteRow;
        case A::LocalRow: return state.localRow;
        // Start and stop are opposites: with a local row, exactly one of the two is enabled by
        // running.
        case A::LocalStopped: return state.localRow && !state.running;
        case A::LocalRunning: return state.localRow && state.running;
        // Only goneRow is read; the caller sets it for a watched server's row whose engine is
        // gone.
        case A::GoneRow: return state.goneRow;
        case A::ScheduleStopped: return !state.scheduleRunning;
        case A::ScheduleRunning: return state.scheduleRunning;
    }
    // Reached only for a value outside the enumerated availabilities.
    return false;
}

}  // namespace tolvar::console
