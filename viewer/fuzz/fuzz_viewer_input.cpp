// Command lines and log file contents from the outside world: neither may
// crash the viewer or give more than ten paths.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "viewer/core/command_line.h"
#include "viewer/core/row_supply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (tolvar::kelvo::splitCommandLine(input).size() > tolvar::kelvo::kMaxPaths) std::abort();
    if (tolvar::kelvo::pathsFromArguments({std::string(input), std::string(input)}).size() > tolvar::kelvo::kMaxPaths)
        std::abort();

    const auto records = tolvar::kelvo::LogRecords::fromBytes(input);
    tolvar::kelvo::RowSupply supply(&records);
    for (std::int64_t position = -1; position <= records.lastIndex() + 1 && position < 64; ++position) {
        supply.setPosition(position);
        supply.answer(tolvar::kelvo::RowRequest::Current);
        supply.answer(tolvar::kelvo::RowRequest::Next);
    }
    return 0;
}
