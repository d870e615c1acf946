#pragma once
// What a view of the document is told about each change of its lines. Every
// announcement comes after the document has changed; the indexes of each one
// count the lines as the listener knows them after the announcements before it.
#include <cstddef>

namespace tolvar::quillo {

class DocumentListener {
public:
    virtual ~DocumentListener() = default;
    // Asked before lines are added; a view with limits may refuse them.
    virtual bool acceptsLines(std::size_t /*count*/) const { return true; }
    // The text of lines [first, first + count) changed.
    virtual void linesChanged(std::size_t first, std::size_t count) = 0;
    // count new lines now stand at [at, at + count).
    virtual void linesInserted(std::size_t at, std::size_t count) = 0;
    // The lines that stood at [at, at + count) are gone.
    virtual void linesRemoved(std::size_t at, std::size_t count) = 0;
    // Everything changed (new text, a file read).
    virtual void documentReset() = 0;
};

}  // namespace tolvar::quillo
