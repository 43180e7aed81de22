// The updater's settings and the distributor's server address.
//
// "KUV-Update.ini" in the program folder, section "Settings":
//
//   key             value                          default
//   Server          http[s]://host[:port][/base]   kDefaultServer
//   ConnectTimeout  milliseconds the server may take to accept the connection   15000
//   StallTimeout    milliseconds a request may stay silent (no byte received)   30000
//   PublicKey       the distributor's public keys, base64, comma separated      none: nothing is
//                   (Publication.h)                                             installed
//
//   CAFile          a PEM file of certificate      none: the system's
//                   authorities trusted for an     authorities only
//                   https server beside the
//                   system's (a private
//                   authority); relative to the
//                   program folder
//
// PublicKey and CAFile are also read from a section "Update" when
// "Settings" lacks them.
//
//   PackageManager  the system's package manager that installed the   (none)
//                   program ("apt" in the Linux package); when set, the
//                   updater writes nothing and says that it updates the
//                   program
//
// A request for the server path "download\kuv-plus\list.aspx" goes to
// http://host:port/base/download/kuv-plus/list.aspx (https:// for an https
// server): the base, then the path's components, each percent-encoded,
// joined by "/". An https server's certificate must verify (its authority,
// its host name); its redirects are followed only to https addresses. An
// http server's redirects are followed to http and https addresses, no
// other scheme.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kuv::update {

inline constexpr const char* kSettingsFileName = "KUV-Update.ini";
inline constexpr const char* kSettingsSection = "Settings";
// The distributor sets the real host in the settings file; the shipped
// default names a host that never resolves, so an unconfigured updater
// fails its search instead of asking a stranger.
inline constexpr const char* kDefaultServer = "http://update.kuv-plus.example";
inline constexpr int kDefaultConnectTimeoutMs = 15000;
inline constexpr int kDefaultStallTimeoutMs = 30000;

struct TUpdateSettings {
    std::string server = kDefaultServer;
    int connectTimeoutMs = kDefaultConnectTimeoutMs;
    int stallTimeoutMs = kDefaultStallTimeoutMs;
    std::string publicKeys;  // the PublicKey setting as written
    std::string caFile;      // the CAFile setting made absolute; "" when not set
    std::string packageManager;  // empty: the updater installs updates itself
};

// What the updater says instead of updating a program that a package
// manager installed (the program folder is the system's, not the user's).
std::string PackagedText(const std::string& packageManager);

// The settings of the updater whose program folder is `programFolder`; a
// missing file or key gives the default, a time-out below 1 ms too.
TUpdateSettings ReadUpdateSettings(const std::string& programFolder);

struct TServerAddress {
    bool secure = false;   // https
    std::string host;      // name or IPv4 address; an IPv6 address without its brackets
    int port = 80;         // 443 for https when the address names none
    std::string basePath;  // "" or "/base" (no "/" at the end)
};

// The server setting taken apart; none, with the reason in `why`, when it
// is not an "http://" or "https://" address with a host (no user name or password), an
// optional port 1..65535 and an optional base path of URL characters.
std::optional<TServerAddress> ParseServerAddress(std::string_view text, std::string* why = nullptr);

// The server path in URL form: components separated by "\" or "/",
// each percent-encoded (every byte but letters, digits and "-._~"), joined by
// "/". "download\kuv-plus\list.aspx" -> "download/kuv-plus/list.aspx".
std::string PathToUrl(std::string_view serverPath);

// The request target for a server path: base + "/" + PathToUrl(path).
std::string RequestTarget(const TServerAddress& server, std::string_view serverPath);

}  // namespace kuv::update
