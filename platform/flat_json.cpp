#include "platform/flat_json.h"

#include <charconv>

namespace tolvar {

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool object(FlatJsonObject& out) {
        if (!take('{')) return false;
        // An empty object must be followed by nothing but whitespace.
        if (take('}')) return end();
        do {
            std::string name;
            if (!string(name) || !take(':')) return false;
            skipSpace();
            if (at_ < text_.size() && text_[at_] == '"') {
                // A repeated name overwrites the earlier value in the same map; {"a":1,"a":"x"}
                // leaves a in both numbers and strings.
                if (!string(out.strings[name])) return false;
            } else if (word("true")) {
                out.booleans[name] = true;
            } else if (word("false")) {
                out.booleans[name] = false;
            } else if (word("null")) {
            } else {
                // from_chars takes a leading minus but no plus. A fraction stops the number, so in
                // 1.5 the '.' fails both take(',') and take('}'). A value beyond int64 gives
                // result_out_of_range and fails.
                std::int64_t value;
                const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), value);
                if (error != std::errc()) return false;
                at_ = static_cast<std::size_t>(end - text_.data());
                out.numbers[name] = value;
            }
        } while (take(','));
        return take('}') && end();
    }

private:
    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool take(char c) {
        skipSpace();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }
    bool end() {
        skipSpace();
        return at_ == text_.size();
    }
    bool hex4(std::uint32_t& out) {
        if (at_ + 4 > text_.size()) return false;
        const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, out, 16);
        if (error != std::errc() || end != text_.data() + at_ + 4) return false;
        at_ += 4;
        return true;
    }
    // U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
    static void utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    bool string(std::string& out) {
        if (!take('"')) return false;
        out.clear();
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            // JSON requires raw control bytes below 0x20 to be escaped, so an unescaped one fails
            // the string.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char escape = text_[at_++];
            switch (escape) {
                case '"': case '\\': case '/': out += escape; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t cp;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        std::uint32_t low;
                        if (!word("\\u") || !hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp < 0xE000) {
                        return false;
                    }
                    utf8(out, cp);
                    break;
                }
                default: return false;
            }
        }
        // Text that ends before the closing quote fails.
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<FlatJsonObject> parseFlatJsonObject(std::string_view text) {
    FlatJsonObject object;
    if (!Reader(text).object(object)) return std::nullopt;
    return object;
}

}  // namespace tolvar
