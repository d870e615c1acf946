/*
 * Counts accesses and sessions by identifier, case ignored. An identifier counts only the first
 * time it appears among the last kSetLimit kept, and totals are doubles shown as decimal text.
 */
#include "console/core/clsProgStatus.h"
#include "platform/ascii_case.h"

#include <cstdio>

namespace tolvar::console {

namespace {

std::string decimal(double number) {
    char text[32];
    // %.15g shows whole counts without a fraction, for example 1234 as "1234".
    std::snprintf(text, sizeof text, "%.15g", number);
    return text;
}

}  // namespace

bool clsProgStatus::BoundedSet::add(const std::string& key) {
    std::string fold = asciiLower(key);
    if (!keys_.insert(fold).second) return false;
    order_.push_back(std::move(fold));
    // Once 1001 keys are held the oldest is dropped, so an identifier seen again after 1000 newer
    // ones counts a second time.
    if (order_.size() > kSetLimit) {
        keys_.erase(order_.front());
        order_.pop_front();
    }
    return true;
}

void clsProgStatus::AddAccess(const std::string& accId) {
    if (accesses_.add(accId)) totalAccess_ += 1;
}

void clsProgStatus::AddSession(const std::string& sessId) {
    if (sessions_.add(sessId)) totalSession_ += 1;
}

std::string clsProgStatus::TotalAccess() const { return decimal(totalAccess_); }
std::string clsProgStatus::TotalSession() const { return decimal(totalSession_); }

}  // namespace tolvar::console
