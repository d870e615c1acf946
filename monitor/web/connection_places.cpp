/*
 * Keeps, under one mutex, which socket holds a place for which address and how many places each
 * address holds: open registers a socket and picks a victim when over the total, owing marks
 * whether a connection waits for a request head, and close frees its place.
 */
#include "monitor/web/connection_places.h"

namespace tolvar::web {

int ConnectionPlaces::open(int socket, const std::string& client) {
    std::lock_guard lock(mutex_);
    held_[socket] = {client, true, ++clock_};
    ++byClient_[client];
    // Registered first, so the new connection counts and may itself be chosen.
    if (held_.size() <= total_) return -1;
    int victim = socket;
    unsigned most = 0;
    std::uint64_t oldest = 0;
    // Only owing connections are candidates; most places wins, then the lowest since. With total
    // 2, address A holding two idle ones and newcomer B, A's older one is cut.
    for (const auto& [each, held] : held_) {
        if (!held.owes) continue;
        const unsigned places = byClient_[held.client];
        if (places > most || (places == most && held.since < oldest)) {
            victim = each;
            most = places;
            oldest = held.since;
        }
    }
    // Its place is free at once: its thread ends it in a moment.
    const auto cut = held_.find(victim);
    if (--byClient_[cut->second.client] == 0) byClient_.erase(cut->second.client);
    // Erased here, so the victim's own close later finds nothing and returns.
    held_.erase(cut);
    return victim;
}

void ConnectionPlaces::owing(int socket, bool owes) {
    std::lock_guard lock(mutex_);
    const auto held = held_.find(socket);
    if (held == held_.end()) return;
    held->second.owes = owes;
    // since moves only when a connection starts to owe again, so an idle kept-alive connection
    // ages from the end of its last answer.
    if (owes) held->second.since = ++clock_;
}

void ConnectionPlaces::close(int socket) {
    std::lock_guard lock(mutex_);
    const auto held = held_.find(socket);
    if (held == held_.end()) return;
    if (--byClient_[held->second.client] == 0) byClient_.erase(held->second.client);
    held_.erase(held);
}

}  // namespace tolvar::web
