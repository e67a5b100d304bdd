/*
 * Stores attachment files under keys below one root folder: sources, cached media, chunks and
 * assembled files. A key is first resolved to a chain of open, checked folders. Writers then go
 * through storeAtomically, which fills a temporary file, digests it and renames it into place;
 * readers open the stored file, digest what they read and, where the caller holds a blob, compare
 * the two. The methods share root_ and sourceCache_, which chunkSource fills and the two removal
 * methods clear. No lock is taken here, so calls that touch sourceCache_ on one object must not
 * overlap.
 */
#include "windows/attachment_storage.h"

#include "windows/attachment_storage_keys.h"
#include "windows/local_store_limits.h"
#include "windows/protected_files.h"

#include "posix/atomic_write.h"
#include "posix/descriptor.h"
#include "posix/owner_only.h"
#include "posix/paths.h"
#include "posix/walk.h"

#include "core/text_values.h"
#include "crypto/digest.h"
#include "crypto/wipe.h"
#include "ports/attachment_limits.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace vesk::windows_platform {

namespace {

using posix::Descriptor;
using runtime::AttachmentLocalBytesResult;
using runtime::AttachmentLocalStorageResult;
using runtime::AttachmentStoredBlob;
using runtime::AttachmentTransferTarget;
using Status = runtime::AttachmentLocalStorageStatus;

constexpr std::uint64_t kLargestFile = runtime::kAttachmentSourceMaxBytes;
constexpr std::uint64_t kChunkBytes = runtime::kAttachmentPlaintextChunkBytes;
// Takes in the set-user-ID, set-group-ID and sticky bits, so a mode compared under this mask must
// match exactly: 04400 does not pass for 0400.
constexpr mode_t kPermissionBits = 07777;

// The key a content-addressed store starts under, before its digest is known.
std::string placeholderMediaKey() {
    // Serves to resolve the folder and to name the temporary file; storeAtomically puts the
    // digest's name in its place before the rename.
    return mediaCacheKey(std::string(runtime::kAttachmentContentDigestChars, '0'));
}

AttachmentLocalStorageResult failure(Status status) {
    return {status, std::nullopt, kAttachmentStorageFailed};
}

AttachmentLocalStorageResult success(Status status, AttachmentStoredBlob blob) {
    return {status, std::move(blob), {}};
}

AttachmentLocalBytesResult bytesFailure(Status status) {
    return {status, {}, {}};
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Leaves errno as fstatat set it. Callers read it right after an empty answer to tell an absent
// name (ENOENT) from another failure, so no other call may come between the two.
std::optional<struct stat> statAt(int folderFd, const std::string& name) {
    struct stat status {};
    if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return status;
}

// A folder of ours, owner-only: the stand-in for the trusted owner and access list.
bool isTrustedFolder(int fd) {
    const OwnerOnlyDaclCheck check = verifyOwnerOnlyDacl(fd);
    return check.ownerTrusted && check.onlyTrustedAces;
}

// A folder that opens but fails the check is closed and answered like one that did not open, so
// callers need only test valid().
Descriptor openTrustedDirectory(std::string_view path) {
    Descriptor folder = posix::openDirectoryNoFollow(path);
    return folder.valid() && isTrustedFolder(folder.get()) ? std::move(folder) : Descriptor{};
}

// Opened relative to the parent's descriptor, so renaming a folder higher up cannot lead this step
// elsewhere.
Descriptor openTrustedChild(int parentFd, const std::string& name) {
    Descriptor folder(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return folder.valid() && isTrustedFolder(folder.get()) ? std::move(folder) : Descriptor{};
}

// A resolved key: the absolute path, the key, and every folder from the storage folder down to
// the file's folder, held open so the operation works in the folders it checked.
struct StoragePath {
    // Needed only for helpers that take a path (ensureProtectedDirectory, removeTreeProtected);
    // the file itself is reached through folder() and name.
    std::string path;
    std::string key;
    std::string name;  // the file's name in the last folder
    std::vector<Descriptor> chain;

    // Requires a resolved path: resolveStoragePath pushes the root first, so the chain it returns
    // has at least one folder.
    int folder() const { return chain.back().get(); }
};

// Nothing for a key of no accepted form, or a folder on its way that is missing (without
// `create`), not a folder of ours, owner-only, or reached through a link.
std::optional<StoragePath> resolveStoragePath(const std::string& root, std::string_view key, bool create) {
    // For "media-cache/<digest>.bin" the chain becomes the root and media-cache, and name becomes
    // "<digest>.bin". The last component is not looked up, so a resolved path says nothing about
    // whether the file exists.
    if (!isValidStorageKey(key)) return std::nullopt;
    StoragePath resolved{root, std::string(key), {}, {}};
    Descriptor rootFolder = openTrustedDirectory(root);
    if (!rootFolder.valid()) return std::nullopt;
    resolved.chain.push_back(std::move(rootFolder));
    const std::vector<std::string_view> components = storageKeyComponents(key);
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const std::string name(components[i]);
        resolved.path = posix::joinPath(resolved.path, name);
        // The parent is synced after the folder is made and before anything is put in it;
        // otherwise a crash could lose the new folder's entry together with a file already
        // reported as stored. The sync also runs for a folder that was there before, whose maker
        // may have stopped short of it.
        if (create && (!ensureProtectedDirectory(resolved.path) || ::fsync(resolved.folder()) != 0)) {
            return std::nullopt;
        }
        // The folder was made by path but is opened below the held parent and checked there, so
        // only what passed joins the chain.
        Descriptor next = openTrustedChild(resolved.folder(), name);
        if (!next.valid()) return std::nullopt;
        resolved.chain.push_back(std::move(next));
    }
    resolved.name = std::string(components.back());
    resolved.path = posix::joinPath(resolved.path, resolved.name);
    return resolved;
}

// Why a key did not resolve: `missing` when a folder on its way is absent, `failed` otherwise.
Status classifyUnresolved(const std::string& root, std::string_view key) {
    // Walks the key again, because resolveStoragePath gives no cause. A root that cannot be opened
    // is `failed` even when it is absent: `missing` speaks only of folders below it.
    Descriptor folder = openTrustedDirectory(root);
    if (!folder.valid() || !isValidStorageKey(key)) return Status::failed;
    const std::vector<std::string_view> components = storageKeyComponents(key);
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const std::string name(components[i]);
        if (!statAt(folder.get(), name) && errno == ENOENT) return Status::missing;
        Descriptor next = openTrustedChild(folder.get(), name);
        if (!next.valid()) return Status::failed;
        folder = std::move(next);
    }
    // Reached when each folder opens now although the key did not resolve a moment ago; the cause
    // is gone, so the answer stays `failed`.
    return Status::failed;
}

// A regular file with one link, opened for reading without following a link. `verify` adds the
// checks of a stored file: ours, and read-only for its owner alone (0400).
Descriptor openFileAt(int folderFd, const std::string& name, bool verify) {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the S_ISREG
    // test below then turns it away. Reads of a regular file are not affected by it.
    Descriptor file(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    // Judged by fstat on the open descriptor, so the checks hold for the very file that will be
    // read. A link count above 1 means that the same file can be reached under another name.
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
        return Descriptor{};
    }
    if (verify && (!posix::ownerIsTrusted(status) || (status.st_mode & kPermissionBits) != posix::kReadOnlyFileMode)) {
        return Descriptor{};
    }
    return file;
}

Descriptor openStoredFile(const StoragePath& path) {
    return openFileAt(path.folder(), path.name, true);
}

// A local file the host names (a source to copy in): a normal absolute path, walked without links.
Descriptor openLocalFile(std::string_view path) {
    // The source may have another owner or mode, since `verify` is false; the link, file type and
    // link count rules still apply.
    const std::optional<posix::ParentAndName> opened = posix::openParentNoFollow(path);
    return opened ? openFileAt(opened->parent.get(), opened->name, false) : Descriptor{};
}

// The status of a stored file that could not be opened: `missing` when it is absent.
Status unopenedStatus(const StoragePath& path) {
    // The file's folder is open already, so ENOENT can only mean the name itself. A file that is
    // there but was refused, for its mode for instance, reads `failed`.
    return !statAt(path.folder(), path.name) && errno == ENOENT ? Status::missing : Status::failed;
}

bool sameInstant(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string finishHex(crypto::Sha256Stream& stream, bool& ok) {
    std::uint8_t digest[crypto::kSha256DigestLength];
    // finish stands left of the && so that it runs even after an earlier digest step failed; `ok`
    // can turn false here but never back to true.
    ok = stream.finish(digest) && ok;
    return runtime::lowerHexText(digest);
}

// Callers fill this by position, {fd} or {-1, &sink, nullptr}, so the order of the fields matters.
// The defaults mean: digest only.
struct StreamTargets {
    int destination = -1;                                  // the file the blocks are copied into
    const AttachmentStorage::ByteSink* sink = nullptr;     // the consumer of every block
    std::vector<std::string>* chunkDigests = nullptr;      // one digest per 262144-byte chunk
};

// A blob is present only with `verified`; callers test the blob first and read the status when
// there is none.
struct StreamOutcome {
    Status status = Status::failed;  // when there is no blob
    std::optional<AttachmentStoredBlob> blob;
};

// Writes in pieces of at most 262144 bytes; false on a failing or empty write.
bool writePieces(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), kAttachmentWritePieceBytes);
        if (!posix::writeAll(fd, bytes.first(piece))) return false;
        bytes = bytes.subspan(piece);
    }
    return true;
}

