/*
 * Supports the console's application test: finding the virtual root folder, choosing a free page
 * name, writing the page from its template with the notify id filled in, building its URL and
 * removing it. AppTestResults fills two result rows from engine callbacks. begin clears them,
 * Notice and CodedNotice set them as messages arrive, and finish marks any row left unset as NG.
 */
#include "console/core/app_test.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "console/core/placeholders.h"
#include "platform/numbered_error.h"
#include "services/run_once.h"

namespace tolvar::console {

namespace {

constexpr const char* kSource = "frmAppTest";

std::vector<std::string> splitAtTabs(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = text.find('\t', start);
        // "a\tb" yields "a" and "b"; a trailing tab adds an empty last field, and empty text gives
        // one empty field.
        fields.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

}  // namespace

std::string virtualRootFolder(const std::string& rootData) {
    // Only the part before the first comma names the folder, so "/var/www,x" gives "/var/www/"
    // once the slash is added.
    std::string folder = rootData.substr(0, rootData.find(','));
    if (folder.empty()) {
        throw NumberedError(error_number::PathNotFound, kSource,
                            "仮想パスのフォルダが登録されていません。");
    }
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string testPageTemplateFileName(PageLanguage language) {
    return std::string("TolvarTest") + pageExtension(language);
}

std::string freeTestPagePath(const std::string& folder, PageLanguage language) {
    const std::string extension = pageExtension(language);
    // Tries the base name alone and then with 1 through 9 appended, ten candidates in all, and
    // returns the first that does not exist.
    for (int n = 0; n <= 9; ++n) {
        const std::string path = folder + kTestPageBase + (n == 0 ? std::string() : std::to_string(n)) + extension;
        std::error_code error;
        // symlink_status does not follow links, so a dangling link still counts as taken, and an
        // error while checking reads as free.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return path;
    }
    throw NumberedError(error_number::PathFileAccessError, kSource,
                        std::string("テストページを作成できません。") + folder + " の " + kTestPageBase +
                            extension + " から " + kTestPageBase + "9" + extension + " までがすべて使われています。");
}

void writeTestPage(const std::string& templatePath, const std::string& pagePath, const std::string& notifyId,
                   PageLanguage language) {
    std::string page = readPageFile(templatePath, language);
    fillPlaceholder(page, kTestPageIdPlaceholder, notifyId);
    writePageFile(pagePath, page, language);
    // The console's umask may keep others out, and the web server runs as an
    // account of its own. Where modes cannot be set, the page stays as made.
    std::error_code ignored;
    std::filesystem::permissions(pagePath, std::filesystem::perms(0644), ignored);
}

std::string testPageUrl(const std::string& virtualPath, bool ssl, const std::string& host,
                        const std::string& pageFileName) {
    std::string path = virtualPath;
    // "app" becomes "/app" and an empty path becomes "/", so host and path always join with a
    // slash.
    if (path.empty() || path.front() != '/') path.insert(0, "/");
    std::string url = (ssl ? "https://" : "http://") + host + path;
    if (url.back() != '/') url += '/';
    return url + pageFileName;
}

std::string testHost(const clsRegist& registry, const std::string& consoleKey) {
    std::string host = registry.GetReg(HKEY_LOCAL_MACHINE, consoleKey, kTestHostValue);
    return host.empty() ? "localhost" : host;
}

bool registerPageDeletion(const clsRegist& registry, const std::string& pagePath) {
    return registry.SetReg(HKEY_LOCAL_MACHINE, services::kRunOnceKey, kPageDeletionValue, services::fileDeleteCommand(pagePath), REG_SZ);
}

void deleteTestPage(const std::string& pagePath) {
    if (pagePath.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(pagePath, ignored);
}

void AppTestResults::begin() {
    // begin must come before each run, because finish only fills rows whose flags are still false.
    cells_ = {};
    noticeFlag_ = false;
    notificationFlag_ = false;
}

void AppTestResults::Notice(const std::string&, const std::string&, const std::string& c) {
    noticeFlag_ = true;
    const auto fields = splitAtTabs(c);
    Cells& row = cells_[RestartRight];
    // An engine may say why after the verdict; older ones do not.
    const std::string reason = fields.size() > 4 ? fields[4] : std::string();
    // The message is split at tabs; a fourth field of OK is success. Otherwise the third field,
    // when present, names where shutdown rights are to be added, and a reason is appended in
    // parentheses after a space.
    if (fields.size() > 3 && fields[3] == "OK") {
        row = {"OK", reason};
        return;
    }
    row.result = "NG";
    if (fields.size() > 2) row.advice = "[" + fields[2] + "]にｼｬｯﾄﾀﾞｳﾝ権限を追加してください。";
    if (!reason.empty()) row.advice += (row.advice.empty() ? "" : " ") + ("(" + reason + ")");
}

void AppTestResults::CodedNotice(std::int32_t code, const std::string&, const std::string&, const std::string&) {
    // Only code 3 while action_ is 2 counts; every other coded notice leaves the row and flag as
    // they are.
    if (code != 3 || action_ != 2) return;
    cells_[HangNotice] = {"OK", ""};
    notificationFlag_ = true;
}

void AppTestResults::finish() {
    if (!noticeFlag_) cells_[RestartRight] = {"NG", "確認できませんした"};
    if (!notificationFlag_) {
        cells_[HangNotice] = {"NG", "通知を確認できませんでした。監視を開始しているか確認してください。"};
    }
}

}  // namespace tolvar::console
