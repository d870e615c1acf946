#pragma once
// An application's check as a script writes it on a command line
// (`tolvar-notify check ID ...`), and back:
//   http URL [--method GET|HEAD] [--status CODES] [--keyword TEXT | --keyword-absent TEXT]
//            [--no-redirects] [--no-verify] [--ca-file FILE] [--warning-days N] [TIMES]
//   tcp HOST PORT [TIMES]
//   none
// TIMES: [--timeout S] [--interval S] [--unstable S] [--restart DELAY_S].
// What is not given is the default; the whole check is the arguments' alone.
// The default interval and time-out are cut as fitCheckTimes cuts them; given
// ones are refused when they do not fit.
#include <span>
#include <string>
#include <vector>

#include "settings/application_check.h"

namespace tolvar::settings {

// The check the arguments (from the kind on) give; throws std::invalid_argument
// saying what is wrong (an unknown or repeated option, a value out of its
// bounds, options of the other kind, text the settings file cannot hold).
ApplicationCheck parseCheckArguments(std::span<const std::string> args);

// The arguments that give the check: parseCheckArguments of them is the check,
// for every check it returned.
std::vector<std::string> checkArgumentsOf(const ApplicationCheck& check);

// Cuts the interval so that three checks fall in the unstable time, and the
// time-out to the interval: a check that answers on time is never a hang.
void fitCheckTimes(ApplicationCheck& check);

// The arguments as one line a POSIX shell splits back into them.
std::string shellLine(std::span<const std::string> args);

}  // namespace tolvar::settings
