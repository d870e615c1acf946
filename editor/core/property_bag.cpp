/*
 * Turns a list of named values into a little-endian byte stream and back. toBytes writes the
 * magic, the count and then each entry with its type byte. fromBytes reads through Reader, whose
 * reads fail rather than run past the end. It rejects the whole stream on a wrong magic, an
 * unknown type byte, a flag other than 0 or 1, a short value or bytes left over. Entries keep the
 * order in which they were first written, and kOrder is not checked against the bag's names.
 */
#include "editor/core/property_bag.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tolvar::quillo {

namespace {

constexpr std::string_view kMagic = "QPB1";
enum class Kind : std::uint8_t { Flag = 0, Number = 1, Real = 2, Text = 3 };

constexpr std::array<std::string_view, 53> kOrder = {
    "Appearance", "BorderStyle", "Text", "ReadOnly", "Overwrite", "ControlIME", "PropPages", "AppName",
    "PropTitle", "RegKey", "AllowCtrlChars", "ShowLineNumber", "KanjiRead", "KanjiWrite", "SaveCrLf",
    "SaveTabToSpace", "SaveInsertCR", "SevenBitKanji", "KanjiInChar", "KanjiOutChar", "DeleteEmpty",
    "WordWrap", "FaceWrap", "Hilite", "ShowEOF", "ShowCR", "ShowTab", "ShowLogicalLine", "KinsokuWrap",
    "AutoIndent", "LinkURL", "LinkMailTo", "LinkDoubleClick", "SelLinkContextMenu", "CrLfSeparateMark",
    "ShowRuler", "ShowDbSpace", "ScrollBars", "WrapMode", "MarginNormal", "MarginQuote", "TabSpace",
    "LineSpace", "HiliteTag", "TagLeft", "TagRight", "Prefix", "KinsokuBegin", "KinsokuEnd", "PrefixList",
    "FontSize", "FontCharset", "FontName"};

// Writes the lowest byte first and drops the higher bits: 0x01020304 over 4 bytes gives 04 03 02
// 01.
void putLe(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Reads from the front of the stream; every take stays within it.
class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}
    std::optional<std::uint64_t> number(int bytes) {
        // A short read consumes nothing and yields nothing, and every caller treats that as a
        // damaged stream.
        if (rest_.size() < static_cast<std::size_t>(bytes)) return std::nullopt;
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(rest_[i])} << (8 * i);
        rest_.remove_prefix(static_cast<std::size_t>(bytes));
        return value;
    }
    std::optional<std::string_view> text(std::size_t length) {
        if (rest_.size() < length) return std::nullopt;
        // The view points into the input bytes, not into a copy.
        const std::string_view taken = rest_.substr(0, length);
        rest_.remove_prefix(length);
        return taken;
    }
    std::size_t left() const { return rest_.size(); }

private:
    std::string_view rest_;
};

std::optional<BagValue> readValue(Reader& in) {
    const auto kind = in.number(1);
    if (!kind) return std::nullopt;
    switch (static_cast<Kind>(*kind)) {
    case Kind::Flag: {
        const auto v = in.number(1);
        if (!v || *v > 1) return std::nullopt;
        return BagValue(*v == 1);
    }
    case Kind::Number: {
        const auto v = in.number(4);
        if (!v) return std::nullopt;
        // The four bytes are read as two's complement, so FF FF FF FF gives -1.
        return BagValue(static_cast<std::int32_t>(static_cast<std::uint32_t>(*v)));
    }
    case Kind::Real: {
        const auto v = in.number(8);
        if (!v) return std::nullopt;
        double real = 0;
        std::memcpy(&real, &*v, sizeof real);
        return BagValue(real);
    }
    case Kind::Text: {
        const auto length = in.number(4);
        if (!length) return std::nullopt;
        // A length beyond the remaining bytes fails here, before any string is built, so a damaged
        // length cannot force a large allocation.
        const auto text = in.text(*length);
        if (!text) return std::nullopt;
        return BagValue(std::string(*text));
    }
    }
    // Type bytes above 3 fall through to here.
    return std::nullopt;
}

}  // namespace

std::span<const std::string_view> persistedPropertyNames() { return kOrder; }

void PropertyBag::write(std::string_view name, BagValue value) {
    // The search is linear by name, so each name is stored once and keeps its first position.
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
    if (found != entries_.end()) {
        found->value = std::move(value);
    } else {
        entries_.push_back({std::string(name), std::move(value)});
    }
}

const BagValue* PropertyBag::read(std::string_view name) const {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
    // The pointer lasts only until a write appends a new entry.
    return found == entries_.end() ? nullptr : &found->value;
}

std::string PropertyBag::toBytes() const {
    std::string out(kMagic);
    putLe(out, entries_.size(), 4);
    for (const Entry& entry : entries_) {
        // A name longer than 0xFFFF bytes is cut to fit the 16-bit length, so it reads back as a
        // shorter name.
        const std::string_view name = std::string_view(entry.name).substr(0, 0xFFFF);
        putLe(out, name.size(), 2);
        out += name;
        std::visit(
            [&out](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, bool>) {
                    putLe(out, static_cast<int>(Kind::Flag), 1);
                    putLe(out, v ? 1 : 0, 1);
                } else if constexpr (std::is_same_v<T, std::int32_t>) {
                    putLe(out, static_cast<int>(Kind::Number), 1);
                    putLe(out, static_cast<std::uint32_t>(v), 4);
                } else if constexpr (std::is_same_v<T, double>) {
                    putLe(out, static_cast<int>(Kind::Real), 1);
                    std::uint64_t bits = 0;
                    std::memcpy(&bits, &v, sizeof bits);
                    putLe(out, bits, 8);
                } else {
                    putLe(out, static_cast<int>(Kind::Text), 1);
                    putLe(out, v.size(), 4);
                    out += v;
                }
            },
            entry.value);
    }
    return out;
}

std::optional<PropertyBag> PropertyBag::fromBytes(std::string_view bytes) {
    Reader in(bytes);
    const auto magic = in.text(kMagic.size());
    if (!magic || *magic != kMagic) return std::nullopt;
    const auto count = in.number(4);
    // The smallest entry (empty name, a flag) takes 4 bytes: a claimed count
    // beyond that is a damaged stream, not a reason to reserve memory.
    if (!count || *count > in.left() / 4) return std::nullopt;
    PropertyBag bag;
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto nameLength = in.number(2);
        if (!nameLength) return std::nullopt;
        const auto name = in.text(*nameLength);
        if (!name) return std::nullopt;
        auto value = readValue(in);
        if (!value) return std::nullopt;
        // A name repeated in the stream keeps one entry, holding the last value read.
        bag.write(*name, std::move(*value));
    }
    // Bytes after the last entry mark the stream as damaged.
    if (in.left() != 0) return std::nullopt;
    return bag;
}

}  // namespace tolvar::quillo
