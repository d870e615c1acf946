// Arbitrary server bytes, cut into reads at arbitrary places and mixed with
// sent, closed and error events: the engine must end with one Done and never
// hold more than a bounded reply buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mail/tests/engine_fakes.h"

using tolvar::mail::SmtpEngine;
using tolvar::mail::testing::FakeTransport;
using tolvar::mail::testing::RecordingHost;

// The first byte sets the engine up: its low two bits give the auth setting, bit 2 turns on
// multipart and bit 3 requires STARTTLS. Every later byte is a control byte whose low two bits
// pick the event and whose upper six bits give a read length of 0 to 63, clipped to the bytes that
// remain.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    FakeTransport transport;
    RecordingHost host;
    // MoreData hands out a piece that starts a line with a dot, then a last piece with no line
    // end.
    host.pieces = {".a\r\n", "b"};
    RecordingHost::Part text;
    text.head.ContentType = "text/plain";
    text.head.OriginalDataFormat = "U";
    text.head.TramsferEncoding = "base64";
    text.body = {"x"};
    // After the text part, the default Part gives MimeHead an empty ContentType, which the fake
    // host uses to close the level.
    host.parts = {text, RecordingHost::Part{}};
    SmtpEngine engine(transport, host);
    engine.setAuth(data[0] % 4);
    engine.setUser("u");
    engine.setPass("p");
    if (data[0] & 4) engine.setMimeMultipart("mixed");
    engine.setStartTlsRequired(data[0] & 8);
    engine.smtp("mx", "Subject: x\r\n\r\nbody", "s@x", std::string("a@x"));

    std::size_t at = 1;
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
                engine.OnSent();
                break;
            case 3:
                // Only lengths that are a multiple of seven, zero included, deliver an error.
                // Every other control byte of this kind counts as one more sent event.
                if (length % 7 == 0) engine.OnError(10053, "aborted");
                else engine.OnSent();
                break;
        }
        // The run stops once the sent bytes pass 1u << 20 (1,048,576), so an engine that keeps
        // sending without bound is caught.
        if (transport.sent.size() > (1u << 20)) std::abort();
    }
    // Closing after the loop means the check below needs exactly one Done, whether the bytes ran
    // out or the engine had finished already.
    engine.OnClosed();
    if (host.dones != 1) std::abort();
    return 0;
}
