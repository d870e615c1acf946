#pragma once
// Code page 932 to UTF-8 for large texts: converted piece by piece on a
// second thread while the caller works on the pieces already converted, so
// that reading a large file and parsing it go on together. Small texts are
// converted on the caller's thread. (Writing: ansi_file_writer.h.)
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace tolvar {

// Below this size of text a second thread costs more than it saves.
inline constexpr std::size_t kParallelConversionFrom = std::size_t{1} << 20;

// Hands the text of cp932, as UTF-8, to onPiece in pieces that end at line
// ends (LF), in order. An invalid byte raises what cp932ToUtf8 of the whole
// text raises.
void forEachUtf8Piece(std::string_view cp932, OnInvalid onInvalid,
                      const std::function<void(std::string_view utf8)>& onPiece);

}  // namespace tolvar
