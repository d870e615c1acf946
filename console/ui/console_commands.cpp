#include "console/ui/console_commands.h"

#include "console/ui/frmMain.h"

namespace tolvar::console {

namespace {

using enum Command;

constexpr std::array<CommandDef, kCommandCount> kCommands{{
    {FileNew, "mnuFileNew", "新規作成...(&N)", "Ctrl+N", "new", "ｱﾌﾟﾘｹｰｼｮﾝの新規作成", &frmMain::mnuFileNew_Click},
    {FileCopy, "mnuFileCopy", "複製(&C)", "", "copy", "ｱﾌﾟﾘｹｰｼｮﾝの複製", &frmMain::mnuFileCopy_Click},
    {FileDelete, "mnuFileDelete", "削除(&D)", "", "delete", "ｱﾌﾟﾘｹｰｼｮﾝの削除", &frmMain::mnuFileDelete_Click},
    {FileProperties, "mnuFileProperties", "ﾌﾟﾛﾊﾟﾃｨ...(&I)", "", "prop", "ﾌﾟﾛﾊﾟﾃｨ", &frmMain::mnuFileProperties_Click},
    {FileTest, "mnuFileTest", "環境ﾃｽﾄ...", "", "", "", &frmMain::mnuFileTest_Click},
    {FileClose, "mnuFileClose", "終了(&X)", "", "", "", &frmMain::mnuFileClose_Click},
    {ToolsTest, "mnuToolsTest", "動作環境ﾃｽﾄ", "", "", "", &frmMain::mnuToolsTest_Click},
    {ToolRealtime, "mnuToolRealtime", "ﾘｱﾙﾀｲﾑﾓﾆﾀｰ...", "", "realtime", "ﾘｱﾙﾀｲﾑﾓﾆﾀｰ", &frmMain::mnuToolRealtime_Click},
    {ToolsKelvo, "mnuToolsKelvo", "ﾛｸﾞﾋﾞｭｰｱｰ...", "", "log", "ﾛｸﾞﾋﾞｭｰｱｰ", &frmMain::mnuToolsKelvo_Click},
    {ToolWizard, "mnuToolWizard", "ｿｰｽｳｨｻﾞｰﾄﾞ...", "", "wizard", "ｿｰｽｳｨｻﾞｰﾄﾞ", &frmMain::mnuToolWizard_Click},
    {ToolRun, "mnuToolRun", "監視開始", "", "run", "監視開始", &frmMain::mnuToolRun_Click},
    {ToolStop, "mnuToolStop", "監視停止", "", "stop", "監視停止", &frmMain::mnuToolStop_Click},
    {EtcOptions, "mnuEtcOptions", "ﾒｰﾙｻｰﾊﾞ設定...", "", "", "", &frmMain::mnuEtcOptions_Click},
    {EtcServers, "mnuEtcServers", "ｻｰﾊﾞ一覧(&S)...", "", "", "", &frmMain::mnuEtcServers_Click},
    {EtcScheduleSetup, "mnuEtcScheduleSetup", "設定...", "", "", "", nullptr},
    {EtcScheduleStart, "mnuEtcScheduleStart", "開始", "", "", "", nullptr},
    {EtcScheduleStop, "mnuEtcScheduleStop", "停止", "", "", "", nullptr},
    {EtcContents, "mnuEtcContents", "ﾍﾙﾌﾟ...(&H)", "", "help", "ﾍﾙﾌﾟ", &frmMain::mnuEtcContents_Click},
    {EtcAbout, "mnuEtcAbout", "ﾊﾞｰｼﾞｮﾝ情報...(&A)", "", "", "", &frmMain::mnuEtcAbout_Click},
}};

// Each command at the place of its enumerator: a command left out or moved does not build.
constexpr bool inOrder() {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        if (static_cast<std::size_t>(kCommands[i].command) != i) return false;
    }
    return true;
}
static_assert(inOrder());

}  // namespace

const CommandDef& commandDef(Command command) { return kCommands.at(static_cast<std::size_t>(command)); }

}  // namespace tolvar::console
