/*
 * Supplies the default kinsoku sets as Shift-JIS byte strings; EditorSettings calls both to
 * initialise its kinsokuBegin and kinsokuEnd fields.
 */
#include "editor/core/editor_settings.h"

namespace tolvar::quillo {

// "、。，．・：；！？」』）｝〕］】!?%)],.:;、。" in Shift-JIS.
std::string defaultKinsokuBegin() {
    return "\x81\x41\x81\x42\x81\x43\x81\x44\x81\x45\x81\x46\x81\x47\x81\x49\x81\x48\x81\x76"
           "\x81\x78\x81\x6a\x81\x70\x81\x6c\x81\x6e\x81\x7a!?%)],.:;\x81\x41\x81\x42";
}

// "「『（｛〔［【([" in Shift-JIS.
std::string defaultKinsokuEnd() {
    // Each call builds a new std::string, so every EditorSettings starts with its own copy.
    return "\x81\x75\x81\x77\x81\x69\x81\x6f\x81\x6b\x81\x6d\x81\x79([";
}

}  // namespace tolvar::quillo
