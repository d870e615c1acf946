#pragma once
// Little-endian numbers inside stored byte strings (registry DWORDs, the
// editor's settings records). The reader never goes past the bytes it was
// given: a field that does not fit reads as absent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar {

inline void appendLe8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }
inline void appendLe16(std::string& out, std::uint16_t v) {
    appendLe8(out, static_cast<std::uint8_t>(v & 0xFF));
    appendLe8(out, static_cast<std::uint8_t>(v >> 8));
}
inline void appendLe32(std::string& out, std::uint32_t v) {
    appendLe16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    appendLe16(out, static_cast<std::uint16_t>(v >> 16));
}

// The four bytes of v, as a registry DWORD stores it.
inline std::string le32Bytes(std::uint32_t v) {
    std::string out;
    appendLe32(out, v);
    return out;
}

// Overwrites the four bytes at `at`; the caller makes sure they exist.
inline void writeLe32At(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads the four bytes at `at`; the caller makes sure they exist.
inline std::uint32_t readLe32At(std::string_view bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// The number of a DWORD value: exactly four bytes, else absent.
inline std::optional<std::uint32_t> le32Value(std::string_view bytes) {
    if (bytes.size() != 4) return std::nullopt;
    return readLe32At(bytes, 0);
}

class LeReader {
public:
    explicit LeReader(std::string_view bytes) : bytes_(bytes) {}
    std::size_t left() const { return bytes_.size() - at_; }
    std::optional<std::uint8_t> u8() {
        if (left() < 1) return std::nullopt;
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }
    std::optional<std::uint16_t> u16() {
        if (left() < 2) return std::nullopt;
        const auto v = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes_[at_]) |
                                                  (static_cast<unsigned char>(bytes_[at_ + 1]) << 8));
        at_ += 2;
        return v;
    }
    std::optional<std::uint32_t> u32() {
        if (left() < 4) return std::nullopt;
        const std::uint32_t v = readLe32At(bytes_, at_);
        at_ += 4;
        return v;
    }
    std::optional<std::string> text(std::uint32_t length) {
        if (left() < length) return std::nullopt;
        std::string s(bytes_.substr(at_, length));
        at_ += length;
        return s;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

}  // namespace tolvar
