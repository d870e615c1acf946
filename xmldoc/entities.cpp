#include "xmldoc/entities.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace tolvar::xml {
namespace {

struct Reference {
    std::string_view name;
    char character;
};
constexpr std::array<Reference, 5> kReferences{{
    {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'},
}};

// The reference that starts at text[at], if any. The letter after the "&"
// leaves one candidate, compared in place: a text with many references
// spent a tenth of its reading time in calls to memcmp here.
const Reference* referenceAt(std::string_view text, std::size_t at) {
    if (text.size() - at < 4 || text[at] != '&') return nullptr;
    const Reference* candidate = nullptr;
    switch (text[at + 1]) {
    case 'l': candidate = &kReferences[0]; break;
    case 'g': candidate = &kReferences[1]; break;
    case 'q': candidate = &kReferences[2]; break;
    case 'a': candidate = &kReferences[text[at + 2] == 'p' ? 3 : 4]; break;
    default: return nullptr;
    }
    const std::string_view name = candidate->name;
    if (text.size() - at < name.size()) return nullptr;
    for (std::size_t i = 2; i < name.size(); ++i)
        if (text[at + i] != name[i]) return nullptr;
    return candidate;
}

constexpr auto kNeedsReference = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {'&', '<', '>', '"', '\''}) table[c] = true;
    return table;
}();

// True when any of the sixteen bytes at p needs a reference: one test per
// block instead of one per byte, since most text needs none. The compiler
// turns the vector comparisons into a few SIMD instructions.
constexpr std::size_t kBlock = 16;
bool blockNeedsReference(const char* p) {
    using Block = unsigned char __attribute__((vector_size(kBlock)));
    Block block;
    std::memcpy(&block, p, kBlock);
    const auto hits = (block == '&') | (block == '<') | (block == '>') | (block == '"') | (block == '\'');
    std::uint64_t halves[2];
    std::memcpy(halves, &hits, kBlock);
    return (halves[0] | halves[1]) != 0;
}

}  // namespace

char* putEncoded(char* out, std::string_view text) {
    const char* in = text.data();
    const char* const end = in + text.size();
    while (in != end) {
        if (end - in >= static_cast<std::ptrdiff_t>(kBlock) && !blockNeedsReference(in)) {
            std::memcpy(out, in, kBlock);
            in += kBlock;
            out += kBlock;
            continue;
        }
        for (const char* const stop = in + std::min<std::ptrdiff_t>(kBlock, end - in); in != stop; ++in) {
            if (!kNeedsReference[static_cast<unsigned char>(*in)]) {
                *out++ = *in;
                continue;
            }
            std::string_view replacement;
            switch (*in) {
            case '&': replacement = "&amp;"; break;
            case '<': replacement = "&lt;"; break;
            case '>': replacement = "&gt;"; break;
            case '"': replacement = "&quot;"; break;
            default: replacement = "&apos;"; break;
            }
            out = std::copy(replacement.begin(), replacement.end(), out);
        }
    }
    return out;
}

std::string EncodeEntities(std::string_view text) {
    std::string out(kLongestReference * text.size(), '\0');
    out.resize(static_cast<std::size_t>(putEncoded(out.data(), text) - out.data()));
    return out;
}

std::size_t decodeInPlace(std::string& text, std::size_t from) {
    char* const start = text.data() + from;
    text.resize(static_cast<std::size_t>(putDecoded(start, std::string_view(start, text.size() - from)) - text.data()));

    // "&amp;lt;" decodes to "&lt;", which a second decode would change again;
    // a "&" near the end may be completed by text appended later.
    std::size_t stable = from;
    while (true) {
        const char* amp = static_cast<const char*>(std::memchr(text.data() + stable, '&', text.size() - stable));
        if (!amp) return text.size();
        stable = static_cast<std::size_t>(amp - text.data());
        if (text.size() - stable < kLongestReference || referenceAt(text, stable)) return stable;
        ++stable;
    }
}

// The references are replaced one kind after the other with "&amp;" last, as
// the format defines it. Since no replacement yields a character that can
// complete another reference except the final "&", this equals one scan from
// the left that replaces each reference it meets.
// The output never runs ahead of the input, so out may be text itself.
char* putDecoded(char* out, std::string_view text) {
    std::size_t read = 0;
    while (read < text.size()) {
        const std::size_t next = std::min(text.find('&', read), text.size());
        if (next > read) std::memmove(out, text.data() + read, next - read);
        out += next - read;
        read = next;
        if (read == text.size()) break;
        const Reference* reference = referenceAt(text, read);
        *out++ = reference ? reference->character : '&';
        read += reference ? reference->name.size() : 1;
    }
    return out;
}

std::string DecodeEntities(std::string_view text) {
    std::string out(text.size(), '\0');
    out.resize(static_cast<std::size_t>(putDecoded(out.data(), text) - out.data()));
    return out;
}

}  // namespace tolvar::xml
