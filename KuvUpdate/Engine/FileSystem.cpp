/*
 * Converts a local calendar date and time into seconds since 1970, refusing dates the calendar
 * does not have, and tells in words why Windows cannot hold a given file or folder name. The
 * Windows name check in FileSystemWin32.cpp runs the second function on every component of a path.
 */
#include "KuvUpdate/Engine/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace kuv::update {

std::optional<TFileTime> LocalToFileTime(const TLocalDateTime& local) {
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    // -1 lets mktime decide from the time zone rules whether summer time applies on that date.
    tm.tm_isdst = -1;
    // Kept because mktime rewrites tm in place with the date it settled on. For 31 April it writes
    // 1 May, whose day and month no longer match this copy.
    const std::tm asked = tm;
    const std::time_t t = std::mktime(&tm);
    // mktime moves an impossible date (31 April) onto a real one: refuse those.
    if (t == std::time_t(-1) || tm.tm_mday != asked.tm_mday || tm.tm_mon != asked.tm_mon ||
        tm.tm_year != asked.tm_year)
        return std::nullopt;
    return TFileTime(t);
}

std::string WindowsNameRefusal(std::string_view component) {
    // Characters, counted as UTF-16 does: a four-byte UTF-8 sequence is two.
    size_t units = 0;
    for (const char ch : component) {
        const auto c = static_cast<unsigned char>(ch);
        // A byte that is not a continuation byte (10xxxxxx) starts a character, and a lead byte of
        // 0xF0 or above counts once more. Example: "a" followed by a four-byte emoji is five bytes
        // and three units.
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units;
    }
    if (units > 255) return "name longer than 255 characters";
    for (const char ch : component) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes of 0x80 and above pass here, so non-ASCII letters are limited only by the length
        // rule.
        if (c < 0x20 || c == 0x7F) return "control character in the name";
        if (std::string_view("<>:\"/\\|?*").find(char(c)) != std::string_view::npos)
            return std::string("character ") + char(c) + " in the name";
    }
    if (!component.empty() && (component.back() == '.' || component.back() == ' '))
        return "name ending in a dot or a blank";
    // A device name stays one with an extension and blanks before it.
    std::string stem(component.substr(0, component.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    // COM and LPT are reserved only with a single digit 1 to 9, so "COM0" and "COM10" pass.
    const bool numbered = stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
                          stem[3] >= '1' && stem[3] <= '9';
    if (numbered || std::find(std::begin(kDevices), std::end(kDevices), stem) != std::end(kDevices))
        return "device name " + stem + " reserved by Windows";
    // An empty string means the name can be held.
    return {};
}

}  // namespace kuv::update
