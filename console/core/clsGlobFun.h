#pragma once
// The console's shared functions: character classes and the input check, the
// display text of a schedule, paths, and the three-valued service state.
#include <cstdint>
#include <string>
#include <variant>

#include "console/core/clsNtSrvControl.h"
#include "console/core/console_context.h"
#include "xmldoc/TarnXml.h"

namespace tolvar::console {

// A control whose Text the input check reads (the face adapts its widgets).
class TextControl {
public:
    virtual ~TextControl() = default;
    virtual std::string Text() const = 0;
};

// What CheckStrFun is given: a control, or a value.
using CheckObject = std::variant<std::monostate, const TextControl*, std::string, std::int64_t, double, bool>;

// What CheckServiceStatus tells of a service; the values are the system's
// bits: 1 installed, 2 running (or starting).
enum class ServiceSummary : std::int32_t { NotInstalled = 0, Installed = 1, Running = 3 };

inline bool isInstalled(ServiceSummary summary) { return (static_cast<std::int32_t>(summary) & 1) != 0; }
inline bool isRunning(ServiceSummary summary) { return (static_cast<std::int32_t>(summary) & 2) != 0; }

class clsGlobFun {
public:
    explicit clsGlobFun(ConsoleContext& context) : messages_(context.messages), services_(context.services) {}

    static constexpr std::int32_t kFromControl = 1;  // ty: the control's Text
    static constexpr std::int32_t kFromValue = 5;    // ty: the value as text
    static constexpr long kTimeStringError = 5005;

    // Character sets; order and repetition carry no meaning.
    const std::string& HalfSign() const;
    const std::string& HalfAlpha() const;
    const std::string& HalfNum() const;
    const std::string& HalfLetter() const;
    const std::string& HalfKana() const;

    // 0 when the text passes; 1 too short, 2 too long (both in code page 932
    // bytes), 3 a character outside okChar, 4 one in ngChar, 5 one of inChar
    // missing, 6 not okVal, 7 equal to ngVal. Empty arguments switch their check off.
    // With msgFlag the failure is also shown as a warning.
    std::int16_t CheckStrFun(const CheckObject& obj, std::int32_t ty, bool msgFlag, const std::string& tit,
                             std::int32_t minNum, std::int32_t maxNum, const std::string& okChar = {},
                             const std::string& ngChar = {}, const std::string& inChar = {},
                             const std::string& okVal = {}, const std::string& ngVal = {}) const;

    // "毎日 9時5分" and the like, from the children of a schedule element;
    // raises 5005 for an unknown Type. No window shows a schedule today (the
    // schedule menu stays hidden); kept as the class's interface for it.
    std::string GetTimeString(const tolvar::xml::ElementRef& def) const;

    // A path is its own short form here.
    std::string GetShortPath(const std::string& lpszLongPath) const { return lpszLongPath; }

    ServiceSummary CheckServiceStatus(const std::string& SrvNam) const;
    // The summary of a state as GetServiceStatus gives it (nullopt: not listed).
    static ServiceSummary SummariseServiceState(std::optional<services::ServiceState> state);

private:
    MessageBox& messages_;
    clsNtSrvControl services_;
};

}  // namespace tolvar::console
