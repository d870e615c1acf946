/*
 * Builds the console's error texts. A numbered error gives its own description and any other
 * exception gives its message; either follows the system-error line. Start-up errors also carry
 * number and source, and command errors are shown in a critical box with OK.
 */
#include "console/core/console_errors.h"

namespace tolvar::console {

std::string errorDescription(const std::exception& error) {
    const auto* numbered = dynamic_cast<const NumberedError*>(&error);
    return numbered ? numbered->description() : error.what();
}

std::string commandErrorText(const std::string& description) {
    return "システムエラーが発生しました。\r\n" + description;
}

std::string startupErrorText(const NumberedError& error) {
    // For example, number 13, source S and description D give the system-error line and then
    // "13:S-D".
    return commandErrorText(std::to_string(error.number()) + ":" + error.source() + "-" + error.description());
}

void showCommandError(MessageBox& messages, const std::exception& error) {
    messages.show(commandErrorText(errorDescription(error)), MsgButtons::OK, MsgIcon::Critical);
}

}  // namespace tolvar::console
