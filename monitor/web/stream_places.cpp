/*
 * Counts open stream places, in all and per client, under one mutex. The server total is checked
 * before the client's own count, and give drops a client's entry when it reaches zero.
 */
#include "monitor/web/stream_places.h"

namespace tolvar::web {

StreamPlaces::Taken StreamPlaces::take(const std::string& client) {
    std::lock_guard lock(mutex_);
    if (open_ >= total_) return Taken::ServerFull;
    unsigned& own = byClient_[client];
    if (own >= perClient_) return Taken::ClientFull;
    ++own;
    ++open_;
    return Taken::Yes;
}

void StreamPlaces::give(const std::string& client) {
    std::lock_guard lock(mutex_);
    const auto own = byClient_.find(client);
    if (own == byClient_.end()) return;
    if (--own->second == 0) byClient_.erase(own);
    --open_;
}

}  // namespace tolvar::web
