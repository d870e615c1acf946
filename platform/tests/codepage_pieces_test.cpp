/*
 * Tests forEachUtf8Piece against the whole conversion done by cp932ToUtf8. forEachUtf8Piece hands
 * a callback UTF-8 pieces that each end a line and that together make up the whole text. A short
 * text arrives as one piece and a long one as several. An invalid byte must raise the same
 * description either way. It also tests SerialWorker, which runs posted tasks one after another
 * and keeps the first exception.
 */
#include "platform/codepage_pieces.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/numbered_error.h"
#include "platform/serial_worker.h"

using namespace tolvar;

namespace {

// Lines of ASCII and Japanese in code page 932, lineCount of them.
std::string cp932Lines(int lineCount) {
    std::string text;
    for (int i = 0; i < lineCount; ++i)
        text += "line " + std::to_string(i) + " \x8A\xC4\x8E\x8B\x92\x86 \xDB\xB8\xDE \x95\x5C\x8E\xA6\r\n";
    return text;
}

std::string descriptionOf(const auto& convert) {
    try {
        convert();
    } catch (const NumberedError& e) {
        return e.description();
    }
    return "no error";
}

}  // namespace

TEST(CodePagePieces, LargeTextComesInWholeLinesThatJoinToTheWholeConversion) {
    for (const int lines : {3, 100000}) {  // one piece on the caller's thread; many on the worker
        const std::string cp932 = cp932Lines(lines);
        std::vector<std::string> pieces;
        forEachUtf8Piece(cp932, OnInvalid::Throw, [&](std::string_view piece) { pieces.emplace_back(piece); });
        std::string joined;
        for (const auto& piece : pieces) {
            EXPECT_EQ(piece.back(), '\n');
            joined += piece;
        }
        EXPECT_EQ(joined, cp932ToUtf8(cp932)) << lines;
        // Three lines give one piece, and 100000 lines give more than one.
        EXPECT_EQ(pieces.size() > 1, lines > 3);
    }
}

TEST(CodePagePieces, AnInvalidByteDeepInALargeTextRaisesWhatTheWholeConversionRaises) {
    std::string cp932 = cp932Lines(100000);
    // The start of the last line is overwritten with an invalid byte, so the error surfaces only
    // after many pieces.
    const std::size_t bad = cp932.rfind("line ");
    cp932[bad] = '\x80';
    const std::string expected = descriptionOf([&] { cp932ToUtf8(cp932); });
    EXPECT_NE(expected.find("offset " + std::to_string(bad)), std::string::npos) << expected;
    EXPECT_EQ(descriptionOf([&] { forEachUtf8Piece(cp932, OnInvalid::Throw, [](std::string_view) {}); }), expected);
}

TEST(SerialWorker, RunsTasksInOrderAndStopsAtTheFirstThatThrows) {
    std::vector<int> ran;
    SerialWorker worker;
    for (int i = 0; i < 5; ++i)
        worker.post([&ran, i] {
            if (i == 3) throw std::runtime_error("task 3");
            ran.push_back(i);
        });
    // waitFor(3) returns once tasks 0 to 2 have run, so at least three numbers are already
    // recorded.
    worker.waitFor(3);
    EXPECT_GE(ran.size(), 3u);
    // Task 3's exception is raised when task 4 is waited for, and it stays raised: the task posted
    // afterwards never runs and waitForAll throws again.
    EXPECT_THROW(worker.waitFor(4), std::runtime_error);
    worker.post([&ran] { ran.push_back(99); });
    EXPECT_THROW(worker.waitForAll(), std::runtime_error);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}
