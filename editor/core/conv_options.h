#pragma once
// The command line of quillo-conv: the editor's file properties as options,
// each checked against the range the property allows.
#include <string>
#include <string_view>
#include <vector>

#include "editor/core/editor_settings.h"

namespace tolvar::quillo {

struct ConvOptions {
    EditorSettings settings;  // the file properties the options set
    bool detect = false;      // print the code the input was read in
    std::string in, out;
};

struct ConvParse {
    ConvOptions options;
    std::string error;  // empty when the command line is good
};

// args without the program name.
ConvParse parseConvOptions(const std::vector<std::string_view>& args);

extern const char* const kConvUsage;

}  // namespace tolvar::quillo
