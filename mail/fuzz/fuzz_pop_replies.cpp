// Arbitrary server bytes, cut into reads at arbitrary places and mixed with
// sent, closed and error events and the host's answers: the engine must end
// with at most one Done and hold no more than a bounded line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mail/tests/pop_fakes.h"

using tolvar::mail::PopEngine;
using tolvar::mail::testing::PopFakeTransport;
using tolvar::mail::testing::RecordingPopHost;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    PopFakeTransport transport;
    RecordingPopHost host;
    // The first two bytes choose the host's answers for messages 1 to 4.
    for (int id = 1; id <= 4; ++id) {
        const unsigned bits = (data[0] | data[1] << 8) >> ((id - 1) * 4);
        if (bits & 1) host.cancelUidl.insert(id);
        if (bits & 2) host.cancelTop.insert(id);
        if (bits & 4) host.keep.insert(id);
        if (bits & 8) host.deleteAtTop.insert(id);
    }
    host.binary = data[1] & 0x80;
    PopEngine engine(transport, host);
    engine.setAPOP(data[0] & 0x80);
    engine.setDecodeMimeHeadInMailBody(data[1] & 0x40);
    host.onEvent = [&engine](const std::string& line) {
        if (line.rfind("RetrFirst 3", 0) == 0) engine.Abend(line.size() % 2);
    };
    engine.pop("pop.example", "u", "p", 2);

    std::size_t at = 2;
    while (at < size && engine.running()) {
        const std::uint8_t control = data[at++];
        const std::size_t length = std::min<std::size_t>(control >> 2, size - at);
        switch (control & 3) {
            case 0:
            case 1:
                engine.OnReceived(std::string_view(reinterpret_cast<const char*>(data + at), length));
                at += length;
                break;
            case 2:
                transport.ready = !transport.ready;
                engine.OnSent();
                break;
            case 3:
                if (control & 4) engine.OnClosed();
                else engine.OnError(10054, "reset");
                break;
        }
        transport.sent.clear();
    }
    if (host.dones > 1) __builtin_trap();
    if (engine.running() != (host.dones == 0)) __builtin_trap();
    return 0;
}
