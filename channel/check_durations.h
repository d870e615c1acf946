#pragma once
// How long an application's checks took since its engine started, as a
// histogram of fixed bounds (Prometheus' cumulative buckets) and the last
// one. Kept in the engine's state record, which the metrics render.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::channel {

// Upper bounds of the buckets, in milliseconds; a check ends by its time-out, so most fall within.
inline constexpr std::array<std::uint64_t, 9> kCheckBucketMs{50, 100, 250, 500, 1000, 2500, 5000, 10000, 30000};

struct CheckDurations {
    std::uint64_t count = 0, sumMs = 0, lastMs = 0;
    std::array<std::uint64_t, kCheckBucketMs.size()> buckets{};  // each: the checks that took at most its bound

    void add(std::chrono::milliseconds took);
    // "3,5,5,...", one count per bound, as the record keeps it.
    std::string bucketsText() const;
    // nullopt for a text that is not as many non-decreasing counts.
    static std::optional<std::array<std::uint64_t, kCheckBucketMs.size()>> parseBuckets(std::string_view text);
    bool operator==(const CheckDurations&) const = default;
};

}  // namespace tolvar::channel