// Reads the whole open file in 65536-byte blocks from its start, digests it (and, when asked,
// each 262144-byte chunk), copies each block to the destination and the sink, and checks that the
// file did not change meanwhile (its length and last write time at the start and the end, and the
// bytes read). `mismatch` for an empty file or one above `maximum`.
StreamOutcome streamAndDigest(int fd, std::string_view key, std::uint64_t maximum, const StreamTargets& targets = {}) {
    struct stat before {};
    if (::fstat(fd, &before) != 0) return {};
    // Turned away before anything is read or passed on. The sign is tested first, so the cast to
    // unsigned never sees a negative size.
    if (before.st_size <= 0 || static_cast<std::uint64_t>(before.st_size) > maximum) return {Status::mismatch, {}};
    crypto::Sha256Stream whole;
    crypto::Sha256Stream chunk;
    bool digestsOk = true;
    std::uint64_t chunkFed = 0;
    std::vector<std::uint8_t> block(kAttachmentReadBlockBytes);
    // Declared after `block`, so it is destroyed first and still finds the buffer on each way out
    // of the function.
    const crypto::WipeGuard blockGuard(nullptr, block.data(), block.size());
    std::uint64_t total = 0;
    while (true) {
        // pread takes its own offset and leaves the descriptor's alone. That is why a file just
        // written can be digested through the same descriptor without a seek, and why one
        // descriptor can be streamed twice, as snapshotCachedSource does.
        const ssize_t got = ::pread(fd, block.data(), block.size(), static_cast<off_t>(total));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {};
        if (got == 0) break;
        const std::span<const std::uint8_t> bytes(block.data(), static_cast<std::size_t>(got));
        total += bytes.size();
        // The size checked above was only the size at the start. A file that grows during the loop
        // is stopped here, before the excess block is digested or copied.
        if (total > maximum) return {Status::mismatch, {}};
        digestsOk = whole.update(crypto::byteSpan(bytes.data(), bytes.size())) && digestsOk;
        // Blocks leave for the destination and the sink before the digest and the closing checks
        // are done, so what they received counts only when a blob is returned.
        if (targets.destination >= 0 && !writePieces(targets.destination, bytes)) return {};
        if (targets.sink != nullptr && !(*targets.sink)(bytes.data(), bytes.size())) return {};
        // A read may end anywhere, so one block can close a chunk and open the next. With 262000
        // bytes fed and a block of 1000, the first turn takes 144 and completes the chunk at
        // 262144; the second feeds the other 856 to the next chunk.
        for (std::span<const std::uint8_t> rest = bytes; targets.chunkDigests != nullptr && !rest.empty();) {
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), kChunkBytes - chunkFed));
            digestsOk = chunk.update(crypto::byteSpan(rest.data(), take)) && digestsOk;
            chunkFed += take;
            rest = rest.subspan(take);
            if (chunkFed == kChunkBytes) {
                targets.chunkDigests->push_back(finishHex(chunk, digestsOk));
                chunkFed = 0;
            }
        }
    }
    struct stat after {};
    if (::fstat(fd, &after) != 0) return {};
    // A file that grew but stayed within `maximum` is caught by the lengths, one rewritten in
    // place at the same length by its write time. Either way the digest may mix old and new bytes,
    // so no blob is given.
    if (after.st_size != before.st_size || static_cast<std::uint64_t>(after.st_size) != total ||
        !sameInstant(after.st_mtim, before.st_mtim)) {
        return {Status::changed, {}};
    }
    AttachmentStoredBlob blob{std::string(key), finishHex(whole, digestsOk), total};
    // The rest of a file that is no whole number of chunks: 600000 bytes give two full chunks
    // (524288) and a third digest over 75712 bytes. With nothing left over no digest is added, so
    // the list has one entry per chunk begun.
    if (targets.chunkDigests != nullptr && chunkFed != 0) targets.chunkDigests->push_back(finishHex(chunk, digestsOk));
    // Tested only after the last finishHex, as each of them can still clear the flag.
    if (!digestsOk) return {};
    return {Status::verified, std::move(blob)};
}

