// Writes the code page 932 tables of platform/codepage.cpp as C++ source,
// asking glibc's iconv about every character once, at build time: the
// conversions then cost a table look-up, and iconv stays the authority.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/program_version.h"

namespace {

constexpr std::string_view kUsage = "usage: cp932_table_gen OUTPUT.cpp\n";

// Incomplete is iconv's EINVAL, input that ends inside a character; for a lone byte that marks a
// lead byte. Invalid covers every other refusal.
enum class Outcome { Converted, Incomplete, Invalid };

// Defaults to Invalid with no bytes, so returning {} reports a refusal.
struct Conversion {
    Outcome outcome = Outcome::Invalid;
    std::string bytes;
};

class Iconv {
public:
    // Exits the generator with a message when iconv cannot open the pair, so later conversions
    // never see a bad descriptor.
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            std::cerr << "cp932_table_gen: iconv cannot convert from " << from << " to " << to << '\n';
            std::exit(1);
        }
    }
    ~Iconv() { iconv_close(cd_); }
    // Not copyable: each object owns one descriptor and closes it once.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    Conversion operator()(std::string_view input) {
        // Resets the shift state so each call converts its input from scratch.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // This leaves room for whatever one or two input bytes can produce in either direction.
        char out[16];
        char* src = const_cast<char*>(input.data());
        std::size_t srcLeft = input.size();
        char* dst = out;
        std::size_t dstLeft = sizeof out;
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1))
            return {errno == EINVAL ? Outcome::Incomplete : Outcome::Invalid, {}};
        // Input left unconsumed counts as Invalid through the default Conversion.
        if (srcLeft != 0) return {};
        // The bytes written are the buffer size less what iconv left free.
        return {Outcome::Converted, std::string(out, sizeof out - dstLeft)};
    }

private:
    iconv_t cd_;
};

[[noreturn]] void fail(const std::string& what) {
    std::cerr << "cp932_table_gen: " << what << '\n';
    std::exit(1);
}

// The one code point of a UTF-32LE conversion below U+10000; 0 when none.
std::uint16_t bmpCodePoint(const Conversion& c) {
    // Refused conversions give 0, which the tables use for no mapping.
    if (c.outcome != Outcome::Converted) return 0;
    if (c.bytes.size() != 4) fail("a code page 932 character gave more than one code point");
    const auto* b = reinterpret_cast<const unsigned char*>(c.bytes.data());
    // The bytes are assembled little-endian, and the top byte is widened first so the shift by 24
    // stays unsigned. Bytes 42 30 00 00 give 0x3042.
    const std::uint32_t cp = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    // 0 is refused too, since it would read as no mapping.
    if (cp == 0 || cp > 0xFFFF) fail("a code page 932 character lies outside the basic multilingual plane");
    return static_cast<std::uint16_t>(cp);
}

// Used only for U+0080 to U+FFFF without the surrogates: two bytes below U+0800, three from there
// on. U+3042 gives E3 81 82.
std::string utf8Of(std::uint32_t cp) {
    std::string s;
    if (cp < 0x800) {
        s += static_cast<char>(0xC0 | cp >> 6);
    } else {
        s += static_cast<char>(0xE0 | cp >> 12);
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    }
    s += static_cast<char>(0x80 | (cp & 0x3F));
    return s;
}

void writeTable(std::ostream& out, const char* name, const std::vector<std::uint16_t>& table) {
    // The extern declaration gives the const array external linkage, which a namespace-scope const
    // would otherwise lack.
    out << "extern const std::uint16_t " << name << "[65536];\n";
    out << "const std::uint16_t " << name << "[65536] = {\n";
    for (std::size_t i = 0; i < table.size(); ++i) {
        out << table[i] << ',';
        // 32 values to a line.
        if (i % 32 == 31) out << '\n';
    }
    out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (tolvar::answeredHelpOrVersion({argv + 1, argv + argc}, "cp932_table_gen",
                                      std::string(kUsage) + "Writes the code page 932 conversion tables, built from iconv.\n",
                                      std::cout))
        return 0;
    const std::string_view arg = argc > 1 ? argv[1] : "";
    // Exactly one argument is allowed, the output path, and it may not be empty or look like an
    // option.
    if (argc != 2 || arg.empty() || arg.front() == '-') {
        std::cerr << kUsage;
        return 2;
    }

    // To Unicode: a single byte at its own index, a lead and trail byte at
    // lead * 256 + trail; 0 where iconv refuses.
    std::vector<std::uint16_t> toUnicode(65536, 0);
    Iconv decode("UTF-32LE", "CP932");
    // Bytes below 0x80 are not asked and stay 0 in the table.
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        const char single = static_cast<char>(lead);
        const Conversion alone = decode(std::string_view(&single, 1));
        // A lone byte that iconv calls incomplete is a lead byte, and the generator stops if
        // isCp932LeadByte disagrees.
        const bool isLead = alone.outcome == Outcome::Incomplete;
        if (isLead != tolvar::isCp932LeadByte(static_cast<unsigned char>(lead)))
            fail("iconv's lead bytes differ from isCp932LeadByte at byte " + std::to_string(lead));
        if (!isLead) {
            toUnicode[lead] = bmpCodePoint(alone);
            continue;
        }
        for (unsigned trail = 0; trail <= 0xFF; ++trail) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            // Lead 0x82 with trail 0xA0 lands at index 0x82A0. Every trail value is tried, and
            // refused pairs stay 0.
            toUnicode[lead << 8 | trail] = bmpCodePoint(decode(std::string_view(pair, 2)));
        }
    }

    // From Unicode, for U+0080 to U+FFFF: one byte as its value, two bytes
    // as lead * 256 + trail; 0 where iconv has no code.
    std::vector<std::uint16_t> fromUnicode(65536, 0);
    Iconv encode("CP932", "UTF-8");
    for (std::uint32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
        // Surrogate code points have no UTF-8 form.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const Conversion c = encode(utf8Of(cp));
        if (c.outcome != Outcome::Converted) continue;
        const auto* b = reinterpret_cast<const unsigned char*>(c.bytes.data());
        // Any other shape, such as a single zero byte or a pair whose first byte is not a lead
        // byte, stops the generator.
        if (c.bytes.size() == 1 && b[0] != 0)
            fromUnicode[cp] = b[0];
        else if (c.bytes.size() == 2 && tolvar::isCp932LeadByte(b[0]))
            fromUnicode[cp] = static_cast<std::uint16_t>(b[0] << 8 | b[1]);
        else
            fail("iconv wrote an unexpected code for U+" + std::to_string(cp));
    }

    std::ofstream out(argv[1], std::ios::binary);
    out << "// Generated by cp932_table_gen from glibc's iconv; not edited by hand.\n"
           "#include <cstdint>\n\nnamespace tolvar::cp932 {\n\n";
    writeTable(out, "kToUnicode", toUnicode);
    writeTable(out, "kFromUnicode", fromUnicode);
    out << "\n}  // namespace tolvar::cp932\n";
    out.close();
    // Checked after close, so an error while flushing the last bytes is caught too.
    if (!out) fail(std::string("cannot write ") + argv[1]);
    return 0;
}
