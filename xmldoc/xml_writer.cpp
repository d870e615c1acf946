/*
 * Writes an element subtree in the dialect's line form through Output, a byte buffer that is
 * handed to a callback or appended to a string whenever it reaches kChunk. writeElement walks
 * depth-first with its own stack, writing an element's start line when it is reached and its end
 * line once all its children are written, and tells WalkAhead of each element so later ones can be
 * fetched ahead. writeDeclaration appends straight to the string.
 */
#include "xmldoc/xml_writer.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "xmldoc/TarnXmlElement.h"
#include "xmldoc/entities.h"
#include "xmldoc/walk_ahead.h"

namespace tolvar::xml {
namespace {

// Both the flush threshold and the slice size for encoded text.
constexpr std::size_t kChunk = 64 * 1024;

// The lines are written through a pointer into a buffer with room made
// ahead, and handed on a chunk at a time: one bounds check for each piece,
// where string appends cost a call for each.
class Output {
public:
    Output(std::string& out, const std::function<void(std::string_view)>& takeChunk)
        : out_(out), takeChunk_(takeChunk) {}
    ~Output() { std::free(data_); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void put(char c) {
        *room(1) = c;
        ++used_;
    }
    void put(std::string_view text) {
        char* at = room(text.size());
        // copy returns the end of what it wrote, so the difference is the byte count.
        used_ += static_cast<std::size_t>(std::copy(text.begin(), text.end(), at) - at);
    }
    // A long text goes in slices, so that the room kept for its references
    // stays small.
    void putEncoded(std::string_view text) {
        do {
            // A 150 KB text goes as slices of 64 KB, 64 KB and 22 KB, each reserving
            // kLongestReference times its own length.
            const std::string_view slice = text.substr(0, kChunk);
            text.remove_prefix(slice.size());
            char* at = room(kLongestReference * slice.size());
            used_ += static_cast<std::size_t>(xml::putEncoded(at, slice) - at);
        } while (!text.empty());
    }
    void flushWhenFull() {
        // Checked only between lines, so chunks end at line ends; one long line can make a chunk
        // larger than kChunk.
        if (used_ >= kChunk) flush();
    }
    void flush() {
        const std::string_view text(data_, used_);
        if (takeChunk_)
            takeChunk_(text);
        else
            out_.append(text);
        // The buffer is kept, so later chunks reuse its room.
        used_ = 0;
    }

private:
    char* room(std::size_t bytes) {
        if (capacity_ - used_ < bytes) {
            // From empty, room(10) grows to 65546 bytes; beyond that capacity at least doubles, so
            // growth stays rare.
            const std::size_t capacity = std::max(2 * capacity_, used_ + bytes + kChunk);
            void* grown = std::realloc(data_, capacity);
            // On failure realloc leaves the old block, which the destructor still frees.
            if (!grown) throw std::bad_alloc();
            data_ = static_cast<char*>(grown);
            capacity_ = capacity;
        }
        return data_ + used_;
    }

    std::string& out_;
    // Held by reference; an Output lives only within one writeElement call.
    const std::function<void(std::string_view)>& takeChunk_;
    char* data_ = nullptr;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

void writeStartLine(Output& out, const TarnXmlElement& element, std::string_view lineEnd) {
    out.put('<');
    out.put(element.TagName);
    // An attribute x=1 with text "hi" on element b gives `<b x = "1" >hi`; values and text are
    // encoded, names are not.
    element.forEachAttribute([&](std::string_view name, std::string_view value) {
        out.put(' ');
        out.put(name);
        out.put(" = \"");
        out.putEncoded(value);
        out.put("\" ");
    });
    out.put('>');
    out.putEncoded(element.textView());
    out.put(lineEnd);
}

void writeEndLine(Output& out, const TarnXmlElement& element, std::string_view lineEnd) {
    out.put("</");
    out.put(element.TagName);
    out.put('>');
    out.put(lineEnd);
}

}  // namespace

// Names and values are written unencoded: {version: 1.0} gives `<?xml version="1.0"?>`.
void writeDeclaration(std::string& out, const AttributeMap& attributes, std::string_view lineEnd) {
    out += "<?xml";
    for (const auto& [name, value] : attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        out += value;
        out += '"';
    }
    out += "?>";
    out += lineEnd;
}

// Depth-first with a stack of its own, so that deep trees cannot exhaust the
// call stack.
void writeElement(std::string& text, const TarnXmlElement& element, std::string_view lineEnd,
                  const std::function<void(std::string_view)>& takeChunk) {
    Output out(text, takeChunk);
    std::vector<std::pair<const TarnXmlElement*, std::size_t>> stack;  // element, next child
    WalkAhead ahead(element);
    // The root is reported before its line is written, so fetching ahead starts at once.
    ahead.reached(&element);
    writeStartLine(out, element, lineEnd);
    stack.emplace_back(&element, 0);
    while (!stack.empty()) {
        out.flushWhenFull();
        auto& [current, next] = stack.back();
        if (next == current->children().size()) {
            writeEndLine(out, *current, lineEnd);
            stack.pop_back();
            continue;
        }
        // next is advanced before emplace_back, which may move the stack's entries and leave the
        // binding to stack.back() dangling.
        const TarnXmlElement& child = *current->children()[next++];
        ahead.reached(&child);
        writeStartLine(out, child, lineEnd);
        stack.emplace_back(&child, 0);
    }
    // Hands on the rest, which is shorter than kChunk.
    out.flush();
}

}  // namespace tolvar::xml
