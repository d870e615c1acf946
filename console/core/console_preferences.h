#pragma once
// The administrator's own choices for the console, in the account's registry (HKCU).
#include "platform/registry.h"

namespace tolvar::console {

inline constexpr const char* kConsoleKey = "SOFTWARE\\TARN\\TOLVAR\\Console";
// A DWORD; 0: no desktop notification when an application stops answering.
inline constexpr const char* kHangNoticeValue = "HangNotice";

bool hangNoticeWanted(const Registry& currentUser);

}  // namespace tolvar::console
