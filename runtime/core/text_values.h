// The one text form of each value the runtime keeps as text. Stored texts are compared byte by
// byte and used as keys, so every layer (C interface, composition, store, pipelines) must build
// and check them here and nowhere else. All functions are pure and may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk::runtime {

// The canonical UTC time "YYYY-MM-DDTHH:MM:SS.ffffffZ" (27 characters) of a text that has the
// shape "0000-00-00T00:00:00" followed by "Z", or by "." and at least one digit and then "Z" as
// the last byte. Only the shape is checked, not the field values. The fraction is cut (never
// rounded) to six digits or padded with "0" to six. Byte order of canonical times is time order.
std::optional<std::string> parseUtcTimestamp(std::string_view text);

// An optional text that is present and not empty.
inline bool isPresentNonEmpty(const std::optional<std::string>& text) { return text.has_value() && !text->empty(); }

// True for a canonical positive 64-bit decimal: 1..19 ASCII digits, no leading zero, not above
// "9223372036854775807". Zero has no canonical form. Nothing is converted.
bool parseDecimalInt64(std::string_view text);

// True for 36 bytes with '-' at positions 8, 13, 18 and 23 and a digit or one of 'a'..'f'
// everywhere else. The all-zero UUID is accepted; upper-case letters are not.
bool isLowercaseUuidText(std::string_view text);

// Two lower-case hexadecimal digits per byte, most significant first.
std::string lowerHexText(std::span<const std::uint8_t> bytes);

// "direct:v1:", the smaller device id, ':', the larger. Ids compare byte by byte (unsigned) and a
// proper prefix is the smaller, so both peers derive the same key whichever side builds it.
std::string makeDirectSessionKey(std::string_view deviceIdA, std::string_view deviceIdB);

// Reads an optional text view of the C interface, given as its pointer and length. The view is
// absent when the pointer is null and the length 0 (true, out left empty); present when the
// pointer is not null, the length lies in 1..maximumLength and the bytes hold no NUL (true, out
// holds a copy). Every other combination is invalid (false, out empty). out is cleared first.
bool readOptionalTextView(const void* data, std::uint64_t length, std::uint64_t maximumLength,
                          std::optional<std::string>& out);

// first, one NUL byte, second and third, when all three are non-empty and none holds a NUL
// byte; nothing otherwise. The NUL sorts below every other byte, so keys built from a canonical
// time order by time first and by the rest among equal times.
std::optional<std::string> joinNulSeparated(std::string_view first, std::string_view second,
                                            std::string_view third);

// The largest sealed account payload in bytes: 16603 when the kind is exactly "attachment",
// 5016 for every other kind.
std::uint32_t accountPayloadLimit(std::string_view kind);

}  // namespace vesk::runtime
