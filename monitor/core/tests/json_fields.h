#pragma once
// For the destination tests: a JSON document read by Python's strict parser,
// and the members at dotted paths ("payload.summary", "attachments.0.type")
// as "type:value" (str, int, bool, list, dict, NoneType; lists and objects
// as compact JSON), or "missing".
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace tolvar::monitor::testing {

inline constexpr const char* kDig = R"(
import json, os, sys
doc = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8'))
for index, path in enumerate(sys.argv[3:]):
    value = doc
    try:
        for part in path.split('.') if path else []:
            value = value[int(part)] if isinstance(value, list) else value[part]
        text = value if isinstance(value, str) else json.dumps(value, ensure_ascii=False, separators=(',', ':'))
        out = type(value).__name__ + ':' + text
    except (KeyError, IndexError, TypeError, ValueError):
        out = 'missing'
    open(os.path.join(sys.argv[2], str(index)), 'wb').write(out.encode('utf-8'))
)";

// The fields at paths, in their order; empty when the body is not JSON.
inline std::vector<std::string> jsonFields(const std::string& json, const std::vector<std::string>& paths) {
    tolvar::testing::TempDir dir;
    tolvar::testing::writeBytes(dir.file("doc.json"), json);
    std::filesystem::create_directory(dir.path() / "out");
    std::vector<std::string> argv{"python3", "-c", kDig, dir.file("doc.json"), dir.file("out")};
    argv.insert(argv.end(), paths.begin(), paths.end());
    if (runProcess(argv, std::chrono::seconds(20)).exitStatus != 0) return {};
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < paths.size(); ++i)
        fields.push_back(tolvar::testing::readBytes(dir.file("out/" + std::to_string(i))));
    return fields;
}

inline std::string jsonField(const std::string& json, const std::string& path) {
    const auto fields = jsonFields(json, {path});
    return fields.empty() ? "not JSON" : fields.front();
}

}  // namespace tolvar::monitor::testing
