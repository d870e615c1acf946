#pragma once
// The settings the document, layout and commands read while they work. The
// control fills them from its persisted record; the core never writes them
// except where a command toggles a mode.
#include <cstdint>
#include <string>
#include <vector>

namespace quillo {

struct FaceWord {
    std::string text;  // code page bytes
    bool enabled = true;
};

// Shift-JIS forms of the default kinsoku sets.
std::string defaultKinsokuBegin();
std::string defaultKinsokuEnd();

struct EditorSettings {
    // Wrapping
    int wrapMode = 0;  // 0 none, 1 at a number of columns, 2 at the window edge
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
    int kanjiRead = 0;
    int kanjiWrite = 0;
    int saveCrLf = 0;
    bool saveTabToSpace = false;
    bool saveInsertCR = false;
    bool sevenBitKanji = true;
    char kanjiInChar = 'B';
    char kanjiOutChar = 'B';
    bool deleteEmpty = true;

    std::string appName = "Quillo";
};

}  // namespace quillo
