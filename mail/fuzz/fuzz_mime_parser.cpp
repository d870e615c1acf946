// Arbitrary message bytes through the MIME parser, line by line, with text
// or bytes asked for: no crash, no unbounded growth, and every multipart
// level opened is closed again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mail/core/mime_parser.h"
#include "mail/tests/pop_fakes.h"

using tolvar::mail::MimeParser;
using tolvar::mail::testing::RecordingPopHost;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    RecordingPopHost host;
    host.binary = data[0] & 1;
    MimeParser parser(host);
    parser.start(1, data[0] & 2);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    parser.lines(text);
    parser.endContent();
    parser.closeOpenLevels();
    if (host.only("MultiPartOpen").size() != host.only("MultiPartClose").size()) __builtin_trap();
    return 0;
}
