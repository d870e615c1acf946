/*
 * Adds each check time to a running count, sum and last value and to a cumulative histogram, and
 * turns the bucket counts into comma-separated text and back; parseBuckets takes only what
 * bucketsText writes, a count for every bound in non-decreasing order.
 */
#include "channel/check_durations.h"

#include <charconv>

namespace tolvar::channel {

void CheckDurations::add(std::chrono::milliseconds took) {
    // A negative duration counts as 0 ms and so lands in every bucket.
    const auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(0, took.count()));
    ++count;
    sumMs += ms;
    lastMs = ms;
    // The buckets are cumulative, so one check can raise several of them: 300 ms raises the 500 ms
    // bucket and every later one, but not 50, 100 or 250. A check over 30000 ms still counts in
    // count and sumMs, but in no bucket.
    for (std::size_t i = 0; i < kCheckBucketMs.size(); ++i)
        if (ms <= kCheckBucketMs[i]) ++buckets[i];
}

std::string CheckDurations::bucketsText() const {
    std::string text;
    // A comma goes before every count but the first.
    for (const std::uint64_t n : buckets) text += (text.empty() ? "" : ",") + std::to_string(n);
    return text;
}

std::optional<std::array<std::uint64_t, kCheckBucketMs.size()>> CheckDurations::parseBuckets(std::string_view text) {
    std::array<std::uint64_t, kCheckBucketMs.size()> buckets{};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        if (i > 0) {
            if (at == end || *at != ',') return std::nullopt;
            ++at;
        }
        const auto [next, error] = std::from_chars(at, end, buckets[i]);
        // from_chars takes no sign or space, and each count must be at least the one before it, as
        // cumulative buckets always are.
        if (error != std::errc() || (i > 0 && buckets[i] < buckets[i - 1])) return std::nullopt;
        at = next;
    }
    // Text left after the last count, such as a tenth number, rejects the whole string.
    if (at != end) return std::nullopt;
    return buckets;
}

}  // namespace tolvar::channel
