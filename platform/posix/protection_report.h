// The one line a person reads about something the user's data protection cannot use: its key
// file, its folder, its lock, its marker, a keyring item, the data folder whose values it seals.
// Each distinct text is said once on stderr for the life of the process: the key is loaded at
// every seal and open, and a person needs to read a problem once, not a thousand times. What was
// found is left as it is; the line says what it was and what is wrong with it. The report's own
// mutex is the last one taken anywhere: nothing is called under it but the write to stderr.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::posix {

// "halvo: <text>" on stderr, once per distinct text.
void reportProtectionOnce(const std::string& text);

// What a file or folder of ours must be.
enum class ExpectedObject : std::uint8_t { file = 0, folder = 1 };

// What is wrong with the object of `status` where a file (regular, one link) or a folder of ours
// is needed: "it is a symbolic link", "it is a FIFO, not a regular file", "it belongs to user
// 65534, not to this user", "it has 2 links", "it holds 31 bytes, not 32" (a file, when `size` is
// given); empty when none of these is wrong.
std::string unusableObjectReason(const struct stat& status, ExpectedObject expected,
                                 std::optional<std::uint64_t> size = std::nullopt);

// The same for what stands at `name` in the held folder, seen without following a link, after an
// attempt to use it failed with `error` (an errno, 0 for none): the error's own text when nothing
// there can be seen or none of these is wrong.
std::string unusableObjectReasonAt(int folderFd, const std::string& name, ExpectedObject expected,
                                   std::optional<std::uint64_t> size, int error);

}  // namespace vesk::posix
