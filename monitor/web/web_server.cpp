#include "monitor/web/web_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "monitor/web/action_request.h"
#include "monitor/web/api_request.h"
#include "monitor/web/maintenance_view.h"
#include "monitor/web/metrics_text.h"
#include "monitor/web/settings_request.h"
#include "monitor/web/status_page.h"
#include "settings/notify_id.h"

namespace tolvar::web {

namespace {

using namespace std::chrono_literals;
using Header = std::pair<const char*, const char*>;

// How often a quiet stream looks whether its client has left.
constexpr auto kClientCheck = 250ms;
// What a refused stream is told; the page tries again after as long.
constexpr const char* kStreamRetryAfterSeconds = "30";
// Connections libmicrohttpd takes beyond the places, for newcomers that
// arrive together while others are being cut.
constexpr unsigned kConnectionsBeyondPlaces = 16;
// Of each application's journal, on the page of a user who logged in.
constexpr std::size_t kJournalLinesShown = 20;
// Read to find them among the deliveries and link lines that are not shown.
constexpr std::size_t kJournalLinesRead = 200;
// Of each application's hangs, on the page of a user who logged in.
constexpr std::int64_t kTimelineSeconds = 24 * 3600;
constexpr const char* kChallenge = "Basic realm=\"tolvar-web\", charset=\"UTF-8\"";

// Whether the day's bar shows a hang of the application, or does not know:
// the history is asked for a timeline only then.
bool hungWithin(const std::map<std::string, LocalHistory>& history, const std::string& notifyId) {
    const auto found = history.find(notifyId);
    return found == history.end() || found->second.bar.empty() ||
           found->second.bar.find(static_cast<char>(BarCell::Down)) != std::string::npos;
}

std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

MHD_Result send(MHD_Connection* connection, const HttpAnswer& answer, const char* cache = "no-store",
                std::initializer_list<Header> more = {}) {
    MHD_Response* response =
        MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, cache);
    if (answer.contentType.starts_with("text/html"))
        MHD_add_response_header(response, "Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
    for (const auto& [name, value] : more) MHD_add_response_header(response, name, value);
    if (answer.retryAfterSeconds > 0)
        MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER, std::to_string(answer.retryAfterSeconds).c_str());
    const MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    return result;
}

// The metrics as rendered once for all the scrapes of a version: sent from
// the shared text itself, not a copy of a megabyte for each.
MHD_Result sendMetrics(MHD_Connection* connection, std::shared_ptr<const std::string> text) {
    auto* held = new std::shared_ptr<const std::string>(std::move(text));
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        (*held)->size(), const_cast<char*>((*held)->data()),
        [](void* cls) { delete static_cast<std::shared_ptr<const std::string>*>(cls); }, held);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kMetricsContentType);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return result;
}

// The client's address without its port: what its places are counted by.
std::string clientAddress(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address && address->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address && address->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}

// Whether the path of a request target as it came (before any unescaping)
// holds an escaped NUL: the path libmicrohttpd hands on ends at it, so
// "/push/TOKEN%00junk" would read as "/push/TOKEN".
bool pathHasNul(std::string_view target) {
    const std::string_view path = target.substr(0, target.find('?'));
    return path.find("%00") != std::string_view::npos;
}

// What a stream needs of the server to draw its rows as the page does.
struct RowSources {
    const HistoryDigest* history = nullptr;  // this machine's history; none: no history shown
    const FleetFeed* fleet = nullptr;     // the other machines; none: this one only
    std::string machine;
};