// Reads and checks the stored file: `verified` with its blob.
AttachmentLocalStorageResult describeStoredFile(const StoragePath& path, std::uint64_t maximum) {
    const Descriptor file = openStoredFile(path);
    if (!file.valid()) return failure(unopenedStatus(path));
    StreamOutcome streamed = streamAndDigest(file.get(), path.key, maximum);
    return streamed.blob ? success(Status::verified, std::move(*streamed.blob)) : failure(streamed.status);
}

// The storage key is left out, so a copy under another key compares equal to its original.
bool sameContent(const AttachmentStoredBlob& a, const AttachmentStoredBlob& b) {
    return a.contentIdentity == b.contentIdentity && a.byteLength == b.byteLength;
}

// Writes the new content into the open temporary file.
using Writer = std::function<bool(int temporaryFd)>;

// Gives a temporary file left behind by an interrupted store (read-only when it was cut off
// after its mode was set) back its writable mode, so it can be reused. Refuses anything but a
// regular file of ours with one link.
bool reclaimTemporary(int folderFd, const std::string& temporary) {
    // An absent temporary is the usual case and counts as success: there is nothing to reclaim.
    const std::optional<struct stat> status = statAt(folderFd, temporary);
    if (!status) return errno == ENOENT;
    if (!S_ISREG(status->st_mode) || status->st_nlink != 1 || !posix::ownerIsTrusted(*status)) return false;
    // Without its write permission back, a leftover at 0400 could not be opened for writing by its
    // owner, and each later store under that name would fail.
    return (status->st_mode & kPermissionBits) == posix::kOwnerOnlyFileMode ||
           ::fchmodat(folderFd, temporary.c_str(), posix::kOwnerOnlyFileMode, 0) == 0;
}

