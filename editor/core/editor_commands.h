#pragma once
// Command identifiers of the editor and the answers of QueryStatus.
#include <cstdint>

namespace tolvar::quillo::cmd {

enum Status : int { kUnknown = 0, kUnavailable = 1, kAvailable = 3, kChecked = 7 };

// Clipboard and selection
constexpr int kCopy = 57634, kCut = 57635, kPaste = 57637, kQuoteCopy = 32776, kCopyCancel = 32857,
              kQuoteCopyCancel = 32858, kCopyLink = 32777, kCancelSelection = 32813, kSelectAll = 57642,
              kSelectMode = 32847, kBoxSelectMode = 32848, kLineSelectMode = 32849;
// Undo
constexpr int kUndo = 57643, kRedo = 57644;
// Text changes
constexpr int kInsertLineBreak = 32881, kInsertCr = 32787, kInsertLf = 32788, kDelete = 32789,
              kBackspace = 32812, kDeleteToRowEnd = 32814, kDeleteRow = 32815, kCutRow = 32816,
              kDeleteWord = 32852, kInsertLineAbove = 32853, kInsertLineBelow = 32854, kIndent = 32810,
              kUnindent = 32811, kTimeDate = 32779, kDateTime = 32844, kInsertWrapLineEnds = 32780,
              kRemoveLineEnds = 32781, kUpperCase = 32785, kLowerCase = 32786, kToHalfWidth = 32834,
              kToFullWidth = 32835, kConvertDialog = 32842;
// Caret movement: by rows, characters, pages, words, to the ends of a row, a
// logical line or the text; each has a selecting form that extends the
// selection. Scrolling by a row leaves the caret where it is.
enum Movement : int {
    kRowDown = 32790, kRowUp = 32791, kCharRight = 32792, kCharLeft = 32793, kPageDown = 32794,
    kPageUp = 32795, kRowStart = 32796, kRowEnd = 32797, kTextStart = 32798, kTextEnd = 32799,
    kSelectRowDown = 32800, kSelectRowUp = 32801, kSelectCharRight = 32802, kSelectCharLeft = 32803,
    kSelectPageDown = 32804, kSelectPageUp = 32805, kSelectRowStart = 32806, kSelectRowEnd = 32807,
    kSelectTextStart = 32808, kSelectTextEnd = 32809,
    kWordRight = 32817, kWordLeft = 32818, kSelectWordRight = 32819, kSelectWordLeft = 32820,
    kScrollUp = 32821, kScrollDown = 32822,
    kLineStart = 32859, kLineEnd = 32860, kSelectLineStart = 32861, kSelectLineEnd = 32862,
};
// Search
constexpr int kFind = 57636, kReplace = 57641, kFindNext = 57640, kFindPrevious = 32823,
              kFindNextSelected = 32850, kFindPreviousSelected = 32851, kClearHighlight = 32824;
// Modes and tools
constexpr int kToggleOverwrite = 32782, kToggleReadOnly = 32783, kWrapNone = 32825, kWrapColumns = 32826,
              kWrapWindow = 32827, kProperties = 32831, kCharacterCode = 32836, kJump = 32837,
              kInputMethod = 32855, kReconvert = 32879, kOpenLink = 32778;

// True for every identifier of the editor's command set.
bool isKnownCommand(int id);
bool isMovement(int id);
// The plain form of a movement; `extend` tells whether it was a selecting one.
Movement plainMovement(Movement movement, bool& extend);

}  // namespace tolvar::quillo::cmd
