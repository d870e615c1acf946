#include "editor/core/editor_commands.h"

namespace tolvar::quillo::cmd {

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
    // Movement and its selecting forms.
    return (id >= 32790 && id <= 32809) || (id >= 32817 && id <= 32822) || (id >= 32859 && id <= 32862);
}

}  // namespace tolvar::quillo::cmd
