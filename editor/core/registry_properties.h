#pragma once
// Everything the editor keeps under its registry key of the current user:
// the settings record, the colours, both word lists and the keyboard.
#include <string_view>
#include <vector>

#include "editor/core/colour_table.h"
#include "editor/core/customize_info.h"
#include "editor/core/keyboard_table.h"
#include "editor/core/word_lists.h"
#include "platform/registry.h"

namespace tolvar::quillo {

inline constexpr std::string_view kDefaultRegKey = "Software\\Vexa\\Quillo";

struct EditorProperties {
    CCustomizeInfo info;
    ColourTable colours = ColourTable::defaults();
    std::vector<FaceWord> faceList;
    std::vector<HiliteRule> hiliteList;
    std::vector<AccelEntry> keyboard = defaultKeyboard();

    // The settings the document and layout work with, unsplittable words included.
    void applyTo(EditorSettings& settings) const {
        info.applyTo(settings);
        settings.faceList = faceList;
    }

    bool operator==(const EditorProperties&) const = default;
};

// Resets props to the defaults, then takes what the key holds when its
// "XRegVersion" is 1; a value of the wrong type or size keeps its default.
// A store that cannot be read leaves the defaults.
void loadProperties(tolvar::Registry& registry, std::string_view key, EditorProperties& props);

// Writes "XRegVersion", "XCust", "XClr", "XNW", "XHW" and "XAccel". False when
// the key cannot be created or written.
bool saveProperties(tolvar::Registry& registry, std::string_view key, const EditorProperties& props);

}  // namespace tolvar::quillo
