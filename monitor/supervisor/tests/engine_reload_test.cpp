// Engines of one account, started by a real supervisor, learn of changes to
// their settings from the supervisor alone: one inotify instance for all of
// them, so the account's limit (128 instances) is no limit on the engines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "channel/engine_status.h"
#include "monitor/supervisor/reload_notifier.h"
#include "settings/notify_id.h"
#include "tests/support/engine_fixture.h"

namespace tolvar {
namespace {

using namespace std::chrono_literals;
using monitor::testing::AppSpec;
using testing::readBytes;
using testing::waitFor;

constexpr const char* kStarted = "監視ｻｰﾋﾞｽを開始しました";
constexpr const char* kReloaded = "設定を読み直しました";
constexpr auto kCoalesceWait = supervisor::ReloadNotifier::kCoalesceWait;

class EngineReloadTest : public ::testing::Test {
protected:
    ~EngineReloadTest() override {
        if (supervisor_ <= 0) return;
        ::kill(supervisor_, SIGTERM);
        ::waitpid(supervisor_, nullptr, 0);
    }

    std::filesystem::path logFolderOf(int id) const { return site.dir.path() / "log" / std::to_string(id); }

    // count applications, each an automatic engine service with a journal of
    // its own, started by the supervisor; returns once every engine watches.
    void startEngines(int count) {
        for (int id = 1; id <= count; ++id) {
            AppSpec spec;
            spec.id = id;
            spec.logFolder = logFolderOf(id).string() + "/";
            std::filesystem::create_directories(logFolderOf(id));
            specs_.push_back(spec);
            site.manager.create(settings::GetNotifyId(id), {site.pingra(), "--service", std::to_string(id)}, {},
                                services::StartType::Automatic);
        }
        site.writeSettings(specs_);
        const std::string state = (site.dir.path() / "registry").string();
        const std::string runtime = site.runtime().string();
        const std::string log = site.dir.file("supervisor.log");
        supervisor_ = ::fork();
        if (supervisor_ == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(fd, 2);
            ::execl(TOLVAR_SUPERVISOR_PROGRAM, TOLVAR_SUPERVISOR_PROGRAM, "--state", state.c_str(), "--runtime",
                    runtime.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_TRUE(waitFor([&] { return countJournals(kStarted, 1) == count; }, 180s))
            << countJournals(kStarted, 1) << " of " << count << " engines started\n"
            << supervisorLog();
    }

    std::string journalOf(int id) const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(logFolderOf(id))) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        std::string text;
        for (const auto& file : files) text += readAnsiFile(file.string(), OnInvalid::Replace);
        return text;
    }
    int occurrences(int id, const std::string& text) const {
        const std::string journal = journalOf(id);
        int count = 0;
        for (auto at = journal.find(text); at != std::string::npos; at = journal.find(text, at + text.size())) ++count;
        return count;
    }
    // How many engines have journaled text at least `times` times.
    int countJournals(const std::string& text, int times) const {
        int count = 0;
        for (const AppSpec& spec : specs_) count += occurrences(spec.id, text) >= times;
        return count;
    }
    std::string supervisorLog() const { return readBytes(site.dir.file("supervisor.log")); }

    monitor::testing::Installation site;
    std::vector<AppSpec> specs_;
    pid_t supervisor_ = 0;
};

TEST_F(EngineReloadTest, AReplacedSettingsFileReachesEveryEngineOfOneAccount) {
    constexpr int kEngines = 150;  // beyond the 128 inotify instances of an account
    startEngines(kEngines);
    for (AppSpec& spec : specs_) spec.subject = "[トルバー] 応答なし (改)";
    const auto replaced = std::chrono::steady_clock::now();
    site.writeSettings(specs_);
    EXPECT_TRUE(waitFor([&] { return countJournals(kReloaded, 1) == kEngines; }, 30s))
        << countJournals(kReloaded, 1) << " of " << kEngines << " engines read the settings again\n"
        << supervisorLog();
    std::printf("every engine of %d read the replaced settings within %.2f s\n", kEngines,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - replaced).count());
}

TEST_F(EngineReloadTest, ABurstOfRegistryWritesIsToldOnceInAWhileAndTheServiceTableIsNotTold) {
    constexpr int kEngines = 3;
    site.setRegistry("MachineName", "before");
    startEngines(kEngines);
    // Each engine has read the store once (its state names the machine), so a
    // change of the burst is a change to it.
    ASSERT_TRUE(waitFor(
        [&] {
            return std::all_of(specs_.begin(), specs_.end(), [&](const AppSpec& spec) {
                const auto status = channel::readEngineStatus(site.runtime(), settings::GetNotifyId(spec.id));
                return status && status->machine == "before";
            });
        },
        30s));
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 40; ++i) site.setRegistry("MachineName", "bench" + std::to_string(i));
    const auto burst = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(waitFor([&] { return countJournals(kReloaded, 1) == kEngines; }, 30s)) << supervisorLog();
    std::this_thread::sleep_for(kCoalesceWait * 3);  // the last of the burst, coalesced
    const int allowed = 3 + static_cast<int>(burst / kCoalesceWait);
    for (const AppSpec& spec : specs_) {
        EXPECT_LE(occurrences(spec.id, kReloaded), allowed) << journalOf(spec.id);
    }

    // The supervisor writes the service table in the same store: that is no change of the engines' values.
    std::vector<int> before;
    for (const AppSpec& spec : specs_) before.push_back(occurrences(spec.id, kReloaded));
    site.manager.create("Other", {"/bin/true"});
    site.registry.setDWord(site.manager.keyOf("Other"), "RestartDelay", 5);
    std::this_thread::sleep_for(kCoalesceWait * 5);
    for (std::size_t i = 0; i < specs_.size(); ++i) {
        EXPECT_EQ(occurrences(specs_[i].id, kReloaded), before[i]) << journalOf(specs_[i].id);
    }
}

}  // namespace
}  // namespace tolvar
