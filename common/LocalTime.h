// Times the program stores in UTC ("2026-12-16T12:43:21Z", as the unit
// history's index keeps them) shown to a person in local time, in the form
// of the user's locale.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kuv {

// The moment of a stored time text; none when `text` is not of that form.
std::optional<std::chrono::sys_seconds> ParseUtcTimeText(std::string_view text);

// The local date and time of a stored time text, in the user's locale's
// form (the C library's date and time of the locale the environment
// names; "2026-12-16 13:43:21" where the environment names none). A text
// not of the stored form is returned as it is.
std::string LocalTimeText(std::string_view utcText);

}  // namespace kuv
