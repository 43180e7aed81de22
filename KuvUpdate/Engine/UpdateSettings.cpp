/*
 * Reads the updater's settings file, checks the server address and turns server paths into request
 * targets. ReadUpdateSettings fills TUpdateSettings and falls back to defaults for blank or
 * non-positive values. ParseServerAddress splits the server text into scheme, host, port and base
 * path, or refuses it with a reason. PathToUrl and RequestTarget percent-encode a server path
 * below that base.
 */
#include "KuvUpdate/Engine/UpdateSettings.h"

#include "common/FileUtil.h"
#include "common/IniText.h"
#include "common/Text.h"

#include <cctype>

namespace kuv::update {

namespace {

// These are the unreserved URL characters; std::isalnum follows the C locale, so in the default
// locale only ASCII letters and digits pass.
bool IsUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Characters a base path may hold as written: unreserved, sub-delimiters,
// ":", "@", "/" and percent escapes.
bool IsPathCharacter(unsigned char c) {
    return IsUnreserved(c) || std::string_view("!$&'()*+,;=:@/%").find(char(c)) != std::string_view::npos;
}

// Only letters, digits, hyphens and dots are allowed, with no underscore, so a name such as "a_b"
// is refused.
bool IsHostCharacter(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; }

}  // namespace

TUpdateSettings ReadUpdateSettings(const std::string& programFolder) {
    const TIniFile ini(JoinPath(programFolder, kSettingsFileName));
    TUpdateSettings settings;
    settings.server = std::string(TrimView(ini.ReadString(kSettingsSection, "Server", kDefaultServer)));
    // A Server key that is present but blank trims to empty and also falls back to the default.
    if (settings.server.empty()) settings.server = kDefaultServer;
    const int connect = ini.ReadInteger(kSettingsSection, "ConnectTimeout", kDefaultConnectTimeoutMs);
    const int stall = ini.ReadInteger(kSettingsSection, "StallTimeout", kDefaultStallTimeoutMs);
    // The Update section's key is read as the default of the Settings key, so the Settings key
    // wins when present.
    settings.publicKeys = std::string(
        TrimView(ini.ReadString(kSettingsSection, "PublicKey", ini.ReadString("Update", "PublicKey", ""))));
    const std::string caFile =
        std::string(TrimView(ini.ReadString(kSettingsSection, "CAFile", ini.ReadString("Update", "CAFile", ""))));
    // A relative CAFile is joined to the program folder; an absolute one replaces the folder under
    // std::filesystem's operator/.
    if (!caFile.empty()) settings.caFile = PathToUtf8(PathFromUtf8(programFolder) / PathFromUtf8(caFile));
    // A zero or negative time-out becomes the default: for example, ConnectTimeout=0 gives 15000.
    settings.connectTimeoutMs = connect > 0 ? connect : kDefaultConnectTimeoutMs;
    settings.stallTimeoutMs = stall > 0 ? stall : kDefaultStallTimeoutMs;
    settings.packageManager = std::string(TrimView(ini.ReadString(kSettingsSection, "PackageManager", "")));
    return settings;
}

std::string PackagedText(const std::string& packageManager) {
    return "KUV-Plus was installed as a package of this system: its package manager (" + packageManager +
           ") updates it, together with the rest of the system.";
}

std::optional<TServerAddress> ParseServerAddress(std::string_view text, std::string* why) {
    auto refuse = [why](const char* reason) {
        if (why) *why = reason;
        return std::nullopt;
    };
    TServerAddress address;
    constexpr std::string_view kPlain = "http://", kSecure = "https://";
    // The scheme is matched without regard to case; https also moves the default port from 80 to
    // 443 before any port that is written.
    if (StartsWithNoCase(text, kSecure)) {
        address.secure = true;
        address.port = 443;
        text.remove_prefix(kSecure.size());
    } else if (StartsWithNoCase(text, kPlain)) {
        text.remove_prefix(kPlain.size());
    } else {
        return refuse("not an http:// or https:// address");
    }
    // Any "@" before the first slash means a user part, so it is refused before the host is
    // parsed.
    if (text.substr(0, text.find('/')).find('@') != std::string_view::npos)
        return refuse("a user name or password in the address");

    const size_t slash = text.find('/');
    std::string_view authority = text.substr(0, slash);
    std::string_view base = slash == std::string_view::npos ? std::string_view() : text.substr(slash);

    std::string_view port;
    // This is the bracketed IPv6 form: "[::1]:8080" gives host "::1" and port "8080"; close < 2
    // refuses the empty "[]".
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos || close < 2) return refuse("not a host name");
        for (char c : authority.substr(1, close - 1))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return refuse("not a host name");
        address.host = std::string(authority.substr(1, close - 1));
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return refuse("not a host name");
            port = rest.substr(1);
            if (port.empty()) return refuse("no port after the colon");
        }
    } else {
        // Without brackets the first colon ends the host, so "host:80:1" yields the port "80:1",
        // which the digit check then refuses.
        const size_t colon = authority.find(':');
        address.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) return refuse("no port after the colon");
        }
        if (address.host.empty()) return refuse("not a host name");
        for (char c : address.host)
            if (!IsHostCharacter(static_cast<unsigned char>(c))) return refuse("not a host name");
    }
    if (!port.empty()) {
        // More than five digits is refused before summing, so value cannot overflow; "08080"
        // passes as 8080.
        if (port.size() > 5) return refuse("port not within 1 to 65535");
        int value = 0;
        for (char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return refuse("port not a number");
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535) return refuse("port not within 1 to 65535");
        address.port = value;
    }
    for (char c : base)
        if (!IsPathCharacter(static_cast<unsigned char>(c))) return refuse("a character not allowed in the path");
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    address.basePath = std::string(base);
    return address;
}

std::string PathToUrl(std::string_view serverPath) {
    std::string url;
    for (char ch : serverPath) {
        const auto c = static_cast<unsigned char>(ch);
        // Backslashes and slashes both become "/"; any other byte that is not unreserved is
        // escaped, so a space becomes "%20".
        if (c == '\\' || c == '/') {
            url += '/';
        } else if (IsUnreserved(c)) {
            url += ch;
        } else {
            url += '%';
            url += kHexDigits[c >> 4];
            url += kHexDigits[c & 15];
        }
    }
    return url;
}

std::string RequestTarget(const TServerAddress& server, std::string_view serverPath) {
    // basePath never ends in "/", so "download\list.aspx" under base "/base" gives
    // "/base/download/list.aspx", and with no base gives "/download/list.aspx".
    return server.basePath + "/" + PathToUrl(serverPath);
}

}  // namespace kuv::update
