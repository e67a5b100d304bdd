// The names of the attachment store: storage keys, the folder of a transfer, chunk file names.
// A storage key is the only name of a stored file the runtime keeps (it comes back from the
// database), so it is re-validated on every use and only these exact forms are accepted:
//   "media-cache/" + 64 lower-case hexadecimal digits + ".bin"                     (80 bytes)
//   <transfer folder> + "/source.bin" | "/assembled.bin"
//   <transfer folder> + "/chunks/" | "/authenticated/" + <8 lower-case hex digits, value below
//   8192> + ".bin"
// where a transfer folder is 64 lower-case hexadecimal digits. No key holds "..", a NUL byte, a
// leading '/' or any other component. Pure functions over texts; nothing here touches the disk.
#pragma once

#include "ports/attachment_transfer_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::windows_platform {

enum class TransferChunkKind : std::uint32_t {
    encrypted = 0,      // "chunks/"
    authenticated = 1,  // "authenticated/"
};

// Exactly 64 lower-case hexadecimal digits (a SHA-256 as the store writes it).
bool isLowerHexDigest(std::string_view text);

// One of the key forms above.
bool isValidStorageKey(std::string_view key);

// A media cache blob: a 64-digit digest, the key "media-cache/" + digest + ".bin", and a length of
// 1..2^31.
bool isMediaCacheBlob(const runtime::AttachmentStoredBlob& blob);

// The folder of one attempt of one transfer: the lower-case hexadecimal SHA-256 of the id's
// 8-byte big-endian length, the id's bytes and the 8-byte big-endian generation. The transfer id
// (service input) never becomes a path itself. Nothing for an empty id, one over 128 bytes, a
// generation of 0, or a digest failure.
std::optional<std::string> transferFolderName(const runtime::AttachmentTransferTarget& target);

// The key of a file of the transfer's folder ("source.bin" or "assembled.bin"); nothing when the
// target has no folder.
std::optional<std::string> transferFileKey(const runtime::AttachmentTransferTarget& target, std::string_view fileName);

// The key of chunk `index` ("%08x.bin"); nothing when the target has no folder or the index is
// 8192 or more.
std::optional<std::string> transferChunkKey(const runtime::AttachmentTransferTarget& target, std::uint32_t index,
                                            TransferChunkKind kind);

// "media-cache/" + digest + ".bin".
std::string mediaCacheKey(std::string_view digest);

// The '/'-separated components of a valid key: its folders, then the file name.
std::vector<std::string_view> storageKeyComponents(std::string_view key);

}  // namespace vesk::windows_platform
