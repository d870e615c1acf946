#pragma once
// The programs that lie beside the console and that it starts.

namespace tolvar::console {

inline constexpr const char* kEngineProgram = "Pingra";     // registers and runs the monitoring service
inline constexpr const char* kLogViewerProgram = "Kelvo";     // shows log files
inline constexpr const char* kSetupTestProgram = "TolvarTest";  // checks the machine's setup for monitoring

}  // namespace tolvar::console
