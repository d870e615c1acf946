#pragma once
// UTF-8 text to ISO-2022-JP (RFC 1468) through iconv. Every result ends in
// ASCII; characters the code lacks are transliterated or become "?".
#include <string>
#include <string_view>

namespace tolvar::mail {

class Iso2022JpEncoder {
public:
    Iso2022JpEncoder();
    ~Iso2022JpEncoder();
    Iso2022JpEncoder(const Iso2022JpEncoder&) = delete;
    Iso2022JpEncoder& operator=(const Iso2022JpEncoder&) = delete;

    // Converts the text kept from the last call and then `text`; a character
    // cut at the end is kept for the next call.
    std::string encodePiece(std::string_view text);
    // Converts `text` whole; nothing is kept.
    std::string encode(std::string_view text);
    // Drops a kept partial character.
    void reset() { kept_.clear(); }
    bool holdsPartialCharacter() const { return !kept_.empty(); }

private:
    std::string convert(std::string_view text, bool keepCut);
    void* cd_;
    std::string kept_;
};

std::string toIso2022Jp(std::string_view utf8);

}  // namespace tolvar::mail
