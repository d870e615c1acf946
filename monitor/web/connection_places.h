#pragma once
// The server's connection places, and who gives one up when they are all
// taken. A connection that still owes its request head (a client that sent
// a byte and waits, an idle kept-alive one) holds a place no scrape or push
// can use: when a new connection finds every place taken, the oldest such
// connection of the address that holds the most places is cut, so that a
// few addresses, however fast they connect again, never lock the others out.
// Connections at work (a request under way, a status stream) are never cut.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tolvar::web {

class ConnectionPlaces {
public:
    explicit ConnectionPlaces(unsigned total) : total_(total) {}

    // A connection began, owing its request head. The socket to cut to make
    // room for it (possibly its own, when nobody else may go); -1: none.
    int open(int socket, const std::string& client);
    // Whether the connection owes a request head (its request came, or its
    // answer ended and it may send the next).
    void owing(int socket, bool owes);
    // It closes (or was cut): its place is free.
    void close(int socket);

private:
    struct Held {
        std::string client;
        bool owes = true;
        std::uint64_t since = 0;  // when it last began to owe: the lower, the older
    };
    const unsigned total_;
    std::mutex mutex_;
    std::map<int, Held> held_;                  // socket: its connection
    std::map<std::string, unsigned> byClient_;  // address: its places
    std::uint64_t clock_ = 0;
};

}  // namespace tolvar::web
