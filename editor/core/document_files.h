#pragma once
// Reading a file into the document and writing the document to a file,
// through the file codec. Both return the codec's error codes (0 on success).
#include <cstdint>
#include <string>

#include "editor/core/edit_document.h"
#include "editor/core/editor_settings.h"

namespace tolvar::quillo {

// Replaces the text with the file read in kanjiRead; the undo lists are
// emptied and the text is unmodified. A file that cannot be read leaves the
// document as it was.
std::uint32_t loadDocument(EditDocument& doc, const std::string& path, int kanjiRead);

// Writes the text with the save settings (line ends, tabs, code); an empty
// text with DeleteEmpty removes the file instead. Success clears the modified
// flag. why, when given, receives the reason of a failure in words.
std::uint32_t saveDocument(EditDocument& doc, const std::string& path, const EditorSettings& settings,
                           std::string* why = nullptr);

}  // namespace tolvar::quillo
