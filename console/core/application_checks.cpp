/*
 * Checks the application settings dialog's input in a fixed order and stops at the first failure.
 * First comes the name's length through clsGlobFun::CheckStrFun. Then, only when log saving is on,
 * the log folder is checked, and it may be created if the user agrees. showField runs before the
 * message about its field.
 */
#include "console/core/application_checks.h"

#include <filesystem>
#include <system_error>

#include "console/core/clsGlobFun.h"

namespace tolvar::console {

namespace fs = std::filesystem;

namespace {

bool createFolderPath(std::string path) {
    // The trailing slash is added before create_directories. is_directory then confirms the folder
    // is there, because create_directories also returns without error when the folder already
    // existed.
    if (path.empty() || path.back() != '/') path += '/';
    std::error_code error;
    fs::create_directories(path, error);
    return !error && fs::is_directory(path, error);
}

}  // namespace

bool ValidateApplicationSettings(ConsoleContext& context, const AppEditInput& input,
                                 const std::function<void(AppEditField)>& showField) {
    // CheckStrFun returns 0 on a pass. Code 1 (empty) or 2 (over 50 code page 932 bytes) fails
    // here. msgFlag is false, so only the message below is shown.
    if (clsGlobFun(context).CheckStrFun(input.name, clsGlobFun::kFromValue, false, "ｱﾌﾟﾘｹｰｼｮﾝ名", 1, 50) > 0) {
        showField(AppEditField::Name);
        context.messages.show("ｱﾌﾟﾘｹｰｼｮﾝ名は50文字以内で必ず指定してください。", MsgButtons::OK, MsgIcon::Exclamation);
        return false;
    }
    if (!input.fileSaveEnabled) return true;

    if (input.logDirectory.empty()) {
        showField(AppEditField::LogDirectory);
        context.messages.show("ﾛｸﾞﾌｧｲﾙ「保存ﾃﾞｨﾚｸﾄﾘ」が正しくありません。", MsgButtons::OK, MsgIcon::Exclamation);
        return false;
    }
    std::error_code error;
    // An existing folder passes. An error from is_directory counts as a missing folder and leads
    // to the offer to create it.
    if (fs::is_directory(input.logDirectory, error)) return true;

    if (context.messages.show("指定した「ﾛｸﾞ保存ﾃﾞｨﾚｸﾄﾘ」がありませんが、作成しますか?", MsgButtons::OKCancel,
                          MsgIcon::Question) != MsgResult::OK) {
        return false;
    }
    if (createFolderPath(input.logDirectory)) return true;
    context.messages.show("指定した「ﾛｸﾞ保存ﾃﾞｨﾚｸﾄﾘ」が正しく作成できませんでした。", MsgButtons::OK, MsgIcon::Critical);
    return false;
}

}  // namespace tolvar::console
