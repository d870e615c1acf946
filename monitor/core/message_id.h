#pragma once
// The Message-ID of a mail the system sends. Made once, when the mail is
// written, and kept with it, so a mail sent again after a crash carries the
// same and the recipient's programs may see it is one.
#include <string>

namespace tolvar::monitor {

// "<time.random@domain>", the domain the sender's ("localhost" when it has none).
std::string messageId(const std::string& sender);

}  // namespace tolvar::monitor
