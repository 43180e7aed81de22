#include "KuvUpdate/Engine/FileSystem.h"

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
    tm.tm_isdst = -1;
    const std::tm asked = tm;
    const std::time_t t = std::mktime(&tm);
    // mktime moves an impossible date (31 April) onto a real one: refuse those.
    if (t == std::time_t(-1) || tm.tm_mday != asked.tm_mday || tm.tm_mon != asked.tm_mon ||
        tm.tm_year != asked.tm_year)
        return std::nullopt;
    return TFileTime(t);
}

}  // namespace kuv::update
