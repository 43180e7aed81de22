/*
 * Turns a stored UTC time text of exactly twenty characters into a moment, and then into local
 * time text. ParseUtcTimeText checks the separators by position, reads each numeric field with
 * Digits, and rejects dates and times that cannot exist. LocalTimeText falls back to returning the
 * input unchanged whenever parsing or the local conversion fails.
 */
#include "common/LocalTime.h"

#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace kuv {

namespace {

// Reads `count` characters starting at `at` as a decimal number and fails on any non-digit. The
// caller's length check keeps every index inside the text.
bool Digits(std::string_view text, size_t at, size_t count, int& value) {
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<std::chrono::sys_seconds> ParseUtcTimeText(std::string_view text) {
    using namespace std::chrono;
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    int y, mo, d, h, mi, s;
    if (!Digits(text, 0, 4, y) || !Digits(text, 5, 2, mo) || !Digits(text, 8, 2, d) || !Digits(text, 11, 2, h) ||
        !Digits(text, 14, 2, mi) || !Digits(text, 17, 2, s))
        return std::nullopt;
    const year_month_day date{year(y), month(unsigned(mo)), day(unsigned(d))};
    // date.ok() rejects calendar-impossible dates that pass the digit checks, such as 2026-02-30
    // or month 13.
    if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    return sys_days(date) + hours(h) + minutes(mi) + seconds(s);
}

std::string LocalTimeText(std::string_view utcText) {
    const auto moment = ParseUtcTimeText(utcText);
    if (!moment) return std::string(utcText);
    const std::time_t t = std::chrono::system_clock::to_time_t(*moment);
    const std::tm* local = std::localtime(&t);
    if (!local) return std::string(utcText);
    // std::localtime returns shared static storage that a later call may overwrite, so the fields
    // are copied before formatting.
    const std::tm copy = *local;
    std::ostringstream text;
    try {
        // The user's date form, when the environment names a locale.
        const std::locale user("");
        // A default "C", "POSIX" or "C.*" locale counts as no user locale, so those fall through
        // to the fixed numeric form.
        if (user.name() != "C" && user.name() != "POSIX" && !user.name().starts_with("C.")) {
            text.imbue(user);
            text << std::put_time(&copy, "%x %X");
            return text.str();
        }
    } catch (const std::runtime_error&) {
        // a locale the system lacks: the plain form below
    }
    text << std::put_time(&copy, "%Y-%m-%d %H:%M:%S");
    return text.str();
}

}  // namespace kuv
