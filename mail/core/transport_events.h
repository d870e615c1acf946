#pragma once
// What a mail engine hears from its connection.
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvar::mail {

class TransportEvents {
public:
    virtual ~TransportEvents() = default;
    virtual void OnReceived(std::string_view bytes) = 0;
    // Everything handed to SendData has gone out.
    virtual void OnSent() = 0;
    virtual void OnClosed() = 0;
    virtual void OnError(std::int32_t number, const std::string& description) = 0;
    // A transfer is under way (a silent server then is a time-out).
    virtual bool running() const = 0;
};

}  // namespace tolvar::mail
