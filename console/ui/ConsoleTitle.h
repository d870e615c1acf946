#pragma once

namespace tolvar::console {

// The program's title: window captions and message boxes.
inline constexpr const char* kAppTitle = "トルバーモニター";

}  // namespace tolvar::console
