/*
 * Reads the web configuration, a YAML file, into a WebConfig and refuses with a message anything
 * it cannot serve. readWebConfig reads the file, bounded by the size limit, and hands the text to
 * parseWebConfig. parseWebConfig loads exactly one YAML document with libyaml and walks its
 * top-level mapping, passing tls_server_config to readTls and basic_auth_users to readUsers, which
 * fill the same WebConfig. Every problem throws WebConfigError through fail, which puts the
 * offending node's line in front of the message. readWebConfig then puts the file's path in front
 * of that.
 */
#include "monitor/web/web_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/unique_fd.h"

namespace tolvar::web {

namespace {

// Keys of the format that other servers take and this one does not.
constexpr std::array kUnsupportedTls = {"cert",          "key",           "client_auth_type", "client_ca_file",
                                        "client_allowed_sans", "cipher_suites", "curve_preferences",
                                        "min_version",   "max_version",   "prefer_server_cipher_suites"};
constexpr std::array kUnsupportedTop = {"http_server_config", "rate_limit"};

// libyaml counts lines from zero, hence the added 1. Without a node, the message carries no line.
[[noreturn]] void fail(const yaml_node_t* node, const std::string& what) {
    throw WebConfigError(node ? "line " + std::to_string(node->start_mark.line + 1) + ": " + what : what);
}

// Only an unquoted scalar can be null, so a quoted "null" or "" stays a string. A key with nothing
// after its colon gives an empty plain scalar and reads as null.
bool isNull(const yaml_node_t* node) {
    if (node->type != YAML_SCALAR_NODE || node->data.scalar.style != YAML_PLAIN_SCALAR_STYLE) return false;
    const std::string_view value(reinterpret_cast<const char*>(node->data.scalar.value), node->data.scalar.length);
    return value.empty() || value == "~" || value == "null" || value == "Null" || value == "NULL";
}

// The value is taken with its length, not up to its first NUL.
std::string scalar(const yaml_node_t* node, const std::string& what) {
    if (node->type != YAML_SCALAR_NODE) fail(node, what + " must be a single value");
    return {reinterpret_cast<const char*>(node->data.scalar.value), node->data.scalar.length};
}

// The pairs of a mapping in the file's order; none for a null value.
class Mapping {
public:
    // For a null value begin_ and end_ stay null and forEach calls nothing, so `basic_auth_users:`
    // alone means no users.
    Mapping(yaml_document_t& document, yaml_node_t* node, const std::string& what) : document_(document) {
        if (isNull(node)) return;
        if (node->type != YAML_MAPPING_NODE) fail(node, what + " must be a mapping of names to values");
        begin_ = node->data.mapping.pairs.start;
        end_ = node->data.mapping.pairs.top;
    }
    template <typename Each>
    void forEach(Each each) const {
        // pairs.top points one past the last pair.
        for (auto* pair = begin_; pair != end_; ++pair) {
            yaml_node_t* key = yaml_document_get_node(&document_, pair->key);
            yaml_node_t* value = yaml_document_get_node(&document_, pair->value);
            // Each key goes through scalar, so a mapping or sequence used as a key fails as "a key
            // must be a single value".
            each(key, scalar(key, "a key"), value);
        }
    }

private:
    yaml_document_t& document_;
    yaml_node_pair_t* begin_ = nullptr;
    yaml_node_pair_t* end_ = nullptr;
};

template <std::size_t N>
bool listed(const std::array<const char*, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string fileNamed(const yaml_node_t* node, const std::string& key, const std::filesystem::path& folder) {
    const std::string name = scalar(node, key);
    // scalar runs first, so a mapping here fails as not a single value. An empty value or an
    // unquoted "~" or "null" then fails as a missing name.
    if (name.empty() || isNull(node)) fail(node, key + " needs a file name");
    const std::filesystem::path path(name);
    // With folder /etc/tolvar, "server.crt" gives /etc/tolvar/server.crt; "/srv/a.crt" stays as it
    // is.
    return (path.is_absolute() ? path : folder / path).string();
}

void readTls(yaml_document_t& document, yaml_node_t* node, const std::filesystem::path& folder, WebConfig& config) {
    Mapping(document, node, "tls_server_config").forEach([&](yaml_node_t* key, const std::string& name, yaml_node_t* value) {
        if (name == "cert_file") config.tlsCertFile = fileNamed(value, "tls_server_config.cert_file", folder);
        else if (name == "key_file") config.tlsKeyFile = fileNamed(value, "tls_server_config.key_file", folder);
        else if (listed(kUnsupportedTls, name)) fail(key, "tls_server_config." + name + " is not supported by tolvar-web");
        else fail(key, "unknown key tls_server_config." + name);
    });
    // Checked after all the pairs are read. Both empty is allowed and means plain HTTP; only one
    // of the two set is refused.
    if (config.tlsCertFile.empty() != config.tlsKeyFile.empty())
        fail(node, "tls_server_config needs both cert_file and key_file");
}

void readUsers(yaml_document_t& document, yaml_node_t* node, WebConfig& config) {
    Mapping(document, node, "basic_auth_users").forEach([&](yaml_node_t* key, const std::string& name, yaml_node_t* value) {
        // HTTP Basic credentials split at the first colon, so a name holding one could never be
        // matched.
        if (name.empty() || name.find(':') != std::string::npos)
            fail(key, "a user name must not be empty nor hold a colon");
        const bool taken = std::any_of(config.users.begin(), config.users.end(),
                                       [&](const auto& user) { return user.first == name; });
        // A name given twice is refused rather than letting either hash win.
        if (taken) fail(key, "user " + name + " is named twice");
        const std::string hash = scalar(value, "the hash of " + name);
        if (!isBcryptHash(hash)) fail(value, "the password of " + name + " must be a bcrypt hash ($2y$...)");
        config.users.emplace_back(name, hash);
    });
}

// Frees the nodes libyaml built, then the yaml_document_t that load allocated.
struct DocumentDeleter {
    void operator()(yaml_document_t* document) const {
        yaml_document_delete(document);
        delete document;
    }
};
using Document = std::unique_ptr<yaml_document_t, DocumentDeleter>;

Document load(yaml_parser_t& parser) {
    auto* document = new yaml_document_t;
    // On failure the document was never filled, so it is only deleted, not passed to
    // yaml_document_delete.
    if (!yaml_parser_load(&parser, document)) {
        delete document;
        throw WebConfigError("line " + std::to_string(parser.problem_mark.line + 1) + ": not YAML: " +
                             (parser.problem ? parser.problem : "unreadable"));
    }
    return Document(document);
}

}  // namespace

bool isBcryptHash(std::string_view hash) {
    // $2y$10$ then 22 characters of salt and 31 of hash.
    constexpr std::string_view kAlphabet = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // A hash such as "$2y$10$" followed by 53 characters is 60 long, with '$' at 0, 3 and 6.
    if (hash.size() != 60 || hash[0] != '$' || hash[1] != '2' || hash[3] != '$' || hash[6] != '$') return false;
    if (hash[2] != 'a' && hash[2] != 'b' && hash[2] != 'y') return false;
    if (hash[4] < '0' || hash[4] > '3' || hash[5] < '0' || hash[5] > '9') return false;
    // "10" gives 1*10+0 = 10. "03" passes the digit check but fails the lower bound, and "32"
    // fails the upper one.
    const int cost = (hash[4] - '0') * 10 + (hash[5] - '0');
    if (cost < 4 || cost > 31) return false;
    // The 53 characters after the seventh must come from bcrypt's own base-64 alphabet.
    return hash.substr(7).find_first_not_of(kAlphabet) == std::string_view::npos;
}

WebConfig parseWebConfig(std::string_view yaml, const std::filesystem::path& folder) {
    // Checked before anything is parsed, so an oversized text costs no parsing.
    if (yaml.size() > kWebConfigMaxBytes) throw WebConfigError("larger than " + std::to_string(kWebConfigMaxBytes) + " bytes");
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser)) throw WebConfigError("out of memory");
    // Deletes the parser on every exit, including a throw. The document is declared later, so it
    // is freed before the parser.
    std::unique_ptr<yaml_parser_t, void (*)(yaml_parser_t*)> parserGuard(&parser, yaml_parser_delete);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(yaml.data()), yaml.size());

    WebConfig config;
    const Document document = load(parser);
    yaml_node_t* root = yaml_document_get_root_node(document.get());
    if (!root) return config;  // an empty file: plain HTTP, no login
    // After the only document, another load yields one without a root. The temporary is freed at
    // the end of this statement. A YAML error after a "---" is thrown from load.
    if (yaml_document_get_root_node(load(parser).get()))
        throw WebConfigError("more than one document (a second \"---\")");

    bool tlsSeen = false, usersSeen = false;
    Mapping(*document, root, "the file").forEach([&](yaml_node_t* key, const std::string& name, yaml_node_t* value) {
        if (name == "tls_server_config") {
            // exchange returns the earlier flag, so only a second occurrence of the key fails.
            if (std::exchange(tlsSeen, true)) fail(key, "tls_server_config is given twice");
            readTls(*document, value, folder, config);
        } else if (name == "basic_auth_users") {
            if (std::exchange(usersSeen, true)) fail(key, "basic_auth_users is given twice");
            readUsers(*document, value, config);
        } else if (listed(kUnsupportedTop, name)) {
            fail(key, name + " is not supported by tolvar-web");
        } else {
            fail(key, "unknown key " + name);
        }
    });
    return config;
}

