#pragma once
// The one error type of the system: a number, a source and a description, as
// the programs' numbered errors carry them. Event handlers of the faces catch
// it at their top and show the system's message.
#include <stdexcept>
#include <string>

namespace tolvar {

class NumberedError : public std::runtime_error {
public:
    NumberedError(long number, std::string source, std::string description)
        : std::runtime_error(std::to_string(number) + " " + source + ": " + description),
          number_(number), source_(std::move(source)), description_(std::move(description)) {}

    long number() const noexcept { return number_; }
    const std::string& source() const noexcept { return source_; }
    const std::string& description() const noexcept { return description_; }

    // The same failure passed on under another source, as a caller that
    // re-raises an error with its own name does.
    NumberedError withSource(std::string source) const {
        return NumberedError(number_, std::move(source), description_);
    }

private:
    long number_;
    std::string source_;
    std::string description_;
};

// Numbers of the run-time's own errors that the system's code passes on.
namespace error_number {
inline constexpr long InvalidProcedureCall = 5;
inline constexpr long SubscriptOutOfRange = 9;
inline constexpr long TypeMismatch = 13;
inline constexpr long FileNotFound = 53;
inline constexpr long PermissionDenied = 70;
inline constexpr long PathFileAccessError = 75;
inline constexpr long PathNotFound = 76;
inline constexpr long ObjectNotSet = 91;
}  // namespace error_number

}  // namespace tolvar
