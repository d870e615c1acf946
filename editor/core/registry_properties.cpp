/*
 * Loads and saves the editor's properties record under one registry key. Loading starts from the
 * defaults and takes values only when "XRegVersion" is 1. Each binary value is then decoded by its
 * own parser, and a missing value or one the parser rejects keeps its default. Any registry error
 * during a load ends with the whole record at defaults. Saving writes the version first and then
 * every part, and reports a registry error by returning false.
 */
#include "editor/core/registry_properties.h"

namespace tolvar::quillo {

void loadProperties(tolvar::Registry& registry, std::string_view key, EditorProperties& props) {
    // The reset comes first so that every value the key lacks, or that fails to decode, stays at
    // its default.
    props = EditorProperties{};
    try {
        registry.createKey(key);
        // Any version other than 1 returns here with all fields at their defaults.
        if (registry.getDWord(key, "XRegVersion") != 1u) return;
        if (auto bytes = registry.getBinary(key, "XCust"))
            if (auto info = CCustomizeInfo::fromBytes(*bytes)) props.info = std::move(*info);
        if (auto bytes = registry.getBinary(key, "XNW")) props.faceList = faceWordsFromBytes(*bytes);
        if (auto bytes = registry.getBinary(key, "XHW")) props.hiliteList = hiliteRulesFromBytes(*bytes);
        if (auto bytes = registry.getBinary(key, "XAccel"))
            if (auto table = keyboardFromBytes(*bytes)) props.keyboard = std::move(*table);
        if (auto bytes = registry.getBinary(key, "XClr"))
            if (auto colours = ColourTable::fromBytes(*bytes)) props.colours = *colours;
    } catch (const tolvar::RegistryError&) {
        // Fields taken before the error are dropped too, so a load that fails partway never mixes
        // stored values with defaults.
        props = EditorProperties{};
    }
}

bool saveProperties(tolvar::Registry& registry, std::string_view key, const EditorProperties& props) {
    try {
        registry.createKey(key);
        // If a later write throws, the values written before it stay in the key, including this
        // version.
        registry.setDWord(key, "XRegVersion", 1);
        registry.setBinary(key, "XCust", props.info.toBytes());
        registry.setBinary(key, "XClr", props.colours.toBytes());
        registry.setBinary(key, "XNW", faceWordsToBytes(props.faceList));
        registry.setBinary(key, "XHW", hiliteRulesToBytes(props.hiliteList));
        registry.setBinary(key, "XAccel", keyboardToBytes(props.keyboard));
        return true;
    } catch (const tolvar::RegistryError&) {
        return false;
    }
}

}  // namespace tolvar::quillo
