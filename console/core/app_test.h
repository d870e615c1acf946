#pragma once
// The environment test of one watched application: where the test page goes,
// the URL it is requested by, and how the engine's notices turn into the
// result table. The window drives it; nothing here waits or draws.
#include <array>
#include <cstdint>
#include <string>

#include "console/core/clsRegist.h"
#include "console/core/source_generation.h"
#include "settings/registry_names.h"

namespace tolvar::console {

using settings::kTestHostValue;
using settings::kVirtualRootsKey;
inline constexpr const char* kTestPageBase = "TOLVAR_MONITOR_TEST";
inline constexpr const char* kTestPageTemplate = "TolvarTest.asp";
// "TolvarTest.asp" or "TolvarTest.php".
std::string testPageTemplateFileName(PageLanguage language);
inline constexpr const char* kTestPageIdPlaceholder = "{NOTIFY_ID}";
inline constexpr int kRequestTimeoutSeconds = 20;
inline constexpr const char* kPageDeletionValue = "FILEDEL";

// The physical folder of a virtual root's registry data (the text before the
// first ","), ending in "/". A root without a folder raises an error rather
// than pointing the page at the top of the file system.
std::string virtualRootFolder(const std::string& rootData);

// The first of TOLVAR_MONITOR_TEST.asp, TOLVAR_MONITOR_TEST1.asp ...
// TOLVAR_MONITOR_TEST9.asp (".php" for PHP) that does not exist in folder; an
// error when all ten do.
std::string freeTestPagePath(const std::string& folder, PageLanguage language = PageLanguage::Asp);

// The template with every "{NOTIFY_ID}" replaced, written to pagePath, both
// in the language's encoding. The page is readable by everyone: the web
// server runs as an account of its own, and the page holds no secret.
void writeTestPage(const std::string& templatePath, const std::string& pagePath, const std::string& notifyId,
                   PageLanguage language = PageLanguage::Asp);

// scheme://host[/virtual path]/page: "https://" when ssl.
std::string testPageUrl(const std::string& virtualPath, bool ssl, const std::string& host,
                        const std::string& pageFileName);

// The "TestHost" value under the console's key, "localhost" when empty.
std::string testHost(const clsRegist& registry, const std::string& consoleKey);

// Registers the one-time start-up entry "FILEDEL" that deletes the page at
// the next start, should the restart take the console with it.
bool registerPageDeletion(const clsRegist& registry, const std::string& pagePath);

// Deletes the page if it is there; a page that cannot be removed is left.
void deleteTestPage(const std::string& pagePath);

// The result table and the flags of one test run.
class AppTestResults {
public:
    enum Row { RestartRight = 1, HangNotice = 2, RestartTest = 3 };
    struct Cells {
        std::string result;
        std::string advice;
    };

    // Empty cells, no flags: the start of a run.
    void begin();
    // The ACTION being requested, 0 when idle.
    void setAction(std::int32_t action) { action_ = action; }
    std::int32_t action() const { return action_; }

    void Notice(const std::string& a, const std::string& b, const std::string& c);
    void CodedNotice(std::int32_t code, const std::string& a, const std::string& b, const std::string& c);
    // After both requests: rows whose notice never came turn to NG.
    void finish();

    void setRestartTestFailure(const std::string& text) { cells_[RestartTest].advice = text; }

    const Cells& cells(Row row) const { return cells_[row]; }
    bool noticeArrived() const { return noticeFlag_; }
    bool notificationArrived() const { return notificationFlag_; }

private:
    std::array<Cells, 4> cells_;  // indexed by row, 0 unused
    std::int32_t action_ = 0;
    bool noticeFlag_ = false;
    bool notificationFlag_ = false;
};

}  // namespace tolvar::console