// One client's stream of status events: each local application's state
// when it connects, then each row whose state changed; the other machines'
// rows from the page's cursor on, only those that changed. A row added or
// removed there asks the page to load again. It holds one of the stream
// places until it ends.
class EventStream {
public:
    EventStream(StatusFeed& feed, RowSources sources, std::uint64_t fleetSeen, StreamPlaces& places,
                std::string client, int socket, std::chrono::milliseconds keepAlive)
        : feed_(feed),
          sources_(std::move(sources)),
          places_(places),
          client_(std::move(client)),
          socket_(socket),
          keepAlive_(keepAlive),
          fleetSeen_(fleetSeen) {}
    ~EventStream() { places_.give(client_); }
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    static ssize_t read(void* self, std::uint64_t, char* buffer, std::size_t max) {
        auto& stream = *static_cast<EventStream*>(self);
        while (stream.offset_ == stream.pending_.size()) {
            if (stream.feed_.stopped()) return MHD_CONTENT_READER_END_OF_STREAM;
            stream.pending_.clear();
            stream.offset_ = 0;
            if (!stream.fill()) return MHD_CONTENT_READER_END_WITH_ERROR;
        }
        const std::size_t count = std::min(max, stream.pending_.size() - stream.offset_);
        std::copy_n(stream.pending_.data() + stream.offset_, count, buffer);
        stream.offset_ += count;
        return static_cast<ssize_t>(count);
    }
    static void end(void* self) { delete static_cast<EventStream*>(self); }

private:
    // The client closed its end (a page closed, a proxy gave up). Seen
    // between short waits, so its places are free within a moment, not at
    // the next event or keep-alive.
    bool clientLeft() const {
        pollfd socket{socket_, POLLRDHUP, 0};
        return ::poll(&socket, 1, 0) > 0 && (socket.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
    }

    // Shared by every stream: read once per change, never by a stream itself.
    const LocalHistory* historyOf(const AppStatus& app) const {
        if (!reading_) return nullptr;
        const auto found = reading_->local.find(app.id);
        return found == reading_->local.end() ? nullptr : &found->second;
    }

    void addLocal(const StatusSnapshot& snapshot) {
        for (const AppStatus& app : snapshot.apps) {
            std::string json = rowEventJson(localRow(app, sources_.machine, historyOf(app)));
            std::string& last = sent_[app.id];
            if (json == last) continue;
            pending_ += "data: " + json + "\n\n";
            last = std::move(json);
        }
    }

    void addFleet() {
        if (!sources_.fleet) return;
        const auto fleet = sources_.fleet->current();
        if (fleet->version == fleetSeen_) return;
        if (fleetSeen_ != 0 && fleet->layout > fleetSeen_) {
            pending_ += "event: reload\ndata: {}\n\n";
        } else {
            auto machine = fleet->machines.begin();
            for (const auto& app : fleet->apps) {
                if (app->changed <= fleetSeen_) continue;
                while (machine != fleet->machines.end() && machine->machine < app->machine) ++machine;
                if (machine == fleet->machines.end() || machine->machine != app->machine) continue;
                pending_ += "data: " + rowEventJson(remoteRow(*app, *machine)) + "\n\n";
            }
        }
        fleetSeen_ = fleet->version;
    }

    // Waits for something to send; false when the client has left.
    bool fill() {
        const auto keepAliveAt = std::chrono::steady_clock::now() + keepAlive_;
        while (!clientLeft()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(keepAliveAt - std::chrono::steady_clock::now());
            if (left <= 0ms) {
                pending_ = ": keep-alive\n\n";
                return true;
            }
            const auto snapshot = feed_.waitChange(seen_, std::min<std::chrono::milliseconds>(left, kClientCheck));
            if (feed_.stopped()) return true;
            auto reading = sources_.history ? sources_.history->current() : nullptr;
            if (snapshot->version != seen_ || reading != reading_) {
                seen_ = snapshot->version;
                reading_ = std::move(reading);
                addLocal(*snapshot);
            }
            addFleet();
            if (!pending_.empty()) return true;
        }
        return false;
    }

    StatusFeed& feed_;
    const RowSources sources_;
    StreamPlaces& places_;
    const std::string client_;
    const int socket_;
    const std::chrono::milliseconds keepAlive_;
    std::uint64_t seen_ = 0;
    std::uint64_t fleetSeen_;
    std::map<std::string, std::string> sent_;  // id: the last event's data
    std::shared_ptr<const HistoryReading> reading_;  // of the rows last drawn
    std::string pending_;
    std::size_t offset_ = 0;
};

MHD_Result methodNotAllowed(MHD_Connection* connection, const char* allowed) {
    return send(connection, {405, "text/plain; charset=utf-8", "405 Method Not Allowed\n"}, "no-store",
                {{MHD_HTTP_HEADER_ALLOW, allowed}});
}

// Asks for credentials: the browser's login dialog, or a script's 401.
MHD_Result unauthorized(MHD_Connection* connection) {
    return send(connection, {401, "text/plain; charset=utf-8", "401 Unauthorized\n"}, "no-store",
                {{MHD_HTTP_HEADER_WWW_AUTHENTICATE, kChallenge}});
}

Caller callerOf(const Callers& callers, MHD_Connection* connection) {
    const char* authorization =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
    return callers.callerOf(authorization ? std::optional<std::string_view>(authorization) : std::nullopt);
}

// What an operator may write, by its method and path.
enum class WriteKind { Action, AddWindow, RemoveWindow, SetCheck };

std::optional<WriteKind> writeKindOf(std::string_view method, std::string_view path) {
    const bool post = method == MHD_HTTP_METHOD_POST;
    if (post && parseActionPath(path)) return WriteKind::Action;
    if (post && path == "/api/maintenance") return WriteKind::AddWindow;
    if (windowNameOfPath(path) && (path.ends_with("/remove") ? post : method == MHD_HTTP_METHOD_DELETE))
        return WriteKind::RemoveWindow;
    if ((post || method == MHD_HTTP_METHOD_PUT) && checkApplicationOfPath(path)) return WriteKind::SetCheck;
    return std::nullopt;
}

// The body of a write under way, kept up to its limit; beyond, only
// counted, and the write refused.
struct ActionBody {
    WriteKind kind = WriteKind::Action;
    std::string bytes;
    bool tooLong = false;
};

// What the server keeps of one connection, from its start to its close.
struct Connection {
    int socket = -1;
    std::string client;       // its address, without the port
    bool pathHasNul = false;  // of the request under way
};

}  // namespace

