#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/numbered_error.h"

namespace tolvar {
namespace {

constexpr const char* kCodePage = "CP932";

// One conversion descriptor per direction and thread, opened on first use.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw NumberedError(error_number::InvalidProcedureCall, "codepage",
                                std::string("iconv cannot convert from ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts [in, in + size) and appends to out. Returns how many input
    // bytes were consumed; stops at the first sequence it cannot convert.
    std::size_t append(const char* in, std::size_t size, std::string& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in);
        std::size_t srcLeft = size;
        while (srcLeft > 0) {
            const std::size_t used = out.size();
            const std::size_t room = srcLeft * 2 + 16;
            out.resize(used + room);
            char* dst = out.data() + used;
            std::size_t dstLeft = room;
            const std::size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.resize(used + (room - dstLeft));
            if (rc == static_cast<std::size_t>(-1) && errno != E2BIG)
                break;
        }
        return size - srcLeft;
    }

private:
    iconv_t cd_;
};

Converter& toUtf8() {
    thread_local Converter converter("UTF-8", kCodePage);
    return converter;
}

Converter& toCp932() {
    thread_local Converter converter(kCodePage, "UTF-8");
    return converter;
}

std::size_t utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

std::string describeCodePoint(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t length = std::min(utf8SequenceLength(bytes[0]), utf8.size());
    if (length == 1) {
        char text[32];
        std::snprintf(text, sizeof text, "byte 0x%02X", bytes[0]);
        return text;
    }
    unsigned codePoint = bytes[0] & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) codePoint = (codePoint << 6) | (bytes[i] & 0x3F);
    char text[32];
    std::snprintf(text, sizeof text, "character U+%04X", codePoint);
    return text;
}

// The end of the run of ASCII bytes from i, eight bytes at a time.
std::size_t asciiRunEnd(std::string_view text, std::size_t i) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    while (i + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & kHighBits) break;
        i += 8;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

// Both directions copy ASCII runs as they are (code page 932 keeps ASCII) and
// hand only the other runs to iconv: settings and logs are mostly ASCII.
template <typename RunEnd, typename OnFailure>
std::string convert(std::string_view text, Converter& converter, RunEnd nonAsciiRunEnd, OnFailure onFailure) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const std::size_t ascii = asciiRunEnd(text, i);
        out.append(text.data() + i, ascii - i);
        i = ascii;
        if (i == n) break;
        const std::size_t end = nonAsciiRunEnd(text, i);
        while (i < end) {
            i += converter.append(text.data() + i, end - i, out);
            if (i < end) i += onFailure(text.substr(i, end - i), i, out);
        }
    }
    return out;
}

}  // namespace

std::string cp932ToUtf8(std::string_view cp932, OnInvalid onInvalid) {
    auto runEnd = [](std::string_view text, std::size_t i) {
        while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80)
            i += isCp932LeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
        return std::min(i, text.size());
    };
    auto onFailure = [onInvalid](std::string_view rest, std::size_t offset, std::string& out) -> std::size_t {
        if (onInvalid == OnInvalid::Throw) {
            char text[96];
            std::snprintf(text, sizeof text, "Invalid code page 932 byte 0x%02X at offset %zu",
                          static_cast<unsigned char>(rest[0]), offset);
            throw NumberedError(error_number::InvalidProcedureCall, "codepage", text);
        }
        out += "\xEF\xBF\xBD";
        return isCp932LeadByte(static_cast<unsigned char>(rest[0])) && rest.size() > 1 ? 2 : 1;
    };
    return convert(cp932, toUtf8(), runEnd, onFailure);
}

std::string utf8ToCp932(std::string_view utf8, OnInvalid onInvalid) {
    auto runEnd = [](std::string_view text, std::size_t i) {
        while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80) ++i;
        return i;
    };
    auto onFailure = [onInvalid](std::string_view rest, std::size_t, std::string& out) -> std::size_t {
        if (onInvalid == OnInvalid::Throw)
            throw NumberedError(error_number::InvalidProcedureCall, "codepage",
                                "The " + describeCodePoint(rest) + " cannot be written in code page 932");
        out += '?';
        return std::min(utf8SequenceLength(static_cast<unsigned char>(rest[0])), rest.size());
    };
    return convert(utf8, toCp932(), runEnd, onFailure);
}

std::size_t cp932ByteLength(std::string_view utf8) {
    return utf8ToCp932(utf8, OnInvalid::Replace).size();
}

}  // namespace tolvar