// Writes a file completely under a temporary name, makes it read-only and moves it into place
// without replacing anything. A content-addressed store ends under "media-cache/<digest>.bin".
// When the name is taken, the file there decides: the same content answers `verified` with it,
// other content `mismatch`.
AttachmentLocalStorageResult storeAtomically(StoragePath& path, std::uint64_t maximum, const Writer& writer,
                                             bool contentAddressed) {
    // Built from the name as resolved, before a content-addressed store changes path.name, and
    // kept for the rename and the unlink below. The name is fixed for a key, so the next store of
    // that key finds and reuses a leftover.
    const std::string temporary = path.name + posix::kTemporarySuffix;
    const int folder = path.folder();
    if (!reclaimTemporary(folder, temporary)) return failure(Status::failed);
    AttachmentStoredBlob written;
    {
        const Descriptor file = posix::openTemporaryFile(folder, temporary);
        // A leftover may be longer than the new content. Without the cut, 500 old bytes under 300
        // new ones would leave 200 old bytes at the end, and the digest would take them in.
        if (!file.valid() || ::ftruncate(file.get(), 0) != 0 || !writer(file.get())) return failure(Status::failed);
        // Reads back what is now in the temporary file, so the blob describes the stored bytes and
        // not what the writer meant to write. `maximum` is applied here to the whole file,
        // whichever writer made it.
        StreamOutcome streamed = streamAndDigest(file.get(), path.key, maximum);
        if (!streamed.blob || ::fsync(file.get()) != 0) return failure(Status::failed);
        written = std::move(*streamed.blob);
        // Only now is the digest known. Key, name and path change together, since the rename,
        // describeStoredFile and the returned blob each use one of them; the folder stays the
        // same, so the chain still holds.
        if (contentAddressed) {
            written.storageKey = mediaCacheKey(written.contentIdentity);
            path.key = written.storageKey;
            path.name = written.contentIdentity + kStoredFileSuffix;
            path.path = posix::joinPath(posix::parentPath(path.path), path.name);
        }
        // Set before the rename: openStoredFile accepts 0400 alone, so a file moved into place
        // with its writable mode would be refused by each later read.
        if (::fchmod(file.get(), posix::kReadOnlyFileMode) != 0) return failure(Status::failed);
    }
    // The content was synced before this point, and the folder is synced after it, so `ok` means
    // that both the bytes and the name are on their way to outlasting a crash. When the folder's
    // sync fails the file is in place all the same; storing the same content again then answers
    // `verified`.
    if (posix::renameNoReplace(folder, temporary, path.name)) {
        return ::fsync(folder) == 0 ? success(Status::ok, std::move(written)) : failure(Status::failed);
    }
    // The rename can fail for reasons other than a taken name, and the existing file is read to
    // find out. The temporary goes whatever that file turns out to be, as its content is either
    // there already or not wanted under this name.
    AttachmentLocalStorageResult existing = describeStoredFile(path, maximum);
    ::unlinkat(folder, temporary.c_str(), 0);
    // `missing` here means that the name was free and the rename failed for another cause; passed
    // on as it is, it would tell the caller that a stored file is absent when in fact the store
    // failed.
    if (!existing.blob) return failure(existing.status == Status::missing ? Status::failed : existing.status);
    if (!sameContent(*existing.blob, written)) return failure(Status::mismatch);
    // The file found may come from a store that ended between its rename and its sync, so the
    // folder is synced before the answer.
    return ::fsync(folder) == 0 ? success(Status::verified, std::move(*existing.blob)) : failure(Status::failed);
}

// Stores the bytes under the key (1..maximum bytes).
AttachmentLocalStorageResult storeBytes(const std::string& root, const std::optional<std::string>& key,
                                        std::span<const std::uint8_t> bytes, std::uint64_t maximum,
                                        bool contentAddressed = false) {
    // A key that could not be built arrives as nullopt and is answered `invalid` here, so callers
    // such as storeChunk pass the result of transferChunkKey on unchecked.
    if (!key || !isValidStorageKey(*key) || bytes.empty() || bytes.size() > maximum) return failure(Status::invalid);
    std::optional<StoragePath> path = resolveStoragePath(root, *key, true);
    if (!path) return failure(Status::failed);
    return storeAtomically(
        *path, maximum, [&](int fd) { return writePieces(fd, bytes); }, contentAddressed);
}

// Copies a local file (1 byte to 2^31) under the key.
AttachmentLocalStorageResult storeLocalFile(const std::string& root, const std::optional<std::string>& key,
                                            std::string_view localPath, bool contentAddressed) {
    if (!key || !isValidStorageKey(*key)) return failure(Status::invalid);
    std::optional<StoragePath> path = resolveStoragePath(root, *key, true);
    if (!path) return failure(Status::failed);
    const Descriptor local = openLocalFile(localPath);
    if (!local.valid()) return failure(Status::failed);
    const std::string& copyKey = path->key;
    // The writer's own digest is dropped; only whether the source was read whole and unchanged
    // counts. An empty, too large or changing source therefore ends as `failed`, not as `mismatch`
    // or `changed`.
    return storeAtomically(
        *path, kLargestFile,
        [&](int fd) { return streamAndDigest(local.get(), copyKey, kLargestFile, {fd}).blob.has_value(); },
        contentAddressed);
}

