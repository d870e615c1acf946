/*
 * Classifies command identifiers and maps a selecting caret movement to its plain form.
 * isKnownCommand accepts the listed identifiers and then falls back to isMovement. plainMovement
 * relies on each selecting movement sitting a fixed distance from its plain form in the enum.
 */
#include "editor/core/editor_commands.h"

namespace tolvar::quillo::cmd {

// Identifiers not listed here are known only if isMovement accepts them.
bool isKnownCommand(int id) {
    switch (id) {
    case kCopy: case kCut: case kPaste: case kQuoteCopy: case kCopyCancel: case kQuoteCopyCancel:
    case kCopyLink: case kCancelSelection: case kSelectAll: case kSelectMode: case kBoxSelectMode:
    case kLineSelectMode: case kUndo: case kRedo: case kInsertLineBreak: case kInsertCr: case kInsertLf:
    case kDelete: case kBackspace: case kDeleteToRowEnd: case kDeleteRow: case kCutRow: case kDeleteWord:
    case kInsertLineAbove: case kInsertLineBelow: case kIndent: case kUnindent: case kTimeDate:
    case kDateTime: case kInsertWrapLineEnds: case kRemoveLineEnds: case kUpperCase: case kLowerCase:
    case kToHalfWidth: case kToFullWidth: case kConvertDialog: case kFind: case kReplace: case kFindNext:
    case kFindPrevious: case kFindNextSelected: case kFindPreviousSelected: case kClearHighlight:
    case kToggleOverwrite: case kToggleReadOnly: case kWrapNone: case kWrapColumns: case kWrapWindow:
    case kProperties: case kCharacterCode: case kJump: case kInputMethod: case kReconvert: case kOpenLink:
        return true;
    default:
        break;
    }
    return isMovement(id);
}

// Three closed ranges; the identifiers in the gaps between them, such as kIndent at 32810, are not
// movements.
bool isMovement(int id) {
    return (id >= kRowDown && id <= kSelectTextEnd) || (id >= kWordRight && id <= kScrollDown) ||
           (id >= kLineStart && id <= kSelectLineEnd);
}

Movement plainMovement(Movement movement, bool& extend) {
    extend = true;
    // kSelectCharLeft 32803 minus (32800 - 32790) gives 32793, which is kCharLeft; the word and
    // line pairs below are each 2 apart.
    if (movement >= kSelectRowDown && movement <= kSelectTextEnd) return Movement(movement - (kSelectRowDown - kRowDown));
    if (movement == kSelectWordRight || movement == kSelectWordLeft) return Movement(movement - (kSelectWordRight - kWordRight));
    if (movement == kSelectLineStart || movement == kSelectLineEnd) return Movement(movement - (kSelectLineStart - kLineStart));
    extend = false;
    return movement;
}

}  // namespace tolvar::quillo::cmd