WebConfig readWebConfig(const std::filesystem::path& file) {
    // A folder would read as an empty file, and so as no users and no TLS;
    // a FIFO would hold the start.
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    // Zeroed, so nothing is read from it unset when open failed.
    struct stat status {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0)
        throw WebConfigError("cannot read the web configuration " + file.string() + ": " + std::strerror(errno));
    // Refused before reading; O_NONBLOCK let the open of a FIFO return at once.
    if (!S_ISREG(status.st_mode)) throw WebConfigError(file.string() + " is not a file");
    // One byte beyond the limit: a 70000-byte file stops at 65537 bytes, and parseWebConfig then
    // refuses it as too large without the rest being read.
    std::string text(kWebConfigMaxBytes + 1, '\0');
    std::size_t got = 0;
    // Stops when read returns 0 at the end of the file, or when the buffer is full.
    for (ssize_t n; got < text.size() && (n = ::read(fd.get(), text.data() + got, text.size() - got)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw WebConfigError("cannot read the web configuration " + file.string() + ": " + std::strerror(errno));
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    try {
        // Relative file names in the configuration point into the folder that holds it.
        return parseWebConfig(text, file.parent_path());
    } catch (const WebConfigError& error) {
        // The parse error gains the file's path in front, keeping its line and text.
        throw WebConfigError(file.string() + ": " + error.what());
    }
}

}  // namespace tolvar::web
