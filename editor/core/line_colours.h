#pragma once
// The colours the container gave to single logical lines. They follow their
// lines as lines are inserted or removed above them, and go with a new text.
#include <cstddef>
#include <utility>
#include <vector>

#include "editor/core/document_listener.h"
#include "editor/core/edit_document.h"

namespace tolvar::quillo {

class LineColours : public DocumentListener {
public:
    explicit LineColours(EditDocument& doc);
    ~LineColours() override;
    LineColours(const LineColours&) = delete;
    LineColours& operator=(const LineColours&) = delete;

    // The line's override; a default one (not enabled) for a line without.
    LineColour get(std::size_t line) const;
    void set(std::size_t line, const LineColour& colour);

    void linesChanged(std::size_t, std::size_t) override {}
    void linesInserted(std::size_t at, std::size_t count) override;
    void linesRemoved(std::size_t at, std::size_t count) override;
    void documentReset() override { colours_.clear(); }

private:
    EditDocument& doc_;
    std::vector<std::pair<std::size_t, LineColour>> colours_;  // by line, ascending
};

}  // namespace tolvar::quillo