struct WebServer::Routes {
    // Set from the connection's start to its close.
    static Connection* connectionOf(MHD_Connection* connection) {
        return static_cast<Connection*>(
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT)->socket_context);
    }

    // libmicrohttpd tells of a connection's close before it closes the
    // socket, so a deadline never hits a socket number used again.
    static void connectionChanged(void* self, MHD_Connection* connection, void** context,
                                  MHD_ConnectionNotificationCode change) {
        auto& server = *static_cast<WebServer*>(self);
        if (change == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* state = new Connection;
            state->socket = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
            state->client =
                clientAddress(MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)->client_addr);
            *context = state;
            server.deadlines_.arm(state->socket);
            // Its own thread sees the end and closes it, telling us first.
            if (const int cut = server.connectionPlaces_.open(state->socket, state->client); cut >= 0)
                ::shutdown(cut, SHUT_RDWR);
        } else if (auto* state = static_cast<Connection*>(*context)) {
            server.deadlines_.disarm(state->socket);
            server.connectionPlaces_.close(state->socket);
            delete state;
            *context = nullptr;
        }
    }

    // The request target as it came, before libmicrohttpd unescapes it.
    static void* requestBegins(void*, const char* target, MHD_Connection* connection) {
        if (Connection* state = connectionOf(connection)) state->pathHasNul = pathHasNul(target);
        return nullptr;
    }

    // The connection may send its next request: that one's head has its deadline.
    static void requestEnded(void* self, MHD_Connection* connection, void** request, MHD_RequestTerminationCode) {
        if (*request && *request != &begun) delete static_cast<ActionBody*>(*request);
        *request = nullptr;
        if (const Connection* state = connectionOf(connection)) {
            auto& server = *static_cast<WebServer*>(self);
            server.deadlines_.arm(state->socket);
            server.connectionPlaces_.owing(state->socket, true);
        }
    }

    // What a request's context points to when it carries no action.
    static inline int begun = 0;

    static MHD_Result answer(void* self, MHD_Connection* connection, const char* url, const char* method,
                             const char*, const char* upload, std::size_t* uploadSize, void** request) {
        // The first call only says a request began; a body is kept for an
        // action and read and dropped for the rest (a push's POST); the
        // answer goes on the last call.
        if (*request == nullptr) {
            const auto write = writeKindOf(method, url);
            *request = write ? static_cast<void*>(new ActionBody{*write, {}, false}) : &begun;
            return MHD_YES;
        }
        if (*uploadSize != 0) {
            if (*request != &begun) {
                auto& body = *static_cast<ActionBody*>(*request);
                const std::size_t room = kMaxActionBodyBytes - std::min(body.bytes.size(), kMaxActionBodyBytes);
                body.tooLong = body.tooLong || *uploadSize > room;
                if (!body.tooLong) body.bytes.append(upload, *uploadSize);
            }
            *uploadSize = 0;
            return MHD_YES;
        }
        auto& server = *static_cast<WebServer*>(self);
        const Connection& client = *connectionOf(connection);
        server.deadlines_.disarm(client.socket);
        server.connectionPlaces_.owing(client.socket, false);
        if (client.pathHasNul) return send(connection, notFound());
        const std::string_view path(url), verb(method);
        const bool get = verb == MHD_HTTP_METHOD_GET || verb == MHD_HTTP_METHOD_HEAD;
        const Caller reader = callerOf(server.callers_, connection);
        if (reader.refused) return unauthorized(connection);

        if (const auto token = pushTokenOfPath(path)) {
            // A HEAD asks about the answer; it must not be a heartbeat.
            if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_POST) return methodNotAllowed(connection, "GET, POST");
            // With its length: an escaped NUL stays in the value and makes it wrong.
            const ArgumentOf argument = [connection](std::string_view name) -> std::optional<std::string> {
                const char* value = nullptr;
                std::size_t size = 0;
                if (MHD_lookup_connection_value_n(connection, MHD_GET_ARGUMENT_KIND, name.data(), name.size(), &value,
                                                  &size) != MHD_YES)
                    return std::nullopt;
                return value ? std::string(value, size) : std::string();
            };
            return send(connection, server.push_.take(*token, argument));
        }
        const bool loginOffered = server.callers_.loginOffered();
        if (*request != &begun)
            return write(server, connection, path, *static_cast<const ActionBody*>(*request), reader);
        if (isApiPath(path) && server.api_) return api(server, connection, path, get, reader, loginOffered);
        if (isBadgePath(path) && server.badges_) {
            const auto badge = parseBadgePath(path);
            if (!badge) return send(connection, notFound());
            if (!get) return methodNotAllowed(connection, "GET, HEAD");
            const char* period = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "period");
            // Short: a README's images are fetched through caches.
            return send(connection,
                        server.badges_->answer(server.feed_.current()->apps, *badge,
                                               period ? std::optional<std::string>(period) : std::nullopt),
                        "max-age=60");
        }
        if (path != "/" && path != "/metrics" && path != "/events" && path != "/status.css" && path != "/status.js" &&
            !(path == "/login" && loginOffered))
            return send(connection, notFound());
        if (!get) return methodNotAllowed(connection, "GET, HEAD");
        if (path == "/login") {
            // Relative, so that it holds behind a proxy that serves us under a prefix.
            if (reader.user.empty()) return unauthorized(connection);
            return send(connection, {303, "text/plain; charset=utf-8", "303 See Other\n"}, "no-store",
                        {{MHD_HTTP_HEADER_LOCATION, "./"}});
        }
        if (path == "/events") return events(server, connection, client);
        if (path == "/status.css") return send(connection, {200, "text/css; charset=utf-8", server.css_}, "no-cache");
        if (path == "/status.js")
            return send(connection, {200, "text/javascript; charset=utf-8", server.script_}, "no-cache");
        if (path == "/metrics") return sendMetrics(connection, server.metricsText());
        return send(connection, {200, "text/html; charset=utf-8", page(server, reader, loginOffered)});
    }

    static MHD_Result api(WebServer& server, MHD_Connection* connection, std::string_view path, bool get,
                          const Caller& reader, bool loginOffered) {
        if (path == "/api/maintenance" && server.windows_) {
            if (!get) return methodNotAllowed(connection, server.settings_ ? "GET, HEAD, POST" : "GET, HEAD");
            return send(connection, {200, kJsonContentType, maintenanceJson(server.windows_(), std::chrono::system_clock::now())});
        }
        const auto request = parseApiPath(path);
        if (!request) return send(connection, jsonError(404, "no such resource"));
        if (!get) return methodNotAllowed(connection, "GET, HEAD");
        const auto snapshot = server.feed_.current();
        const bool loggedIn = reader.loggedIn();
        if (request->kind == ApiRequest::Kind::Applications)
            return send(connection, server.api_->applications(snapshot->apps, server.fleetSnapshot().get(), loggedIn));
        // Incidents name who acknowledged and why an application was silenced.
        if (!loggedIn) {
            if (loginOffered || server.callers_.keysUsed()) return unauthorized(connection);
            return send(connection, jsonError(403, "incidents are served only to a user who logged in, and this "
                                                   "server has none (basic_auth_users of its web configuration)"));
        }
        const char* value = nullptr;
        std::size_t size = 0;
        std::optional<std::string> since;
        if (MHD_lookup_connection_value_n(connection, MHD_GET_ARGUMENT_KIND, "since", 5, &value, &size) == MHD_YES)
            since = value ? std::string(value, size) : std::string();
        return send(connection, server.api_->incidents(snapshot->apps, request->applicationId, since));
    }

    // A write of an operator, with its body.
    static MHD_Result write(WebServer& server, MHD_Connection* connection, std::string_view path,
                            const ActionBody& body, const Caller& caller) {
        if (body.kind == WriteKind::Action ? !server.actions_ : !server.settings_)
            return send(connection, jsonError(404, body.kind == WriteKind::Action ? "this server takes no actions"
                                                                                  : "this server changes no settings"));
        if (!caller.loggedIn()) {
            if (server.callers_.loginOffered() || server.callers_.keysUsed()) return unauthorized(connection);
            return send(connection, jsonError(403, "actions are taken only from an operator, and this server has "
                                                   "no users or API keys"));
        }
        if (caller.role != Role::Operator)
            return send(connection, jsonError(403, caller.user + " may read but not act (not an operator)"));
        // A browser sends a user's password by itself, also to a form of
        // another site: that needs the page's own proof, which a key does not.
        if (!caller.byKey) {
            const auto header = [connection](const char* name) -> std::optional<std::string_view> {
                const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
                return value ? std::optional<std::string_view>(value) : std::nullopt;
            };
            if (const auto refusal = server.guard_.refusal(caller.user, header("Origin"), header(MHD_HTTP_HEADER_HOST),
                                                           header(kActionTokenHeader)))
                return send(connection, jsonError(403, *refusal));
        }
        if (body.tooLong)
            return send(connection,
                        jsonError(413, "the body is longer than " + std::to_string(kMaxActionBodyBytes) + " bytes"));
        const auto apps = server.feed_.current();
        switch (body.kind) {
            case WriteKind::Action: {
                auto request = withActionBody(*parseActionPath(path), body.bytes);
                if (const auto* problem = std::get_if<std::string>(&request))
                    return send(connection, jsonError(400, *problem));
                return send(connection, server.actions_->act(apps->apps, std::get<ActionRequest>(request), caller.author));
            }
            case WriteKind::AddWindow: {
                auto window = parseWindowBody(body.bytes);
                if (const auto* problem = std::get_if<std::string>(&window))
                    return send(connection, jsonError(400, *problem));
                return send(connection, server.settings_->addWindow(apps->apps, std::get<WindowRequest>(window), caller.author));
            }
            case WriteKind::RemoveWindow:
                return send(connection, server.settings_->removeWindow(*windowNameOfPath(path), caller.author));
            case WriteKind::SetCheck:
                return send(connection, server.settings_->setCheck(*checkApplicationOfPath(path), body.bytes, caller.author));
        }
        return send(connection, notFound());
    }

    static std::string page(WebServer& server, const Caller& reader, bool loginOffered) {
        const auto snapshot = server.feed_.current();
        PageView view;
        view.loginOffered = loginOffered && reader.user.empty();
        view.user = reader.user;
        if (server.windows_) {
            view.windows = server.windows_();
            view.maintenanceHtml = maintenanceSectionHtml(view.windows, std::chrono::system_clock::now());
        }
        if (server.actions_ && reader.role == Role::Operator && !reader.byKey)
            view.actionToken = server.guard_.tokenOf(reader.user);
        view.now = static_cast<std::int64_t>(std::time(nullptr));
        if (server.api_) {
            view.machine = server.api_->machine();
            view.history = server.historyDigest_->current()->local;
        }
        if ((view.fleet = server.fleetSnapshot())) view.fleetCursor = server.fleet_->cursor(*view.fleet);
        if (!reader.user.empty()) {
            for (const AppStatus& app : snapshot->apps) {
                const std::string file = currentJournalFile(app.journal, app.id);
                if (!file.empty())
                    view.journals[app.id] = shownJournalLines(lastJournalLines(file, kJournalLinesRead), kJournalLinesShown);
                const auto id = settings::applicationIdOf(app.id);
                if (!server.api_ || !id || !hungWithin(view.history, app.id)) continue;
                if (auto timelines = server.api_->timelines(*id, view.now - kTimelineSeconds))
                    view.timelines[app.id] = std::move(*timelines);
            }
        }
        return renderStatusPage(snapshot->apps, view);
    }

    // A stream when a place is free, else a refusal that says when to try again.
    static MHD_Result events(WebServer& server, MHD_Connection* connection, const Connection& client) {
        const StreamPlaces::Taken taken = server.streamPlaces_.take(client.client);
        if (taken != StreamPlaces::Taken::Yes) {
            const HttpAnswer refusal =
                taken == StreamPlaces::Taken::ClientFull
                    ? HttpAnswer{429, "text/plain; charset=utf-8",
                                 "429 Too Many Requests: this address has all the status streams it may open\n"}
                    : HttpAnswer{503, "text/plain; charset=utf-8",
                                 "503 Service Unavailable: all the status streams are open\n"};
            return send(connection, refusal, "no-store",
                        {{MHD_HTTP_HEADER_RETRY_AFTER, kStreamRetryAfterSeconds}, {MHD_HTTP_HEADER_CONNECTION, "close"}});
        }
        RowSources sources{server.api_ ? server.historyDigest_.get() : nullptr, server.fleet_.get(),
                           server.api_ ? server.api_->machine() : ""};
        std::uint64_t fleetSeen = 0;
        if (server.fleet_) {
            const char* cursor = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "fleet");
            if (cursor) fleetSeen = server.fleet_->versionOf(cursor);
        }
        MHD_Response* response = MHD_create_response_from_callback(
            MHD_SIZE_UNKNOWN, 16 * 1024, &EventStream::read,
            new EventStream(server.feed_, std::move(sources), fleetSeen, server.streamPlaces_, client.client,
                            client.socket, server.limits_.keepAlive),
            &EventStream::end);
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream; charset=utf-8");
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
        MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
        const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        return result;
    }
};

