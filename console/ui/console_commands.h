#pragma once
// The main window's commands: one table from which its menus and its toolbar
// are built, and which names the handler of each.
#include <array>
#include <cstddef>
#include <optional>

namespace tolvar::console {

class frmMain;

// In the order of the menus.
enum class Command {
    FileNew,
    FileCopy,
    FileDelete,
    FileRemoveGone,
    FileProperties,
    FileTest,
    FileHistory,
    FileClose,
    ToolsTest,
    ToolRealtime,
    ToolsKelvo,
    ToolWizard,
    ToolRun,
    ToolStop,
    ToolSilence,
    ToolAcknowledge,
    ToolWindows,
    EtcOptions,
    EtcServers,
    EtcScheduleSetup,
    EtcScheduleStart,
    EtcScheduleStop,
    EtcContents,
    EtcAbout,
};
inline constexpr std::size_t kCommandCount = static_cast<std::size_t>(Command::EtcAbout) + 1;

// When a command can be used, from what the list's current row is.
enum class Availability {
    Always,
    AnyRow,        // an application of this machine or of a watched server
    LocalRow,      // an application of this machine
    LocalStopped,  // one of this machine not watched
    LocalRunning,  // one of this machine watched
    GoneRow,       // one of a watched server whose engine is gone
    ScheduleStopped,
    ScheduleRunning,
};

struct CommandState {
    bool localRow = false;
    bool remoteRow = false;
    bool running = false;          // the local row's service
    bool goneRow = false;          // a watched server's row whose engine is gone
    bool scheduleRunning = false;  // the batch service
};

struct CommandDef {
    Command command;
    const char* name;      // the menu item's objectName
    const char* caption;   // the menu item's text
    const char* shortcut;  // empty: none
    const char* button;    // the toolbar button's key (objectName "Toolbar1_" + key, picture); empty: none
    const char* tip;       // the button's text and tip
    void (frmMain::*handler)();  // null: the item does nothing
    Availability availability;
};

const CommandDef& commandDef(Command command);
bool commandEnabled(Command command, const CommandState& state);

// The toolbar from left to right; an empty entry is a separator.
inline constexpr std::array<std::optional<Command>, 13> kToolbarLayout = {
    Command::FileNew,      Command::FileCopy,   Command::FileDelete, std::nullopt,    Command::FileProperties,
    Command::ToolRealtime, Command::ToolsKelvo, Command::ToolWizard, std::nullopt,    Command::ToolRun,
    Command::ToolStop,     std::nullopt,        Command::EtcContents,
};

}  // namespace tolvar::console
