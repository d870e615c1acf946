#include "mail/core/text_decoder.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/ascii_case.h"

namespace tolvar::mail {
namespace {

constexpr std::size_t kMaxKept = 16;  // longer than any cut character or escape sequence
constexpr std::size_t kMaxUndecided = 64 * 1024;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool isUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || (length == 2 && c < 0xC2)) return false;
        if (i + length > bytes.size()) return true;  // cut at the end: judged by the next piece
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// The iconv name for a charset label of a mail; empty when the label is
// unknown or names no code at all.
std::string iconvName(std::string_view label) {
    const std::string name = asciiLower(label);
    if (name.empty()) return {};
    // Shift-JIS in mail carries the vendor characters of code page 932;
    // ISO-2022-JP often half-width katakana (JIS X 0201) as well.
    if (name == "shift_jis" || name == "shift-jis" || name == "sjis" || name == "x-sjis" || name == "cp932" ||
        name == "windows-31j" || name == "ms_kanji")
        return "CP932";
    if (name == "iso-2022-jp") return "ISO-2022-JP-3";
    if (name == "euc-jp" || name == "x-euc-jp") return "EUC-JP-MS";
    if (name == "us-ascii" || name == "ascii" || name == "ansi_x3.4-1968") return "UTF-8";  // ASCII, and 8-bit text survives
    iconv_t probe = iconv_open("UTF-8", name.c_str());
    if (probe == reinterpret_cast<iconv_t>(-1)) return {};
    iconv_close(probe);
    return name;
}

const char* iconvName(JapaneseCode code) {
    switch (code) {
        case JapaneseCode::Iso2022Jp: return "ISO-2022-JP-3";
        case JapaneseCode::EucJp: return "EUC-JP-MS";
        case JapaneseCode::ShiftJis: return "CP932";
        default: return "UTF-8";
    }
}

}  // namespace

JapaneseCode detectJapaneseCode(std::string_view bytes) {
    bool high = false, shiftOnly = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1B && i + 2 < bytes.size() && (bytes[i + 1] == '$' || bytes[i + 1] == '(')) return JapaneseCode::Iso2022Jp;
        if (c >= 0x80) high = true;
        // Lead bytes of Shift-JIS that EUC-JP never uses.
        if ((c >= 0x81 && c <= 0x8D) || (c >= 0x90 && c <= 0xA0)) shiftOnly = true;
    }
    if (!high) return JapaneseCode::Ascii;
    if (isUtf8(bytes)) return JapaneseCode::Utf8;
    if (shiftOnly) return JapaneseCode::ShiftJis;
    // EUC-JP uses pairs of bytes from A1 to FE; Shift-JIS text mostly lone
    // half-width katakana there, or lead bytes outside.
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        const unsigned char next = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        if (c == 0x8E ? (next < 0xA1 || next > 0xDF) : (c < 0xA1 || next < 0xA1 || next == 0xFF)) return JapaneseCode::ShiftJis;
        i += c == 0x8F ? 3 : 2;
    }
    return JapaneseCode::EucJp;
}

struct TextDecoder::Converter {
    explicit Converter(const char* from) : cd(iconv_open("UTF-8", from)) {}
    ~Converter() {
        if (valid()) iconv_close(cd);
    }
    bool valid() const { return cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t cd;
};

TextDecoder::TextDecoder(std::string_view charset) : charset_(iconvName(charset)) {}
TextDecoder::~TextDecoder() = default;
TextDecoder::TextDecoder(TextDecoder&&) noexcept = default;
TextDecoder& TextDecoder::operator=(TextDecoder&&) noexcept = default;

void TextDecoder::open(std::string_view bytes) {
    const char* from = charset_.empty() ? iconvName(detectJapaneseCode(bytes)) : charset_.c_str();
    converter_ = std::make_unique<Converter>(from);
    if (!converter_->valid()) converter_ = std::make_unique<Converter>("UTF-8");
}

std::string TextDecoder::decode(std::string_view piece) {
    std::string input = std::move(kept_);
    kept_.clear();
    input.append(piece);
    if (!converter_) {
        if (charset_.empty()) {
            const bool plain = std::none_of(input.begin(), input.end(), [](char c) { return c == 0x1B || c & 0x80; });
            if (plain) return input;  // the code shows later, if ever
            // A piece that ends inside a character or an escape sequence says
            // too little about its code; wait for more.
            const std::size_t escape = input.rfind('\x1B');
            const bool cut = (input.back() & 0x80) || (escape != std::string::npos && escape + 3 > input.size());
            if (cut && input.size() < kMaxUndecided) {
                kept_ = std::move(input);
                return {};
            }
        }
        open(input);
    }
    return convert(input);
}

std::string TextDecoder::convert(std::string_view text) {
    std::string input(text);
    std::string out;
    out.reserve(input.size() + input.size() / 2);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* outAt = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(converter_->cd, &in, &inLeft, &outAt, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outAt - buffer));
        if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        if (errno == EINVAL && inLeft <= kMaxKept) {
            kept_.assign(in, inLeft);
            break;
        }
        out += kReplacement;
        ++in;
        --inLeft;
    }
    return out;
}

std::string TextDecoder::finish() {
    std::string out;
    if (!converter_ && !kept_.empty()) {
        open(kept_);
        out = convert(std::exchange(kept_, {}));
    }
    if (!kept_.empty()) out += kReplacement;
    kept_.clear();
    return out;
}

std::string Any2Unicode(std::string_view AnsiText) {
    TextDecoder decoder;
    std::string out = decoder.decode(AnsiText);
    return out + decoder.finish();
}

}  // namespace tolvar::mail
