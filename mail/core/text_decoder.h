#pragma once
// Received text in a mail code (ISO-2022-JP, Shift-JIS, EUC-JP or any code
// iconv knows) to UTF-8, piece by piece: a character cut at the end of one
// piece, or an escape sequence of ISO-2022-JP still in force, carries over to
// the next piece.
#include <memory>
#include <string>
#include <string_view>

namespace tolvar::mail {

// The Japanese code a run of bytes is in, judged from the bytes alone.
enum class JapaneseCode { Ascii, Iso2022Jp, Utf8, EucJp, ShiftJis };
JapaneseCode detectJapaneseCode(std::string_view bytes);

class TextDecoder {
public:
    // An empty or unknown charset makes the decoder judge the code from the
    // first piece that is not plain ASCII.
    explicit TextDecoder(std::string_view charset = {});
    ~TextDecoder();
    TextDecoder(TextDecoder&&) noexcept;
    TextDecoder& operator=(TextDecoder&&) noexcept;

    // Converts what was kept from the last piece and then `bytes`. A byte
    // sequence that is not valid in the code becomes U+FFFD.
    std::string decode(std::string_view bytes);
    // Whatever is still kept (a cut character at the very end) as U+FFFD.
    std::string finish();

private:
    struct Converter;
    void open(std::string_view bytes);
    std::string convert(std::string_view bytes);
    std::string charset_;
    std::unique_ptr<Converter> converter_;
    std::string kept_;
};

// Text in any Japanese mail code, as the bytes arrived, to UTF-8.
std::string Any2Unicode(std::string_view AnsiText);

}  // namespace tolvar::mail
