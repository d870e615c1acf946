/*
 * Converts a code page 932 text to UTF-8 and gives it to onPiece in order. A short text is
 * converted at once. A longer one is cut after line ends into pieces, each converted in a task
 * posted to a SerialWorker, and each is handed on after waitFor.
 */
#include "platform/codepage_pieces.h"

#include <vector>

#include "platform/serial_worker.h"

namespace tolvar {
namespace {

constexpr std::size_t kPiece = std::size_t{256} << 10;

}  // namespace

void forEachUtf8Piece(std::string_view cp932, OnInvalid onInvalid,
                      const std::function<void(std::string_view utf8)>& onPiece) {
    if (cp932.size() < kParallelConversionFrom) {
        onPiece(cp932ToUtf8(cp932, onInvalid));
        return;
    }
    // LF is never the second byte of a character: the text may be cut after it.
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start < cp932.size();) {
        // The search starts kPiece bytes in, so every piece but the last is at least 256 KiB.
        // Where no LF follows, the rest forms the last piece.
        const std::size_t lineEnd = cp932.find('\n', start + kPiece);
        const std::size_t end = lineEnd == std::string_view::npos ? cp932.size() : lineEnd + 1;
        pieces.push_back(cp932.substr(start, end - start));
        start = end;
    }
    std::vector<std::string> converted(pieces.size());
    SerialWorker worker;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        worker.post([&, i] {
            const auto offset = static_cast<std::size_t>(pieces[i].data() - cp932.data());
            converted[i] = cp932ToUtf8(pieces[i], onInvalid, offset);
        });
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        worker.waitFor(i + 1);
        onPiece(converted[i]);
        // onPiece sees a view of converted[i] only during its call. The string is then emptied to
        // free its memory.
        std::string().swap(converted[i]);
    }
}

}  // namespace tolvar
