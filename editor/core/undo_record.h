#pragma once
// One step of the undo and redo lists.
#include <cstdint>
#include <string>
#include <vector>

#include "editor/core/line_record.h"

namespace tolvar::quillo {

enum class UndoKind : std::uint32_t {
    TypedChar = 0,      // undone by deleting the character before B
    DeletedBack = 1,    // undone by inserting the character, caret after it
    DeletedForward = 2, // undone by inserting the character, caret before it
    InsertedText = 3,   // undone by deleting A..B
    Marker = 4,
    DeletedText = 5,    // undone by inserting the text at A
    DeletedBlock = 6,   // the same for a large deletion
    Indented = 7,       // undone by removing one indent step from lines A..B
};

namespace undo_flag {
constexpr std::uint32_t kKindMask = 0xFFFF;
constexpr std::uint32_t kModified = 1u << 16;  // modified flag before the change
constexpr std::uint32_t kChained = 1u << 17;   // undone with the record before it
constexpr std::uint32_t kLoneCr = 1u << 18;
constexpr std::uint32_t kLoneLf = 1u << 19;
}  // namespace undo_flag

// Deletions longer than this keep their text as a block record.
constexpr std::size_t kSmallDeletionLimit = 256;

constexpr std::uint16_t kLineBreakCode = 10;

struct UndoRecord {
    LogicalPos a, b, c;
    std::uint32_t flags = 0;
    std::uint16_t charCode = 0;  // kinds 1 and 2: the byte, the double-byte pair, or 10
    std::string text;            // kinds 5 and 6
    // Kinds 5 and 6: the kind of each line end in text, since a lone CR before
    // a lone LF reads back as one CR LF.
    std::vector<LineEnd> lineEnds;

    UndoKind kind() const { return static_cast<UndoKind>(flags & undo_flag::kKindMask); }
    bool chained() const { return (flags & undo_flag::kChained) != 0; }
    LineEnd lineEnd() const {
        return (flags & undo_flag::kLoneCr) ? LineEnd::Cr : (flags & undo_flag::kLoneLf) ? LineEnd::Lf : LineEnd::CrLf;
    }
};

inline std::uint32_t lineEndFlags(LineEnd end) {
    return end == LineEnd::Cr ? undo_flag::kLoneCr : end == LineEnd::Lf ? undo_flag::kLoneLf : 0;
}

}  // namespace tolvar::quillo
