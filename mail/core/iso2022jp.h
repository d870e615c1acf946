#pragma once
// UTF-8 text to ISO-2022-JP (RFC 1468) through iconv, strictly: a character
// the code has no place for (the vendor extensions of code page 932 such as
// "①", "髙", "﨑", or anything outside JIS X 0208) makes the conversion fail
// rather than turn into "?". Half-width katakana becomes full width, as
// Japanese mail has always carried it. Every result ends in ASCII.
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::mail {

class Iso2022JpEncoder {
public:
    Iso2022JpEncoder();
    ~Iso2022JpEncoder();
    Iso2022JpEncoder(const Iso2022JpEncoder&) = delete;
    Iso2022JpEncoder& operator=(const Iso2022JpEncoder&) = delete;

    // nullopt when the text holds a character ISO-2022-JP lacks or is not UTF-8.
    std::optional<std::string> encode(std::string_view utf8);

private:
    void* cd_;
};

std::optional<std::string> toIso2022Jp(std::string_view utf8);

}  // namespace tolvar::mail
