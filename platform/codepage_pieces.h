#pragma once
// Code page 932 ⇄ UTF-8 for large texts: converted piece by piece on a
// second thread while the caller works on the pieces already converted, so
// that reading a large file and parsing it, or writing one and converting
// it, go on together. Small texts are converted on the caller's thread.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/serial_worker.h"

namespace tolvar {

// Hands the text of cp932, as UTF-8, to onPiece in pieces that end at line
// ends (LF), in order. An invalid byte raises what cp932ToUtf8 of the whole
// text raises.
void forEachUtf8Piece(std::string_view cp932, OnInvalid onInvalid,
                      const std::function<void(std::string_view utf8)>& onPiece);

// Collects UTF-8 text appended in pieces of whole characters as code page 932.
class Cp932Collector {
public:
    explicit Cp932Collector(std::size_t expectedBytes = 0);
    void append(std::string_view utf8);
    // The bytes; a character without a code raises what utf8ToCp932 raises.
    std::string finish();

private:
    std::string bytes_;
    std::size_t appended_ = 0;
    std::optional<SerialWorker> worker_;  // started once the text is large; last, as it uses bytes_
};

}  // namespace tolvar
