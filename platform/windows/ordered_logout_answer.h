// The service's answer to the ordered logout, read before an intent is recorded as committed:
// 1 to 512 bytes holding one JSON object of exactly the four string members "logoutId", "userId",
// "deviceId" and "committedAt" in any order, whitespace (space, line feed, carriage return, tab)
// allowed around every token and nothing else after the closing brace. Strings are printable ASCII
// without '\' and at most 36 characters. The three ids are canonical UUID texts; committedAt is an
// RFC 3339 time with a real calendar date.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk::windows_platform {

struct OrderedLogoutAnswer {
    std::string logoutId;
    std::string userId;
    std::string deviceId;
    std::string committedAt;
};

std::optional<OrderedLogoutAnswer> parseOrderedLogoutAnswer(std::string_view body);

// "YYYY-MM-DDTHH:MM:SS", an optional fraction of 1 to 9 digits, then "Z" or "+HH:MM"/"-HH:MM";
// year at least 1, a day the month has (February 29 in leap years only), hour at most 23, minute
// and second at most 59, an offset of at most 23:59.
bool isRfc3339Time(std::string_view text);

}  // namespace vesk::windows_platform
