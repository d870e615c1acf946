#pragma once
// `tolvar-web key add NAME read|operator`: makes an API key and prints it on
// standard output, alone (it is shown this once: only its hash is kept);
// `tolvar-web key revoke NAME`: the key is refused from the next request on;
// `tolvar-web key list`: each key's name and role.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tolvar::web {

// args: from "key" on. Exit status: 0 done, 1 failed, 2 bad usage (the
// caller prints the usage).
int keyCommand(const std::filesystem::path& keysFile, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err);

}  // namespace tolvar::web