// The blob's own rules: a 64-digit digest and a length of 1..maximum.
bool blobFits(const AttachmentStoredBlob& blob, std::uint64_t maximum) {
    return isLowerHexDigest(blob.contentIdentity) && blob.byteLength >= 1 && blob.byteLength <= maximum;
}

// The file behind the blob, opened and checked against it: the open file, or the answer.
struct VerifiedOpen {
    std::optional<StoragePath> path;
    Descriptor file;
    Status status = Status::failed;
};

VerifiedOpen openMatchingBlob(const std::string& root, const AttachmentStoredBlob& blob, std::uint64_t maximum) {
    VerifiedOpen opened;
    opened.path = resolveStoragePath(root, blob.storageKey, false);
    if (!opened.path) {
        opened.status = classifyUnresolved(root, blob.storageKey);
        return opened;
    }
    opened.file = openStoredFile(*opened.path);
    if (!opened.file.valid()) {
        opened.status = unopenedStatus(*opened.path);
        return opened;
    }
    const StreamOutcome streamed = streamAndDigest(opened.file.get(), blob.storageKey, maximum);
    // A blob with other content is a `mismatch`; without a blob the reason comes from the read
    // itself, such as `changed`.
    if (!streamed.blob || !sameContent(*streamed.blob, blob)) {
        opened.status = streamed.blob ? Status::mismatch : streamed.status;
        opened.file.reset();
        return opened;
    }
    opened.status = Status::verified;
    return opened;
}

