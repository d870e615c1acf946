/*
 * Writes and reads little-endian integers and length-given text inside a stored settings value.
 * The put functions append the low byte first. ByteReader walks the value from its start and
 * advances only when a field fits. A read that does not fit returns nullopt and leaves the
 * position unchanged, so later fields cannot be misread from a shifted offset.
 */
#pragma once
// Little-endian fields of the stored settings values. The reader never goes
// past the value it was given: a field that does not fit reads as absent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillo {

inline void putU8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }
inline void putU16(std::string& out, std::uint16_t v) {
    putU8(out, v & 0xFF);
    putU8(out, v >> 8);
}
inline void putU32(std::string& out, std::uint32_t v) {
    putU16(out, v & 0xFFFF);
    putU16(out, v >> 16);
}

inline std::uint32_t getU32At(std::string_view bytes, std::size_t at) {
    std::uint32_t v = 0;
    // Builds the value from the highest byte down. For example, bytes 01 02 03 04 give 0x04030201.
    // The caller must ensure four bytes exist at `at`, as u32 does.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
    // at_ never passes bytes_.size(), so this cannot wrap.
    std::size_t left() const { return bytes_.size() - at_; }
    std::optional<std::uint8_t> u8() {
        if (left() < 1) return std::nullopt;
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }
    std::optional<std::uint16_t> u16() {
        if (left() < 2) return std::nullopt;
        std::uint16_t v = static_cast<unsigned char>(bytes_[at_]) |
                          (static_cast<unsigned char>(bytes_[at_ + 1]) << 8);
        at_ += 2;
        return v;
    }
    std::optional<std::uint32_t> u32() {
        if (left() < 4) return std::nullopt;
        std::uint32_t v = getU32At(bytes_, at_);
        at_ += 4;
        return v;
    }
    std::optional<std::string> text(std::uint32_t length) {
        // A length longer than what remains fails without consuming anything.
        if (left() < length) return std::nullopt;
        std::string s(bytes_.substr(at_, length));
        at_ += length;
        return s;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

}  // namespace quillo
