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
// The first movement command (movement is the face's)
constexpr int kFirstMovement = 32790;
// Search
constexpr int kFind = 57636, kReplace = 57641, kFindNext = 57640, kFindPrevious = 32823,
              kFindNextSelected = 32850, kFindPreviousSelected = 32851, kClearHighlight = 32824;
// Modes and tools
constexpr int kToggleOverwrite = 32782, kToggleReadOnly = 32783, kWrapNone = 32825, kWrapColumns = 32826,
              kWrapWindow = 32827, kProperties = 32831, kCharacterCode = 32836, kJump = 32837,
              kInputMethod = 32855, kReconvert = 32879, kOpenLink = 32778;

// True for every identifier of the editor's command set.
bool isKnownCommand(int id);

}  // namespace tolvar::quillo::cmd
