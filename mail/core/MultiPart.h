#pragma once
// One level of a multipart body: its boundary and the number of the last part.
#include <cstdint>
#include <ctime>
#include <string>

namespace tolvar::mail {

class MultiPart {
public:
    std::int32_t Part = 0;
    std::string Boundary;
    std::string Tag;  // for the host; the controls never read it

    std::int32_t NextPart() { return ++Part; }

    // "-----_=_Boundary_" + local time as yyyymmddhhnnss + "_" depth "_" parent part.
    void NewBoundary(std::int32_t Depth, std::int32_t ParentPart);
    void NewBoundary(std::int32_t Depth, std::int32_t ParentPart, std::time_t now);
};

}  // namespace tolvar::mail
