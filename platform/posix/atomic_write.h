// Writing whole files durably, the stand-in for the write-through replacement: the content goes
// to the sibling "<name>.new" (created 0600 without following a link, or a left-over one of ours
// reused and truncated), is flushed with fsync, and is renamed over the target in the held parent
// folder — renameat, or for a create-only write renameat2(RENAME_NOREPLACE), so an existing target
// is never overwritten — after which the folder itself is flushed. Until the rename the target is
// untouched; a failed rename removes the temporary file; a failure before it leaves the temporary
// file for the next attempt to reuse.
#pragma once

#include "posix/descriptor.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vesk::posix {

// Bytes per write call.
inline constexpr std::size_t kWritePieceBytes = 1048576;

// Writes all bytes at the descriptor's position in pieces of at most kWritePieceBytes; false when
// a call fails or writes nothing. Interrupted calls are repeated.
bool writeAll(int fd, std::span<const std::uint8_t> bytes);

// The suffix of the temporary sibling.
inline constexpr char kTemporarySuffix[] = ".new";

// The temporary sibling `temporary` in the folder, opened for reading and writing: created 0600
// without following a link, or a left-over one of ours (a regular file with one link) reused with
// its mode set back to 0600; its content is kept (the caller truncates). Invalid on any failure.
Descriptor openTemporaryFile(int parentFd, const std::string& temporary);

// Removes, in the held folder and the folders below it (never through a link, only in folders of
// ours), every regular file of ours named "<name>.new": what a write cut short by a kill left,
// holding a secret or a plaintext copy that nothing will read again. The caller guarantees that
// no writer uses the tree (the data folder's instance lock). Best effort: what cannot be listed or
// removed stays, and the next write of the same name reuses it.
void removeStaleTemporaries(int folderFd);

// Create-only rename inside the folder: an existing `to` is never replaced (false, errno EEXIST).
bool renameNoReplace(int parentFd, const std::string& from, const std::string& to);

// See the file comment. `name` is one component inside the folder `parentFd`.
bool replaceFileAtomically(int parentFd, const std::string& name, std::span<const std::uint8_t> bytes,
                           bool failIfExists);

}  // namespace vesk::posix
