/*
 * Holds the editor's default key bindings and stores them as a flat byte value. defaultKeyboard
 * builds the table once. keyboardToBytes writes each entry as a 6-byte little-endian record, and
 * keyboardFromBytes reads the records back. A stored table that passes through both functions
 * comes back entry for entry, because the padding byte is written as zero and skipped on reading.
 */
#include "editor/core/keyboard_table.h"

#include "platform/little_endian.h"

namespace tolvar::quillo {
namespace {

using namespace accel_flag;

// Every combination includes kVirtualKey, so each key below is a virtual-key code. Letters and
// digits are written as characters because their virtual-key codes equal their ASCII values.
constexpr std::uint8_t V = kVirtualKey, S = kVirtualKey | kShift, C = kVirtualKey | kCtrl,
                       CS = kVirtualKey | kCtrl | kShift, A = kVirtualKey | kAlt,
                       AS = kVirtualKey | kAlt | kShift;

// Virtual-key codes of the keys the table names.
enum : std::uint16_t {
    // The Windows virtual-key codes of the named keys.
    kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kEscape = 0x1B, kPrior = 0x21, kNext = 0x22,
    kEnd = 0x23, kHome = 0x24, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28,
    kInsert = 0x2D, kDelete = 0x2E, kF3 = 0x72, kF5 = 0x74, kF8 = 0x77, kF9 = 0x78,
};

}  // namespace

const std::vector<AccelEntry>& defaultKeyboard() {
    // A function-local static, built on the first call and shared afterwards. Several keys may
    // bind the same command, such as Ctrl+C and Ctrl+Insert here.
    static const std::vector<AccelEntry> table = {
        {C, 'C', 57634},       {C, kInsert, 57634},   {S, kDelete, 57635},
        {C, 'X', 57635},       {C, 'V', 57637},       {S, kInsert, 57637},
        {A, kBack, 57643},     {C, 'Z', 57643},       {C, 'Y', 57644},
        {C, 'A', 57642},       {C, 'F', 57636},       {C, 'H', 57641},
        {V, kF3, 57640},       {S, kF3, 32823},       {C, kF3, 32850},
        {CS, kF3, 32851},      {A, kF3, 32824},       {C, 'Q', 32776},
        {CS, 'Q', 32858},      {CS, 'C', 32857},      {V, kF5, 32779},
        {S, kF5, 32844},       {V, kInsert, 32782},   {CS, 'U', 32785},
        {C, 'U', 32786},       {V, kDelete, 32789},   {V, kBack, 32812},
        {C, kDelete, 32852},   {C, 'D', 32814},       {C, 'L', 32816},
        {CS, 'L', 32815},      {V, kReturn, 32881},   {S, kReturn, 32853},
        {CS, kReturn, 32854},  {V, kTab, 32810},      {S, kTab, 32811},
        {V, kEscape, 32813},   {V, kF8, 32847},       {C, kF8, 32849},
        {CS, kF8, 32848},      {V, kF9, 32855},       {C, '1', 32825},
        {C, '2', 32826},       {C, '3', 32827},       {A, kReturn, 32831},
        {C, 'W', 32836},       {C, 'G', 32837},       {C, 'T', 32842},
        {V, kDown, 32790},     {V, kUp, 32791},       {V, kRight, 32792},
        {V, kLeft, 32793},     {V, kNext, 32794},     {V, kPrior, 32795},
        {V, kHome, 32796},     {V, kEnd, 32797},      {C, kHome, 32798},
        {C, kEnd, 32799},      {C, kRight, 32817},    {C, kLeft, 32818},
        {C, kUp, 32821},       {C, kDown, 32822},     {A, kHome, 32859},
        {A, kEnd, 32860},      {S, kDown, 32800},     {S, kUp, 32801},
        {S, kRight, 32802},    {S, kLeft, 32803},     {S, kNext, 32804},
        {S, kPrior, 32805},    {S, kHome, 32806},     {S, kEnd, 32807},
        {CS, kHome, 32808},    {CS, kEnd, 32809},     {CS, kRight, 32819},
        {CS, kLeft, 32820},    {AS, kHome, 32861},    {AS, kEnd, 32862},
    };
    return table;
}

std::string keyboardToBytes(const std::vector<AccelEntry>& table) {
    std::string out;
    // Each entry takes 6 bytes: flags, a padding byte, key and command.
    out.reserve(table.size() * 6);
    for (const auto& e : table) {
        tolvar::appendLe8(out, e.flags);
        // The padding byte is always written as zero.
        tolvar::appendLe8(out, 0);
        tolvar::appendLe16(out, e.key);
        tolvar::appendLe16(out, e.command);
    }
    return out;
}

std::optional<std::vector<AccelEntry>> keyboardFromBytes(std::string_view bytes) {
    // A trailing partial record is ignored. For example, 13 bytes give 2 entries, and fewer than 6
    // give nothing.
    std::size_t n = bytes.size() / 6;
    if (n == 0) return std::nullopt;
    std::vector<AccelEntry> table;
    table.reserve(n);
    tolvar::LeReader in(bytes);
    for (std::size_t i = 0; i < n; ++i) {
        AccelEntry e;
        // Each read fits, because n records of 6 bytes never exceed the value's size.
        e.flags = *in.u8();
        // Skips the padding byte whatever its value.
        in.u8();
        e.key = *in.u16();
        e.command = *in.u16();
        table.push_back(e);
    }
    return table;
}

}  // namespace tolvar::quillo
