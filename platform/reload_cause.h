#pragma once
// What a SIGHUP to an engine asks it to read again. The supervisor watches the
// settings folder and the machine store once for all its engines (an inotify
// instance per engine would run out at the account's limit) and tells each
// running engine what changed with a queued SIGHUP carrying one of these
// values (sigqueue); a plain `kill -HUP` carries 0 and asks for everything.
namespace tolvar {

enum class ReloadCause : int { Asked = 0, SettingsReplaced = 1, RegistryChanged = 2 };

// Set by the supervisor for the services it starts: an engine that finds it
// leaves the following of its files to the supervisor.
inline constexpr const char* kChangesToldVariable = "TOLVAR_CHANGES_TOLD";

}  // namespace tolvar
