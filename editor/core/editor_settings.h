#pragma once
// The settings the document, layout and commands read while they work. The
// control fills them from its persisted record; the core never writes them
// except where a command toggles a mode.
#include <cstdint>
#include <string>
#include <vector>

namespace tolvar::quillo {

struct FaceWord {
    std::string text;  // code page bytes
    bool enabled = true;
};

// Shift-JIS forms of the default kinsoku sets.
std::string defaultKinsokuBegin();
std::string defaultKinsokuEnd();

// The stored WrapMode.
enum class LineWrap : std::int32_t { None = 0, Columns = 1, Window = 2 };

// The stored SaveCrLf: which line end every line gets on saving.
enum class SaveLineEnds : std::int32_t { AsRead = 0, CrLf = 1, Cr = 2, Lf = 3 };

// The stored KanjiRead and KanjiWrite, and the code a document was read in.
enum KanjiCode : int { kShiftJis = 0, kJis = 1, kEuc = 2, kAutoDetect = 3 };

struct EditorSettings {
    // Wrapping
    LineWrap wrapMode = LineWrap::None;
    int marginNormal = 80;
    int marginQuote = 80;
    int tabSpace = 8;
    bool wordWrap = true;
    bool kinsokuWrap = true;
    bool faceWrap = false;
    std::string kinsokuBegin = defaultKinsokuBegin();
    std::string kinsokuEnd = defaultKinsokuEnd();
    std::string prefix = ">";
    std::vector<FaceWord> faceList;
    int fontCharset = 128;

    // Editing
    bool readOnly = false;
    bool overwrite = false;
    bool autoIndent = false;
    bool allowCtrlChars = false;

    // Files
    KanjiCode kanjiRead = kShiftJis;
    KanjiCode kanjiWrite = kShiftJis;  // kAutoDetect: the code the text was read in
    SaveLineEnds saveCrLf = SaveLineEnds::AsRead;
    bool saveTabToSpace = false;
    bool saveInsertCR = false;
    bool sevenBitKanji = true;
    char kanjiInChar = 'B';
    char kanjiOutChar = 'B';
    bool deleteEmpty = true;
    // Not a property of the control: a save in JIS or EUC writes 〓 for a
    // character the code cannot hold instead of failing.
    bool replaceUnmappable = false;

    std::string appName = "Quillo";

    // Columns from one tab stop to the next, as the editor uses them.
    int tabStop() const { return tabSpace < 1 ? 1 : tabSpace > 16 ? 16 : tabSpace; }
};

}  // namespace tolvar::quillo
