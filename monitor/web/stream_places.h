#pragma once
// Places for status streams. A stream holds its connection for as long as
// its page is open, so streams get far fewer places than connections, in all
// and from one client address (a reverse proxy is one address for all its
// users): whatever the pages open, metrics scrapes and pushes find a place.
#include <map>
#include <mutex>
#include <string>

namespace tolvar::web {

class StreamPlaces {
public:
    enum class Taken { Yes, ClientFull, ServerFull };

    StreamPlaces(unsigned total, unsigned perClient) : total_(total), perClient_(perClient) {}

    // client: the address the connection comes from, without its port.
    Taken take(const std::string& client);
    // Gives back a place that take gave.
    void give(const std::string& client);

private:
    const unsigned total_, perClient_;
    std::mutex mutex_;
    unsigned open_ = 0;
    std::map<std::string, unsigned> byClient_;
};

}  // namespace tolvar::web