// Reads exactly bytes.size() bytes at the offset; `mismatch` when the file ends early.
Status readExactly(int fd, std::uint64_t offset, std::span<std::uint8_t> bytes) {
    // pread may return fewer bytes than asked for, so the span shrinks and the offset moves on
    // until nothing is left.
    while (!bytes.empty()) {
        const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Status::failed;
        if (got == 0) return Status::mismatch;
        bytes = bytes.subspan(static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
    return Status::ok;
}

// `length` bytes from `offset` of a stored file checked whole against its blob first.
AttachmentLocalBytesResult readBlobRange(const std::string& root, const AttachmentStoredBlob& blob,
                                         std::uint64_t offset, std::uint64_t length, std::uint64_t maximum) {
    // Compares by subtraction, since offset + length could wrap around. With 100 bytes, offset 90
    // and length 20, the 10 left are fewer than 20, so the range is refused. The test of offset
    // comes first and keeps the subtraction from going below zero.
    if (!blobFits(blob, maximum) || length == 0 || offset > blob.byteLength || blob.byteLength - offset < length) {
        return bytesFailure(Status::invalid);
    }
    const VerifiedOpen opened = openMatchingBlob(root, blob, maximum);
    if (opened.status != Status::verified) return bytesFailure(opened.status);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
    crypto::WipeGuard guard(nullptr, buffer.data(), buffer.size());
    // The range is read again through the descriptor that was just digested, so a file put under
    // the name meanwhile is not picked up. Even an early end is `failed` here: the length was
    // right a moment ago.
    if (readExactly(opened.file.get(), offset, buffer) != Status::ok) return bytesFailure(Status::failed);
    // Released only once the bytes are complete; a guard still armed at the return would wipe the
    // buffer being handed over.
    guard.release();
    return {Status::ok, runtime::SensitiveBytes(std::move(buffer)), {}};
}

}  // namespace

AttachmentStorage::AttachmentStorage(std::string root) : root_(std::move(root)) {}

AttachmentStorage::~AttachmentStorage() = default;

std::unique_ptr<AttachmentStorage> AttachmentStorage::open(std::string_view profileFolder) {
    if (!posix::isNormalAbsolutePath(profileFolder)) return nullptr;
    const Descriptor profile = openTrustedDirectory(profileFolder);
    if (!profile.valid()) return nullptr;
    std::string root = posix::joinPath(profileFolder, kAttachmentsFolderName);
    // The profile folder is synced so that a newly made root survives a crash. The last open only
    // checks that the root passes as a folder of ours; its descriptor is not kept, and each later
    // operation opens root_ again.
    if (!posix::isNormalAbsolutePath(root) || !ensureProtectedDirectory(root) || ::fsync(profile.get()) != 0 ||
        !openTrustedDirectory(root).valid()) {
        return nullptr;
    }
    return std::unique_ptr<AttachmentStorage>(new AttachmentStorage(std::move(root)));
}

AttachmentLocalStorageResult AttachmentStorage::storeSource(const AttachmentTransferTarget& target,
                                                            std::string_view sourcePath) {
    const std::optional<std::string> key = transferFileKey(target, kSourceFileName);
    if (!key) return failure(Status::invalid);
    return storeLocalFile(root_, key, sourcePath, false);
}

// Caching the same file twice gives one entry: the second store finds the digest's name taken,
// compares the contents and answers `verified`.
AttachmentLocalStorageResult AttachmentStorage::cacheMedia(std::string_view sourcePath) {
    return storeLocalFile(root_, placeholderMediaKey(), sourcePath, true);
}

// Copies a cached file into the transfer's own folder, so the transfer does not depend on the
// cache entry staying there. The entry is first checked whole against `cached`, then read a second
// time through the same descriptor for the copy.
AttachmentLocalStorageResult AttachmentStorage::snapshotCachedSource(const AttachmentTransferTarget& target,
                                                                     const AttachmentStoredBlob& cached) {
    if (!isMediaCacheBlob(cached)) return failure(Status::invalid);
    const std::optional<std::string> key = transferFileKey(target, kSourceFileName);
    std::optional<StoragePath> cachedPath = resolveStoragePath(root_, cached.storageKey, false);
    std::optional<StoragePath> sourcePath = key ? resolveStoragePath(root_, *key, true) : std::nullopt;
    // An entry that is gone answers `failed` here and at the open below, unlike readCachedMedia,
    // which tells `missing` apart.
    if (!cachedPath || !sourcePath) return failure(Status::failed);
    const Descriptor file = openStoredFile(*cachedPath);
    if (!file.valid()) return failure(Status::failed);
    const StreamOutcome checked = streamAndDigest(file.get(), cached.storageKey, kLargestFile);
    if (!checked.blob) return failure(checked.status);
    if (!sameContent(*checked.blob, cached)) return failure(Status::mismatch);
    const std::string& copyKey = sourcePath->key;
    return storeAtomically(
        *sourcePath, kLargestFile,
        [&](int fd) { return streamAndDigest(file.get(), copyKey, kLargestFile, {fd}).blob.has_value(); }, false);
}

AttachmentLocalStorageResult AttachmentStorage::readCachedMedia(const AttachmentStoredBlob& cached) {
    if (!isMediaCacheBlob(cached)) return failure(Status::invalid);
    const std::optional<StoragePath> path = resolveStoragePath(root_, cached.storageKey, false);
    if (!path) return failure(classifyUnresolved(root_, cached.storageKey));
    // Reads and digests the whole file on each call; nothing is remembered about media found good
    // before.
    AttachmentLocalStorageResult described = describeStoredFile(*path, kLargestFile);
    if (!described.blob) return described;
    return sameContent(*described.blob, cached) ? described : failure(Status::mismatch);
}

AttachmentLocalStorageResult AttachmentStorage::storeChunk(const AttachmentTransferTarget& target,
                                                           std::uint32_t chunkIndex,
                                                           std::span<const std::uint8_t> ciphertext) {
    return storeBytes(root_, transferChunkKey(target, chunkIndex, TransferChunkKind::encrypted), ciphertext,
                      runtime::kAttachmentEncryptedChunkMaxBytes);
}

// Takes no blob to compare with: it reports the digest and length of what is stored, and the
// caller judges them.
AttachmentLocalStorageResult AttachmentStorage::readChunk(const AttachmentTransferTarget& target,
                                                          std::uint32_t chunkIndex) {
    const std::optional<std::string> key = transferChunkKey(target, chunkIndex, TransferChunkKind::encrypted);
    if (!key) return failure(Status::invalid);
    const std::optional<StoragePath> path = resolveStoragePath(root_, *key, false);
    if (!path) return failure(classifyUnresolved(root_, *key));
    return describeStoredFile(*path, runtime::kAttachmentEncryptedChunkMaxBytes);
}

// The first call for a source digests the whole file and keeps one digest per chunk. Later calls
// for the same source read only the chunks that the range touches and check each against its
// digest, so reading a large file piece by piece does not digest all of it for every piece.
AttachmentLocalBytesResult AttachmentStorage::chunkSource(const AttachmentStoredBlob& source, std::uint64_t offset,
                                                          std::uint64_t length) {
    const std::string_view sourceSuffix = "/source.bin";
    if (!isValidStorageKey(source.storageKey) || !endsWith(source.storageKey, sourceSuffix) ||
        !blobFits(source, kLargestFile) || length == 0 || length > kChunkBytes || offset > source.byteLength ||
        source.byteLength - offset < length) {
        return bytesFailure(Status::invalid);
    }
    const std::optional<StoragePath> path = resolveStoragePath(root_, source.storageKey, false);
    if (!path) return bytesFailure(classifyUnresolved(root_, source.storageKey));
    const Descriptor file = openStoredFile(*path);
    if (!file.valid()) return bytesFailure(unopenedStatus(*path));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return bytesFailure(Status::failed);
    // Tested on each call, because the kept digests say nothing about the file's present length.
    if (static_cast<std::uint64_t>(status.st_size) != source.byteLength) return bytesFailure(Status::mismatch);

    // All three must agree: the same key can hold other content after its transfer files were
    // removed and stored again.
    const bool cached = sourceCache_ && sourceCache_->storageKey == source.storageKey &&
                        sourceCache_->sha256 == source.contentIdentity && sourceCache_->byteLength == source.byteLength;
    if (!cached) {
        // Emptied before the new pass, so a pass that fails leaves no digests of another source.
        // The entry is set only after the content matched `source`, and the loop below relies on
        // that.
        sourceCache_.reset();
        std::vector<std::string> chunkDigests;
        const StreamOutcome streamed = streamAndDigest(file.get(), source.storageKey, kLargestFile,
                                                       {-1, nullptr, &chunkDigests});
        if (!streamed.blob) return bytesFailure(streamed.status);
        if (!sameContent(*streamed.blob, source)) return bytesFailure(Status::mismatch);
        sourceCache_ = SourceDigestCache{source.storageKey, source.contentIdentity, source.byteLength,
                                         std::move(chunkDigests)};
    }

    std::vector<std::uint8_t> answer;
    // Must come before the guard, which keeps the address of the buffer. The pieces inserted below
    // add up to exactly `length`, so the vector never grows and that address stays good.
    answer.reserve(static_cast<std::size_t>(length));
    crypto::WipeGuard answerGuard(nullptr, answer.data(), static_cast<std::size_t>(length));
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kChunkBytes));
    const crypto::WipeGuard chunkGuard(nullptr, chunk.data(), chunk.size());
    const std::uint64_t end = offset + length;
    // Offset 200000 and length 100000 give an end of 300000 and the chunks 0 and 1. Chunk 0 adds
    // the bytes from 200000 to 262144 (62144), chunk 1 those from 262144 to 300000 (37856),
    // together 100000. With (end - 1), a range that ends on a chunk's edge does not pull in the
    // next chunk. As `length` is at most one chunk, there are two turns at the most.
    for (std::uint64_t index = offset / kChunkBytes; index <= (end - 1) / kChunkBytes; ++index) {
        if (index >= sourceCache_->chunkDigests.size()) return bytesFailure(Status::failed);
        const std::uint64_t start = index * kChunkBytes;
        // The last chunk may be short: in a file of 600000 bytes chunk 2 starts at 524288 and has
        // 75712.
        const std::size_t size = static_cast<std::size_t>(std::min(kChunkBytes, source.byteLength - start));
        const Status read = readExactly(file.get(), start, std::span(chunk.data(), size));
        if (read != Status::ok) return bytesFailure(read);
        std::uint8_t digest[crypto::kSha256DigestLength];
        // Whole chunks are read and digested even for a few bytes, since the digests exist per
        // chunk. The bytes compared are the ones copied out below, with no second read between
        // check and use.
        if (!crypto::sha256Digest(crypto::byteSpan(chunk.data(), size), digest)) return bytesFailure(Status::failed);
        if (runtime::lowerHexText(digest) != sourceCache_->chunkDigests[index]) return bytesFailure(Status::mismatch);
        const std::uint64_t from = std::max(offset, start);
        const std::uint64_t to = std::min(end, start + size);
        answer.insert(answer.end(), chunk.begin() + static_cast<std::ptrdiff_t>(from - start),
                      chunk.begin() + static_cast<std::ptrdiff_t>(to - start));
    }
    answerGuard.release();
    return {Status::ok, runtime::SensitiveBytes(std::move(answer)), {}};
}

