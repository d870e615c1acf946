#pragma once
// The keyboard table speaks Windows virtual-key codes; Qt speaks Qt::Key.
// Both ways, and the names of keys as menus show them.
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "editor/core/keyboard_table.h"

namespace tolvar::quillo {

// The virtual-key code of a Qt key; nothing for a key the table cannot name.
std::optional<std::uint16_t> virtualKeyOf(int qtKey);
// The Qt key of a virtual-key code (0 when there is none).
int qtKeyOf(std::uint16_t virtualKey);

// "Alt+", "Ctrl+", "Shift+" in that order, then the key's own name.
QString keyName(const AccelEntry& entry);
// Every key bound to the command, joined by ", ".
QString keyNamesOf(const std::vector<AccelEntry>& table, int command);

// The command a key press runs (0 when none); flags are the accelerator's
// Shift, Ctrl and Alt bits.
int commandOfKey(const std::vector<AccelEntry>& table, std::uint16_t virtualKey, std::uint8_t modifiers);

}  // namespace tolvar::quillo
