/*
 * Translates keys between Qt::Key values and the keyboard table's virtual-key codes, and turns
 * accelerator entries into menu text. Named keys come from one pair table searched in order both
 * ways; digits, letters and F1 to F24 map by offset from the first key of each range. keyName
 * builds text from an entry's modifier flags and qtKeyOf, and commandOfKey finds the command bound
 * to a key and modifier set.
 */
#include "editor/ui/key_codes.h"

#include <QKeySequence>
#include <QStringList>

namespace tolvar::quillo {

namespace {

struct KeyPair {
    int qt;
    std::uint16_t vk;
};

// Tab and Backtab share 0x09, and Return and Enter share 0x0D; the reverse lookup takes the first
// pair, so 0x09 gives Key_Tab and 0x0D gives Key_Return.
constexpr KeyPair kNamed[] = {
    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},      {Qt::Key_Backtab, 0x09},   {Qt::Key_Return, 0x0D},
    {Qt::Key_Enter, 0x0D},     {Qt::Key_Escape, 0x1B},   {Qt::Key_Space, 0x20},     {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22},  {Qt::Key_End, 0x23},      {Qt::Key_Home, 0x24},      {Qt::Key_Left, 0x25},
    {Qt::Key_Up, 0x26},        {Qt::Key_Right, 0x27},    {Qt::Key_Down, 0x28},      {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},    {Qt::Key_Menu, 0x5D},     {Qt::Key_Pause, 0x13},     {Qt::Key_Print, 0x2C},
};

}  // namespace

std::optional<std::uint16_t> virtualKeyOf(int qtKey) {
    for (const KeyPair& pair : kNamed) {
        if (pair.qt == qtKey) return pair.vk;
    }
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<std::uint16_t>('0' + (qtKey - Qt::Key_0));
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<std::uint16_t>('A' + (qtKey - Qt::Key_A));
    // Example: Key_F5 is four past Key_F1, giving 0x74; Key_F24 gives 0x87, the top of the range
    // qtKeyOf accepts.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return static_cast<std::uint16_t>(0x70 + (qtKey - Qt::Key_F1));
    return std::nullopt;
}

int qtKeyOf(std::uint16_t vk) {
    for (const KeyPair& pair : kNamed) {
        if (pair.vk == vk) return pair.qt;
    }
    if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
    if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
    if (vk >= 0x70 && vk <= 0x87) return Qt::Key_F1 + (vk - 0x70);
    return 0;
}

QString keyName(const AccelEntry& entry) {
    QString name;
    if (entry.flags & accel_flag::kAlt) name += "Alt+";
    if (entry.flags & accel_flag::kCtrl) name += "Ctrl+";
    if (entry.flags & accel_flag::kShift) name += "Shift+";
    // Without the virtual-key flag the key field is a character code and is shown as that
    // character.
    if (!(entry.flags & accel_flag::kVirtualKey)) return name + QChar(entry.key);
    const int qt = qtKeyOf(entry.key);
    // A code with no Qt key falls back to its decimal number.
    return name + (qt ? QKeySequence(qt).toString(QKeySequence::NativeText) : QString::number(entry.key));
}

QString keyNamesOf(const std::vector<AccelEntry>& table, int command) {
    QStringList names;
    for (const AccelEntry& entry : table) {
        if (entry.command == command) names << keyName(entry);
    }
    return names.join(", ");
}

int commandOfKey(const std::vector<AccelEntry>& table, std::uint16_t vk, std::uint8_t modifiers) {
    // Flags must equal the modifiers plus the virtual-key flag exactly, so an entry with an extra
    // modifier, or a character entry, never matches; the first match in table order wins.
    const std::uint8_t wanted = modifiers | accel_flag::kVirtualKey;
    for (const AccelEntry& entry : table) {
        if (entry.key == vk && entry.flags == wanted) return entry.command;
    }
    return 0;
}

}  // namespace tolvar::quillo
