#pragma once
// Threads named after their job, so that `top -H`, ps and a debugger tell
// them apart instead of showing the program's name for each.
namespace tolvar {

// Names the calling thread; the kernel keeps 15 bytes of it, the rest is cut.
void nameThisThread(const char* name);

}  // namespace tolvar
