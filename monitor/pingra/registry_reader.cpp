#include "monitor/pingra/registry_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/unique_fd.h"

namespace tolvar::monitor {

int registryMinutes(const Registry& registry, const std::string& key, const char* name, int fallback) {
    constexpr std::uint32_t kDay = 24 * 60;
    const auto minutes = registry.getNumber(key, name);
    return minutes ? static_cast<int>(std::min(*minutes, kDay)) : fallback;
}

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
                const Registry& registry = *opened;
                read.values = RegistryValues{loadServerSettings(registry), loadMqttSettings(registry, hostName)};
                read.values->alertQuietMinutes = registryMinutes(registry, settings::kRegKey,
                                                                 settings::kAlertQuietMinutesValue,
                                                                 kDefaultAlertQuietMinutes);
                read.values->renotifyMinutes = registryMinutes(registry, settings::applicationKey(applicationId),
                                                               settings::kRenotifyMinutesValue, 0);
            } catch (const std::exception& error) {
                read.error = error.what();
            }
            lock.lock();
            if (abandoned) return;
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
};

RegistryReader::RegistryReader(const std::string& databasePath, std::string hostName, std::int32_t applicationId,
                               int wakeFd)
    : shared_(std::make_shared<Shared>(databasePath, std::move(hostName), applicationId, wakeFd)) {
    std::thread([shared = shared_] { shared->run(); }).detach();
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