AttachmentLocalBytesResult AttachmentStorage::readStoredChunk(const AttachmentStoredBlob& chunk) {
    const std::size_t folder = runtime::kAttachmentContentDigestChars;
    const std::string chunksPart = std::string("/") + kChunksFolderName + "/";
    // Wants the chunks folder right after a first folder name of exactly
    // kAttachmentContentDigestChars characters. The form is tested first because compare() throws
    // when its start lies beyond the end of the key.
    if (!isValidStorageKey(chunk.storageKey) || chunk.storageKey.compare(folder, chunksPart.size(), chunksPart) != 0) {
        return bytesFailure(Status::invalid);
    }
    return readBlobRange(root_, chunk, 0, chunk.byteLength, runtime::kAttachmentEncryptedChunkMaxBytes);
}

AttachmentLocalStorageResult AttachmentStorage::storeAuthenticatedChunk(const AttachmentTransferTarget& target,
                                                                        std::uint32_t chunkIndex,
                                                                        std::span<const std::uint8_t> plaintext) {
    return storeBytes(root_, transferChunkKey(target, chunkIndex, TransferChunkKind::authenticated), plaintext,
                      runtime::kAttachmentPlaintextChunkBytes);
}

// Joins the chunks 0 to chunkCount - 1 in that order into one file. All of them must be stored
// beforehand; the answer's blob carries the digest and length of the whole.
AttachmentLocalStorageResult AttachmentStorage::assembleAuthenticatedChunks(const AttachmentTransferTarget& target,
                                                                            std::uint32_t chunkCount) {
    const std::optional<std::string> key = transferFileKey(target, kAssembledFileName);
    if (chunkCount == 0 || chunkCount > runtime::kAttachmentMaxChunkCount || !key) return failure(Status::invalid);
    std::optional<StoragePath> path = resolveStoragePath(root_, *key, true);
    if (!path) return failure(Status::failed);
    const auto copyChunks = [&](int fd) {
        for (std::uint32_t index = 0; index < chunkCount; ++index) {
            const std::optional<std::string> chunkKey =
                transferChunkKey(target, index, TransferChunkKind::authenticated);
            const std::optional<StoragePath> chunkPath =
                chunkKey ? resolveStoragePath(root_, *chunkKey, false) : std::nullopt;
            const Descriptor chunk = chunkPath ? openStoredFile(*chunkPath) : Descriptor{};
            // One chunk that is absent, refused, empty or too large ends the whole store as
            // `failed`. The partial temporary file stays behind and is cut to zero by the next
            // attempt. *chunkKey is read only after a valid open, which implies that the key
            // exists.
            if (!chunk.valid() ||
                !streamAndDigest(chunk.get(), *chunkKey, runtime::kAttachmentPlaintextChunkBytes, {fd}).blob) {
                return false;
            }
        }
        return true;
    };
    return storeAtomically(*path, kLargestFile, copyChunks, false);
}