std::shared_ptr<const FleetSnapshot> WebServer::fleetSnapshot() const {
    return fleet_ ? fleet_->current() : nullptr;
}

std::shared_ptr<const std::string> WebServer::metricsText() {
    const auto snapshot = feed_.current();
    const auto reading = history_ ? historyDigest_->current() : nullptr;
    const MetricsKey key{snapshot->version, reading ? reading->version : 0, push_.rejected()};
    std::lock_guard lock(metricsMutex_);
    if (!metrics_ || metricsKey_ != key) {
        if (!metrics_ || metricsKey_.status != key.status) applicationMetrics_ = renderApplicationMetrics(snapshot->apps);
        metrics_ = std::make_shared<const std::string>(applicationMetrics_ + (reading ? reading->metrics : "") +
                                                       renderPushMetrics(key.pushRejected));
        metricsKey_ = key;
    }
    return metrics_;
}

WebServer::WebServer(const WebServerOptions& options, StatusFeed& feed, PushDesk& push)
    : css_(readWhole(options.dataFolder / "status.css")),
      script_(readWhole(options.dataFolder / "status.js")),
      callers_(options.auth, options.operators, options.apiKeys, options.log),
      actions_(options.actions),
      settings_(options.settings),
      badges_(options.badges),
      windows_(options.windows),
      api_(options.api),
      history_(options.history),
      fleet_(options.fleet && !options.fleet->empty() ? options.fleet : nullptr),
      feed_(feed),
      push_(push),
      limits_(options.limits),
      streamPlaces_(limits_.streams, limits_.streamsPerClient),
      connectionPlaces_(limits_.connections),
      deadlines_(limits_.requestDeadline) {
    if (api_ || history_)
        historyDigest_ = std::make_unique<HistoryDigest>(
            feed_, api_, history_, [] { return static_cast<std::int64_t>(std::time(nullptr)); }, options.historyStamp);
    const bool tls = !options.tlsCertificatePem.empty();
    if (tls && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES)
        throw std::runtime_error("this libmicrohttpd cannot serve TLS");
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION;
    if (options.listen.address.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
    if (tls) flags |= MHD_USE_TLS;
    auto* address = const_cast<sockaddr*>(reinterpret_cast<const sockaddr*>(&options.listen.address));
    auto callback = [](auto function) { return reinterpret_cast<intptr_t>(function); };
    std::vector<MHD_OptionItem> settings = {
        {MHD_OPTION_SOCK_ADDR, 0, address},
        // Beyond the places, so that a newcomer is taken and a connection
        // that owes its request gives way to it.
        {MHD_OPTION_CONNECTION_LIMIT, limits_.connections + kConnectionsBeyondPlaces, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.connectionsPerClient, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(limits_.idleTimeout.count()), nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION, callback(&Routes::connectionChanged), this},
        {MHD_OPTION_URI_LOG_CALLBACK, callback(&Routes::requestBegins), this},
        {MHD_OPTION_NOTIFY_COMPLETED, callback(&Routes::requestEnded), this},
    };
    if (tls) {
        settings.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(options.tlsCertificatePem.c_str())});
        settings.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(options.tlsKeyPem.c_str())});
    }
    settings.push_back({MHD_OPTION_END, 0, nullptr});
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &Routes::answer, this, MHD_OPTION_ARRAY, settings.data(),
                               MHD_OPTION_END);
    // The TLS pair was checked before: what is left is the address.
    if (!daemon_) throw std::runtime_error(std::string("cannot listen: ") + std::strerror(errno) + " (address in use?)");
}

WebServer::~WebServer() { MHD_stop_daemon(daemon_); }

std::uint16_t WebServer::port() const {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    return info ? info->port : 0;
}

}  // namespace tolvar::web
