/*
 * Builds a boundary from local time, nesting depth and parent part number; the overload taking now
 * lets callers fix the time.
 */
#include "mail/core/MultiPart.h"

namespace tolvar::mail {

void MultiPart::NewBoundary(std::int32_t Depth, std::int32_t ParentPart) {
    NewBoundary(Depth, ParentPart, std::time(nullptr));
}

void MultiPart::NewBoundary(std::int32_t Depth, std::int32_t ParentPart, std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    // Fourteen digits plus the terminating null fit in 16 bytes.
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    Boundary = "-----_=_Boundary_" + std::string(stamp) + "_" + std::to_string(Depth) + "_" +
               std::to_string(ParentPart);
}

}  // namespace tolvar::mail
