#include "monitor/engine/registry_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/thread_name.h"
#include "platform/unique_fd.h"

namespace tolvar::monitor {

namespace {

// The values the engine uses and, for the journal, those it cannot use as they stand.
RegistryValues readValues(const Registry& registry, const std::string& hostName, std::int32_t applicationId,
                          std::vector<std::string>& unusable) {
    RegistryValues values{settings::readMailServer(registry), settings::readMachineBroker(registry, hostName),
                          settings::restartCommandOf(registry, applicationId)};
    if (!values.server.tls)
        unusable.push_back("ﾚｼﾞｽﾄﾘの値を使えないため、ﾒｰﾙを送りません: " + settings::unusableTlsText(values.server));
    const auto number = [&](const std::string& key, const settings::NumberValue& value) {
        const settings::NumberRead read = settings::readNumber(registry, key, value);
        if (!read.unusable.empty()) unusable.push_back(settings::unusableNumberText(value, read));
        return static_cast<int>(read.value);
    };
    values.alertQuietMinutes = number(settings::kRegKey, settings::kAlertQuietMinutes);
    values.renotifyMinutes = number(settings::applicationKey(applicationId), settings::kRenotifyMinutes);
    std::vector<std::string> unusableWindows;
    values.windows = settings::readMaintenanceWindows(registry, &unusableWindows);
    for (const std::string& line : unusableWindows) unusable.push_back("保守計画を使えません: " + line);
    values.machineDestinations = settings::readMachineDestinations(registry);
    if (!values.machineDestinations.unusable.empty()) unusable.push_back(values.machineDestinations.unusable);
    settings::WebPublicUrlRead publicUrl = settings::readWebPublicUrl(registry);
    if (!publicUrl.unusable.empty()) unusable.push_back(publicUrl.unusable);
    values.statusUrl = std::move(publicUrl.url);
    // Used by the incident recorder, which reads it on its own; told here, with the others.
    number(settings::kRegKey, settings::kHistoryDays);
    return values;
}

}  // namespace

// Owned by the engine and the thread together, so that a thread still held by
// SQLite when the engine stops touches nothing of the engine's.
struct RegistryReader::Shared {
    Shared(std::string path, std::string host, std::int32_t id, int wakeFd)
        : databasePath(std::move(path)), hostName(std::move(host)), applicationId(id),
          wake(::fcntl(wakeFd, F_DUPFD_CLOEXEC, 0)) {}

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return requested || abandoned; });
            if (abandoned) return;
            requested = false;
            lock.unlock();
            RegistryRead read;
            try {
                // Open for the read alone: a connection held holds a lock on the store's shared
                // memory, and every lock taken there walks the locks of all engines of the machine.
                // Read only: a close after writing would tell every engine's watch of the store
                // that it changed, and each of their reads would tell the others again.
                std::optional<Registry> opened;
                if (std::filesystem::exists(databasePath))
                    opened.emplace(databasePath, Registry::ReadOnly{});
                else
                    opened.emplace(databasePath);
                std::vector<std::string> unusable;
                read.values = readValues(*opened, hostName, applicationId, unusable);
                for (const std::string& line : unusable)
                    if (std::find(told.begin(), told.end(), line) == told.end()) read.unusable.push_back(line);
                told = std::move(unusable);
            } catch (const std::exception& error) {
                read.error = error.what();
            }
            lock.lock();
            if (abandoned) return;
            // Lines of a read never taken are told with this one, while they still hold.
            if (latest)
                for (const std::string& line : latest->unusable)
                    if (std::find(told.begin(), told.end(), line) != told.end() &&
                        std::find(read.unusable.begin(), read.unusable.end(), line) == read.unusable.end())
                        read.unusable.push_back(line);
            latest = std::move(read);
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wake.get(), &one, sizeof one);
        }
    }

    const std::string databasePath;
    const std::string hostName;
    const std::int32_t applicationId;
    const UniqueFd wake;
    std::mutex mutex;
    std::condition_variable changed;
    bool requested = true;
    bool abandoned = false;
    std::optional<RegistryRead> latest;
    std::vector<std::string> told;  // the unusable values of the last good read (this thread's)
};

RegistryReader::RegistryReader(const std::string& databasePath, std::string hostName, std::int32_t applicationId,
                               int wakeFd)
    : shared_(std::make_shared<Shared>(databasePath, std::move(hostName), applicationId, wakeFd)) {
    std::thread([shared = shared_] {
        nameThisThread("registry");
        shared->run();
    }).detach();
}

RegistryReader::~RegistryReader() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->abandoned = true;
    }
    shared_->changed.notify_all();
}

void RegistryReader::request() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->requested = true;
    }
    shared_->changed.notify_all();
}

std::optional<RegistryRead> RegistryReader::take() {
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->latest, std::nullopt);
}

}  // namespace tolvar::monitor