bool AttachmentStorage::supportsInboundAttachments() const {
    return true;
}

// Answers the absolute path of the photo, not its key. The name comes from the digest, so
// publishing the same bytes again gives the same path.
std::optional<std::string> AttachmentStorage::publishGeneratedPhoto(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > kGeneratedPhotoMaxBytes) return std::nullopt;
    const AttachmentLocalStorageResult stored =
        storeBytes(root_, placeholderMediaKey(), bytes, kGeneratedPhotoMaxBytes, true);
    if (!stored.succeededWithBlob()) return std::nullopt;
    return posix::joinPath(posix::joinPath(root_, kMediaCacheFolderName),
                           stored.blob->contentIdentity + kStoredFileSuffix);
}

// Gives keys by name and file type alone; mode and content are checked when an entry is read. An
// empty list can also mean that the folder could not be opened.
std::vector<std::string> AttachmentStorage::listMediaCache() {
    std::vector<std::string> keys;
    const Descriptor root = openTrustedDirectory(root_);
    if (!root.valid() || !statAt(root.get(), kMediaCacheFolderName)) return keys;
    const Descriptor cache = openTrustedChild(root.get(), kMediaCacheFolderName);
    // closedir closes the descriptor that fdopendir took over, while statAt still needs the cache
    // folder's own, so the listing gets a duplicate.
    const int listFd = cache.valid() ? ::dup(cache.get()) : -1;
    if (listFd < 0) return keys;
    DIR* listing = ::fdopendir(listFd);
    if (listing == nullptr) {
        ::close(listFd);
        return keys;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name(entry->d_name);
        const std::optional<struct stat> status = statAt(cache.get(), name);
        const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
        // Drops "." and "..", links and folders, as statAt does not follow links.
        if (!status || !S_ISREG(status->st_mode) || !ascii) continue;
        std::string key = std::string(kMediaCacheFolderName) + "/" + name;
        if (isValidStorageKey(key)) keys.push_back(std::move(key));
    }
    ::closedir(listing);
    return keys;
}

bool AttachmentStorage::removeMediaCacheEntry(std::string_view storageKey) {
    const std::string prefix = std::string(kMediaCacheFolderName) + "/";
    if (storageKey.substr(0, prefix.size()) != prefix) return false;
    // Resolved without `create`, so removing an entry never makes the cache folder; when that
    // folder is absent the answer is false.
    const std::optional<StoragePath> path = resolveStoragePath(root_, storageKey, false);
    if (!path) return false;
    sourceCache_.reset();
    return removeTreeProtected(path->path) && ::fsync(path->folder()) == 0;
}

bool AttachmentStorage::removeTransferFiles(const AttachmentTransferTarget& target) {
    const std::optional<std::string> folder = transferFolderName(target);
    if (!folder) return false;
    const Descriptor root = openTrustedDirectory(root_);
    if (!root.valid()) return false;
    // Forgotten before the removal, so that even one that stops halfway leaves no digests of files
    // that may be gone. It is done for any transfer, as the only cost is one more full pass in
    // chunkSource.
    sourceCache_.reset();
    return removeTreeProtected(posix::joinPath(root_, *folder)) && ::fsync(root.get()) == 0;
}

// Hands the file to the sink block by block while digesting it. The sink has seen all the bytes
// before the comparison with `blob` is made, so the receiver must treat them as unproven until the
// answer is `verified`, and drop them otherwise.
runtime::AttachmentLocalStorageStatus AttachmentStorage::streamStoredBlob(const AttachmentStoredBlob& blob,
                                                                          const ByteSink& sink) {
    const std::string& key = blob.storageKey;
    const std::string mediaPrefix = std::string(kMediaCacheFolderName) + "/";
    const bool streamable = endsWith(key, std::string("/") + kSourceFileName) ||
                            endsWith(key, std::string("/") + kAssembledFileName) ||
                            key.compare(0, mediaPrefix.size(), mediaPrefix) == 0;
    if (!isValidStorageKey(key) || !blobFits(blob, kLargestFile) || !streamable || !sink) return Status::invalid;
    const std::optional<StoragePath> path = resolveStoragePath(root_, key, false);
    if (!path) return classifyUnresolved(root_, key);
    const Descriptor file = openStoredFile(*path);
    if (!file.valid()) return unopenedStatus(*path);
    // A sink that returns false stops the reading at once, and the answer is then `failed`.
    const StreamOutcome streamed = streamAndDigest(file.get(), key, kLargestFile, {-1, &sink, nullptr});
    if (!streamed.blob) return streamed.status;
    return sameContent(*streamed.blob, blob) ? Status::verified : Status::mismatch;
}

}  // namespace vesk::windows_platform
