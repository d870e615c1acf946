/*
 * A missing HangNotice value counts as 1, so notices stay on until the value is set to 0.
 */
#include "console/core/console_preferences.h"

namespace tolvar::console {

bool hangNoticeWanted(const Registry& currentUser) {
    return currentUser.getDWord(kConsoleKey, kHangNoticeValue).value_or(1) != 0;
}

}  // namespace tolvar::console
