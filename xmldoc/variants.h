#pragma once
// The library's variant arguments, modelled so that calls read as the
// console's calls: a child is named by position or by tag name, and a value
// is anything that converts to a string.
#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::xml {

// A string, a number or a Boolean, held as the string it converts to.
class TextValue {
public:
    TextValue(std::string text) : text_(std::move(text)) {}
    TextValue(std::string_view text) : text_(text) {}
    TextValue(const char* text) : text_(text) {}
    TextValue(bool flag) : text_(flag ? "True" : "False") {}
    template <std::integral Number>
        requires(!std::same_as<Number, bool> && !std::same_as<Number, char>)
    TextValue(Number number) : text_(std::to_string(number)) {}
    TextValue(double number);

    const std::string& str() const& { return text_; }
    std::string str() && { return std::move(text_); }

private:
    std::string text_;
};

// A position counted from 1, or a tag name. A string that reads as a 32-bit
// decimal integer (spaces around it allowed) is a position, so a tag name of
// digits cannot be looked up by name.
class ChildIndex {
public:
    ChildIndex(std::int32_t position) : position_(position) {}
    ChildIndex(std::string_view text) : name_(text), position_(readPosition(text)) {}
    ChildIndex(const char* text) : ChildIndex(std::string_view(text)) {}
    ChildIndex(const std::string& text) : ChildIndex(std::string_view(text)) {}

    const std::optional<std::int32_t>& position() const { return position_; }
    const std::string& name() const { return name_; }

    static std::optional<std::int32_t> readPosition(std::string_view text);

private:
    std::string name_;
    std::optional<std::int32_t> position_;
};

}  // namespace tolvar::xml
