#pragma once
// Reads the one flat JSON object the system's programs write to each other
// (the engines' notices and states): members whose values are strings,
// integers, true, false or null. Nested values are refused.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar {

struct FlatJsonObject {
    std::map<std::string, std::string> strings;
    std::map<std::string, std::int64_t> numbers;  // integers only
    std::map<std::string, bool> booleans;
};

// nullopt when the text is not such an object.
std::optional<FlatJsonObject> parseFlatJsonObject(std::string_view text);

}  // namespace tolvar
