#pragma once
// The console's access to the service control manager: states of services,
// and start, stop and pause of one service by name.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvar::console {

// Service name → current state, in listing order; lookups ignore case.
class ServiceStateCollection {
public:
    void Add(std::string name, std::int32_t state) { items_.emplace_back(std::move(name), state); }
    std::optional<std::int32_t> Item(const std::string& name) const;
    std::size_t Count() const { return items_.size(); }
    const std::vector<std::pair<std::string, std::int32_t>>& items() const { return items_; }

private:
    std::vector<std::pair<std::string, std::int32_t>> items_;
};

class clsNtSrvControl {
public:
    static clsNtSrvControl& instance();  // the console's one object

    static constexpr long kErrorNumber = 50001;

    // Listing filter: own-process (0x10) and shared-process (0x20) services.
    std::int32_t ServiceType = 48;

    // 1 stopped ... 7 paused; -1 when no such service is listed.
    std::int32_t GetServiceStatus(const std::string& ServiceName) const;
    ServiceStateCollection GetAllServiceStatus() const;
    // Raises 50001 "Invalid ServiceName of " & name for a service not listed;
    // returns when the service runs or stops making progress.
    void ServiceStart(const std::string& ServiceName) const;
    // Returns when the service stopped or stops making progress; silent when
    // the service cannot be reached.
    void ServiceStop(const std::string& ServiceName) const;
    void ServicePause(const std::string& ServiceName) const;
};

}  // namespace tolvar::console
