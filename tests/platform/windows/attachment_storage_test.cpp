// The attachment store of one profile over real files in a temporary folder: its key forms and
// folder names, write-once stores, verified reads that refuse a file changed, made writable,
// hard-linked or replaced by a link, assembly, the media cache and streaming.
#include "windows/attachment_storage.h"
#include "windows/attachment_storage_keys.h"

#include "platform_test_support.h"

#include "core/text_values.h"
#include "crypto/digest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vesk::windows_platform {
namespace {

using runtime::AttachmentLocalStorageResult;
using runtime::AttachmentStoredBlob;
using runtime::AttachmentTransferTarget;
using testing::contentOf;
using testing::exists;
using testing::modeOf;
using testing::PlatformFolder;
using testing::writeFile;
using Status = runtime::AttachmentLocalStorageStatus;

// One full chunk is 262144 bytes, 256 KiB: the bound for an authenticated chunk and the longest
// range chunkSource may be asked for.
constexpr std::uint64_t kChunk = 262144;
const AttachmentTransferTarget kTarget{"inbound-envelope:4f1c", 7};
// SHA-256 of the id's 8-byte big-endian length, the id and the 8-byte big-endian generation 7.
constexpr char kTargetFolder[] = "2dd1df3886baf224bdfd4ea2cf608be3f613d30e0356587dc7e60f09f3ddafee";

// Repeatable content: the same size and seed give the same bytes, so expected data can be rebuilt
// instead of kept. The sum is cut to eight bits; with seed 1, byte 0 is 1, byte 1 is 32 and byte 9
// is 280 - 256 = 24. Two seeds such as 1 and 2 differ in every byte, and i / 977 breaks the
// 256-byte period that i * 31 alone would have.
std::vector<std::uint8_t> patterned(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 31 + i / 977);
    return bytes;
}

// Takes the length from the vector, so zero bytes survive and the result compares exactly with
// contentOf.
std::string textOf(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Works out the expected content identity from the bytes in memory, without asking the store.
// EXPECT_TRUE is used because gtest's ASSERT macros only compile in functions that return void.
std::string sha256Hex(const std::vector<std::uint8_t>& bytes) {
    std::uint8_t digest[crypto::kSha256DigestLength];
    EXPECT_TRUE(crypto::sha256Digest(crypto::byteSpan(bytes.data(), bytes.size()), digest));
    return runtime::lowerHexText(digest);
}

// Rewrites a stored file in place as someone with write access would, restoring mode 0400.
void tamper(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // A stored file has mode 0400, which denies writing even to its owner, so write access has to
    // come first. A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    writeFile(path, textOf(bytes), 0400);
}

// Gives each test a fresh profile with an open store. Input files are written beside the profile,
// not inside it, so nothing but the store's own work appears under its root unless a test puts it
// there.
class AttachmentStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The mode matters: open refuses a profile with mode 0755. A fatal failure in SetUp keeps
        // the test body from running with a null store.
        ASSERT_EQ(::mkdir(profile_.c_str(), 0700), 0);
        storage_ = AttachmentStorage::open(profile_);
        ASSERT_NE(storage_, nullptr);
    }

    // The input file stays in place after the call, so a test can store it again through
    // folder_.path(name).
    std::string local(std::string_view name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = folder_.path(name);
        writeFile(path, textOf(bytes));
        return path;
    }
    // Storage keys are relative to the store's root and use forward slashes, so joining them gives
    // the real path.
    std::string onDisk(std::string_view key) const { return storage_->root() + "/" + std::string(key); }
    // Expects ok, which the store answers only for a new file; storing the same bytes again for
    // kTarget answers verified. Call it at most once in a test. On failure it returns an empty
    // blob, so the caller goes on instead of throwing.
    AttachmentStoredBlob storedSource(const std::vector<std::uint8_t>& bytes) {
        const AttachmentLocalStorageResult stored = storage_->storeSource(kTarget, local("source", bytes));
        EXPECT_EQ(stored.status, Status::ok);
        return stored.blob.value_or(AttachmentStoredBlob{});
    }

    // The order of the members matters: profile_ is built from folder_, and storage_, declared
    // last, is destroyed before the folder its files live in.
    PlatformFolder folder_;
    std::string profile_ = folder_.path("profile");
    std::unique_ptr<AttachmentStorage> storage_;
};

// These checks work on the text of a key alone; no store is opened and no file needs to exist.
TEST(AttachmentStorageKeysTest, AcceptsOnlyTheFixedForms) {
    const std::string digest(64, 'a');
    const std::string folder = kTargetFolder;
    // Refused keys stay close to valid ones. Index 00001fff is 8191, the last allowed, and
    // 00002000 is 8192, the first refused. The key starting with ../../ swaps six characters of
    // the digest for six others, so its length is still right and only its characters give it
    // away. The key ending in a zero byte would look valid to code that stops at the first zero.
    const struct {
        std::string key;
        bool valid;
    } cases[] = {
        {"media-cache/" + digest + ".bin", true},
        {"media-cache/" + std::string(64, 'A') + ".bin", false},
        {"media-cache/" + digest + ".bin.new", false},
        {"media-cache/" + std::string(63, 'a') + ".bin", false},
        {folder + "/source.bin", true},
        {folder + "/assembled.bin", true},
        {folder + "/chunks/00001fff.bin", true},
        {folder + "/authenticated/00000000.bin", true},
        {folder + "/chunks/00002000.bin", false},
        {folder + "/chunks/0000000g.bin", false},
        {folder + "/chunks/0000000A.bin", false},
        {folder + "/other/00000000.bin", false},
        {folder + "/source.bin.new", false},
        {"/" + folder + "/source.bin", false},
        {folder + "/../source.bin", false},
        {"../../" + folder.substr(6) + "/source.bin", false},
        {folder + "/source.bin" + std::string(1, '\0'), false},
        {std::string("inbound-envelope:4f1c/source.bin"), false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidStorageKey(c.key), c.valid) << c.key;
    }
}

TEST(AttachmentStorageKeysTest, TransferFoldersAreDigestsOfIdAndGeneration) {
    // Compared with a fixed value, not one computed here, so a change to the order or width of the
    // digested fields shows up. Such a change would give existing transfers new folder names and
    // leave their files unfound.
    EXPECT_EQ(transferFolderName(kTarget), kTargetFolder);
    EXPECT_NE(transferFolderName({kTarget.transferId, 8}), kTargetFolder);
    // The service's id never reaches a path, whatever it holds.
    const std::optional<std::string> hostile = transferFolderName({"../../escape/\x01name", 1});
    // An id with path separators and a control byte is accepted, because only its digest becomes
    // the folder name: 64 lower-case hex characters.
    ASSERT_TRUE(hostile);
    EXPECT_TRUE(isLowerHexDigest(*hostile));
    // Limits of a target: an id of 1 to 128 bytes and a generation of at least 1. Outside them
    // there is no name at all, not a digest of the bad value.
    EXPECT_FALSE(transferFolderName({"", 1}));
    EXPECT_FALSE(transferFolderName({kTarget.transferId, 0}));
    EXPECT_FALSE(transferFolderName({std::string(129, 'x'), 1}));
    EXPECT_TRUE(transferFolderName({std::string(128, 'x'), 1}));
    // The index is written as eight lower-case hex digits, so 8191 becomes 00001fff. Encrypted
    // chunks go to the chunks folder, and 8192 yields no key for either kind.
    EXPECT_EQ(transferChunkKey(kTarget, 8191, TransferChunkKind::encrypted),
              std::string(kTargetFolder) + "/chunks/00001fff.bin");
    EXPECT_FALSE(transferChunkKey(kTarget, 8192, TransferChunkKind::authenticated));
}

TEST_F(AttachmentStorageTest, OpenMakesAnOwnerOnlyFolderAndRefusesUntrustedProfiles) {
    EXPECT_EQ(storage_->root(), profile_ + "/attachments");
    EXPECT_EQ(modeOf(storage_->root()), 0700);
    // The first store is still open here, so opening does not claim the profile for one owner.
    EXPECT_NE(AttachmentStorage::open(profile_), nullptr) << "an existing store opens again";

    const std::string loose = folder_.path("loose");
    ASSERT_EQ(::mkdir(loose.c_str(), 0700), 0);
    // mkdir's mode is reduced by the process umask, so chmod sets 0755 exactly.
    ASSERT_EQ(::chmod(loose.c_str(), 0755), 0);
    const std::string linked = folder_.path("linked");
    // The link points at the profile that has just opened, so being a link is the only ground for
    // refusing it.
    ASSERT_EQ(::symlink(profile_.c_str(), linked.c_str()), 0);
    // The last path leads back to the valid profile as well; it is refused for its .. component,
    // not for the folder it reaches.
    for (const std::string& refused : {loose, linked, folder_.path("absent"), std::string("relative/profile"),
                                       profile_ + "/../profile"}) {
        EXPECT_EQ(AttachmentStorage::open(refused), nullptr) << refused;
    }
}

TEST_F(AttachmentStorageTest, ChunksAreWrittenOnceAndBounded) {
    const std::vector<std::uint8_t> first = patterned(1000, 1);
    // Index 3 is used here so that the table further down can still expect ok for a new encrypted
    // chunk 0.
    const AttachmentLocalStorageResult stored = storage_->storeChunk(kTarget, 3, first);
    ASSERT_EQ(stored.status, Status::ok);
    ASSERT_TRUE(stored.blob);
    EXPECT_EQ(stored.blob->storageKey, std::string(kTargetFolder) + "/chunks/00000003.bin");
    EXPECT_EQ(stored.blob->contentIdentity, sha256Hex(first));
    EXPECT_EQ(stored.blob->byteLength, first.size());
    EXPECT_TRUE(stored.reason.empty());
    EXPECT_EQ(modeOf(onDisk(stored.blob->storageKey)), 0400);

    // Storing the same bytes again is harmless: verified instead of ok, with an equal blob. A
    // caller that repeats a step after an interruption can accept both answers.
    const AttachmentLocalStorageResult again = storage_->storeChunk(kTarget, 3, first);
    EXPECT_EQ(again.status, Status::verified);
    EXPECT_EQ(again.blob, stored.blob);
    // Seed 2 keeps the length at 1000 bytes, so only the content tells the two apart. The answer
    // carries no blob and a fixed reason text, where a success leaves the reason empty.
    const AttachmentLocalStorageResult other = storage_->storeChunk(kTarget, 3, patterned(1000, 2));
    EXPECT_EQ(other.status, Status::mismatch);
    EXPECT_FALSE(other.blob);
    EXPECT_EQ(other.reason, "attachment_storage_failed");
    EXPECT_EQ(contentOf(onDisk(stored.blob->storageKey)), textOf(first)) << "the first file stays";
    // A refused store must also clear away its temporary file, named like the final one with .new
    // added.
    EXPECT_FALSE(exists(onDisk(stored.blob->storageKey) + ".new"));

    const AttachmentLocalStorageResult described = storage_->readChunk(kTarget, 3);
    EXPECT_EQ(described.status, Status::verified);
    EXPECT_EQ(described.blob, stored.blob);
    // Missing covers both an index never stored in an existing folder and a transfer that has no
    // folder at all.
    EXPECT_EQ(storage_->readChunk(kTarget, 4).status, Status::missing);
    EXPECT_EQ(storage_->readChunk({"never-stored", 1}, 0).status, Status::missing);

    // Bounds on both sides: 1 to 262173 bytes for an encrypted chunk, 1 to 262144 for an
    // authenticated one, and indexes 0 to 8191. Index 0 expects ok for both kinds because they are
    // kept in separate folders. Each refused row breaks one rule only, so its answer can't come
    // from another.
    const struct {
        const char* name;
        AttachmentTransferTarget target;
        std::uint32_t index;
        std::size_t size;
        bool authenticated;
        Status expected;
    } cases[] = {
        {"largest encrypted chunk", kTarget, 0, 262173, false, Status::ok},
        {"one byte above the encrypted bound", kTarget, 1, 262174, false, Status::invalid},
        {"empty encrypted chunk", kTarget, 2, 0, false, Status::invalid},
        {"largest authenticated chunk", kTarget, 0, 262144, true, Status::ok},
        {"one byte above the authenticated bound", kTarget, 1, 262145, true, Status::invalid},
        {"empty authenticated chunk", kTarget, 2, 0, true, Status::invalid},
        {"last index", kTarget, 8191, 10, false, Status::ok},
        {"index past the last", kTarget, 8192, 10, false, Status::invalid},
        {"generation 0", {kTarget.transferId, 0}, 0, 10, false, Status::invalid},
        {"empty transfer id", {"", 1}, 0, 10, true, Status::invalid},
        {"transfer id of 129 bytes", {std::string(129, 't'), 1}, 0, 10, false, Status::invalid},
    };
    for (const auto& c : cases) {
        // A size of 0 gives an empty vector, which is how the empty chunk rows are made.
        const std::vector<std::uint8_t> bytes = patterned(c.size, 9);
        const AttachmentLocalStorageResult answer = c.authenticated
                                                        ? storage_->storeAuthenticatedChunk(c.target, c.index, bytes)
                                                        : storage_->storeChunk(c.target, c.index, bytes);
        EXPECT_EQ(answer.status, c.expected) << c.name;
    }
}

TEST_F(AttachmentStorageTest, StoredChunksReadBackOnlyWhileUnchanged) {
    const std::vector<std::uint8_t> bytes = patterned(5000, 3);
    const AttachmentStoredBlob blob = storage_->storeChunk(kTarget, 0, bytes).blob.value();
    // This read answers ok and hands over the bytes, while readChunk answers verified and only
    // describes the file.
    const runtime::AttachmentLocalBytesResult read = storage_->readStoredChunk(blob);
    ASSERT_EQ(read.status, Status::ok);
    EXPECT_EQ(std::vector<std::uint8_t>(read.bytes.bytes().begin(), read.bytes.bytes().end()), bytes);

    AttachmentStoredBlob wrongLength = blob;
    // 5001 is within the chunk bound, so the claim is well formed and the answer comes from
    // comparing it with the 5000 bytes on disk.
    wrongLength.byteLength += 1;
    EXPECT_EQ(storage_->readStoredChunk(wrongLength).status, Status::mismatch);
    // The bytes are the same as the chunk's; only the form of the key differs, and that alone
    // makes the request invalid.
    AttachmentStoredBlob source = storedSource(bytes);
    EXPECT_EQ(storage_->readStoredChunk(source).status, Status::invalid) << "only encrypted chunks";
    AttachmentStoredBlob oversized = blob;
    // 262174 is one above the encrypted bound. The answer is invalid, not mismatch, so the bound
    // is applied before the length is compared with the file.
    oversized.byteLength = 262174;
    EXPECT_EQ(storage_->readStoredChunk(oversized).status, Status::invalid);
}

// Every read refuses a stored file that was changed, made writable, hard-linked or replaced by a
// link, and never repairs it.
TEST_F(AttachmentStorageTest, ReadsRefuseTamperedFiles) {
    // One and a half chunks, 393216 bytes. The byte changed below sits at 196608, inside the first
    // chunk, which is the one chunkSource checks for its range of 0 to 10. With two chunks or more
    // the middle would fall outside it and that reader would not notice the change.
    const std::vector<std::uint8_t> bytes = patterned(3 * kChunk / 2, 4);
    const AttachmentStoredBlob chunk = storage_->storeChunk(kTarget, 0, patterned(4000, 5)).blob.value();
    const AttachmentStoredBlob cached = storage_->cacheMedia(local("media", bytes)).blob.value();
    const AttachmentStoredBlob source = storedSource(bytes);

    using Read = std::function<Status(AttachmentStorage&)>;
    // One row for each way of reading, reduced to a status so that the same damage can be tried on
    // all of them. The blob names the file to damage.
    const struct {
        const char* name;
        AttachmentStoredBlob blob;
        Read read;
    } readers[] = {
        // readChunk describes the file as it is; its caller compares the blob it keeps.
        {"readChunk", chunk,
         [&](AttachmentStorage& s) {
             // Without the comparison a changed chunk would still count as verified, only with
             // another identity in the blob. Turning that into mismatch lets this reader share the
             // expectations of the others.
             const AttachmentLocalStorageResult r = s.readChunk(kTarget, 0);
             return r.status == Status::verified && r.blob != chunk ? Status::mismatch : r.status;
         }},
        {"readStoredChunk", chunk, [&](AttachmentStorage& s) { return s.readStoredChunk(chunk).status; }},
        {"readCachedMedia", cached, [&](AttachmentStorage& s) { return s.readCachedMedia(cached).status; }},
        {"chunkSource", source, [&](AttachmentStorage& s) { return s.chunkSource(source, 0, 10).status; }},
        {"streamStoredBlob", source,
         [&](AttachmentStorage& s) { return s.streamStoredBlob(source, [](const std::uint8_t*, std::size_t) { return true; }); }},
    };
    // Each kind of damage is undone before the next, so every refusal has one cause. The file must
    // also end as it began, since some readers share a file: readChunk and readStoredChunk use the
    // chunk, chunkSource and streamStoredBlob the source.
    for (const auto& reader : readers) {
        const std::string path = onDisk(reader.blob.storageKey);
        const std::string original = contentOf(path);
        // Undamaged, the file must read well, or the refusals below would prove nothing. Readers
        // that return bytes answer ok, the others verified. For chunkSource this first call also
        // takes the digests that later calls compare with.
        const Status clean = reader.read(*storage_);
        EXPECT_TRUE(clean == Status::verified || clean == Status::ok) << reader.name;

        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        // The bytes are still right here. Wrong file attributes answer failed, while mismatch is
        // kept for wrong content.
        EXPECT_EQ(reader.read(*storage_), Status::failed) << reader.name << ": writable";
        EXPECT_EQ(modeOf(path), 0600) << reader.name << ": not repaired";
        ASSERT_EQ(::chmod(path.c_str(), 0400), 0);

        // The second name lies outside the store but refers to the same file, which raises its
        // link count to 2. Removing the name brings the count back to 1.
        const std::string second = folder_.path("second-link");
        ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
        EXPECT_EQ(reader.read(*storage_), Status::failed) << reader.name << ": hard-linked";
        ASSERT_EQ(::unlink(second.c_str()), 0);

        // The real file is moved aside unchanged, still 0400 and with one name, so following the
        // link would find a good file. Only the link itself is refused.
        const std::string aside = folder_.path("aside");
        ASSERT_EQ(::rename(path.c_str(), aside.c_str()), 0);
        ASSERT_EQ(::symlink(aside.c_str(), path.c_str()), 0);
        EXPECT_EQ(reader.read(*storage_), Status::failed) << reader.name << ": symbolic link";
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ASSERT_EQ(::rename(aside.c_str(), path.c_str()), 0);

        std::vector<std::uint8_t> changed(original.begin(), original.end());
        // One flipped bit keeps the length, and tamper puts the mode back to 0400, so only a
        // digest of the content can reveal the change.
        changed[changed.size() / 2] ^= 0x01;
        tamper(path, changed);
        EXPECT_EQ(reader.read(*storage_), Status::mismatch) << reader.name << ": same-length change";
        EXPECT_EQ(contentOf(path), textOf(changed)) << reader.name << ": not repaired";
        tamper(path, std::vector<std::uint8_t>(original.begin(), original.end()));

        ASSERT_EQ(::unlink(path.c_str()), 0);
        EXPECT_EQ(reader.read(*storage_), Status::missing) << reader.name << ": removed";
        // Puts the file back with its first content and mode 0400, as the next reader may start
        // from it.
        writeFile(path, original, 0400);
    }
}

// A transfer folder replaced by a link to a folder of the same name elsewhere is not followed.
TEST_F(AttachmentStorageTest, LinkedFoldersAreNotFollowed) {
    const AttachmentStoredBlob chunk = storage_->storeChunk(kTarget, 0, patterned(100, 6)).blob.value();
    const std::string transfer = storage_->root() + "/" + kTargetFolder;
    const std::string moved = folder_.path("moved");
    // The whole folder moves, so the files inside keep their modes, link counts and bytes. A check
    // of the last path component alone would accept them.
    ASSERT_EQ(::rename(transfer.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::symlink(moved.c_str(), transfer.c_str()), 0);
    EXPECT_EQ(storage_->readChunk(kTarget, 0).status, Status::failed);
    EXPECT_EQ(storage_->readStoredChunk(chunk).status, Status::failed);
    // Writing is refused like reading, and the next check looks at the link's target to show that
    // no chunk was created through it.
    EXPECT_EQ(storage_->storeChunk(kTarget, 1, patterned(100, 7)).status, Status::failed);
    EXPECT_FALSE(exists(moved + "/chunks/00000001.bin"));

    AttachmentStoredBlob escaping = chunk;
    // A key that climbs out of the root is invalid by its form, unlike the linked folder, which
    // has a good key and answers failed.
    escaping.storageKey = "../" + chunk.storageKey;
    EXPECT_EQ(storage_->readStoredChunk(escaping).status, Status::invalid);
}

TEST_F(AttachmentStorageTest, CachingIdenticalFilesGivesOneEntry) {
    // Two input files with different names and equal bytes: the entry is named by the digest, so
    // neither the name nor the extension of the input plays a part.
    const std::vector<std::uint8_t> bytes = patterned(70000, 8);
    const AttachmentLocalStorageResult first = storage_->cacheMedia(local("a.jpg", bytes));
    const AttachmentLocalStorageResult second = storage_->cacheMedia(local("b.jpg", bytes));
    ASSERT_EQ(first.status, Status::ok);
    ASSERT_EQ(second.status, Status::verified);
    EXPECT_EQ(first.blob->storageKey, "media-cache/" + sha256Hex(bytes) + ".bin");
    EXPECT_EQ(second.blob, first.blob);
    EXPECT_EQ(storage_->listMediaCache(), std::vector<std::string>{first.blob->storageKey});
    EXPECT_EQ(storage_->readCachedMedia(*first.blob).status, Status::verified);

    // An empty, relative or absent input answers failed, not invalid or missing; no entry comes of
    // it.
    EXPECT_EQ(storage_->cacheMedia(local("empty", {})).status, Status::failed);
    EXPECT_EQ(storage_->cacheMedia("relative/path").status, Status::failed);
    EXPECT_EQ(storage_->cacheMedia(folder_.path("absent")).status, Status::failed);
    // The new key is a valid one, but it belongs to a transfer. Reading the media cache takes only
    // media-cache keys.
    AttachmentStoredBlob notMedia = *first.blob;
    notMedia.storageKey = std::string(kTargetFolder) + "/source.bin";
    EXPECT_EQ(storage_->readCachedMedia(notMedia).status, Status::invalid);
}

TEST_F(AttachmentStorageTest, ListingSkipsStrayNamesAndRemovalRemovesEntries) {
    EXPECT_TRUE(storage_->listMediaCache().empty()) << "no cache folder yet";
    const AttachmentStoredBlob entry = storage_->cacheMedia(local("a", patterned(10, 1))).blob.value();
    const std::string cache = storage_->root() + "/media-cache/";
    // Four names that must not be listed: a left-over temporary file, an unrelated name, a digest
    // in upper case, and a folder. The folder's name has the right form, so the listing has to
    // look at the kind of entry as well as its name.
    writeFile(cache + std::string(64, 'b') + ".bin.new", "partial");
    writeFile(cache + "notes.txt", "stray");
    writeFile(cache + std::string(64, 'C') + ".bin", "upper case");
    ASSERT_EQ(::mkdir((cache + std::string(64, 'd') + ".bin").c_str(), 0700), 0);
    EXPECT_EQ(storage_->listMediaCache(), std::vector<std::string>{entry.storageKey});

    // A well-formed key outside the cache is refused, so this call can't be used to delete a
    // transfer's files.
    EXPECT_FALSE(storage_->removeMediaCacheEntry(std::string(kTargetFolder) + "/source.bin"));
    EXPECT_TRUE(storage_->removeMediaCacheEntry(entry.storageKey));
    EXPECT_FALSE(exists(onDisk(entry.storageKey)));
    EXPECT_TRUE(storage_->listMediaCache().empty());
    EXPECT_EQ(storage_->readCachedMedia(entry).status, Status::missing);
}

TEST_F(AttachmentStorageTest, GeneratedPhotosArePublishedIntoTheCache) {
    // 245760 bytes, 240 KiB, is the largest photo accepted; one byte more and an empty photo both
    // return no path.
    const std::vector<std::uint8_t> photo = patterned(245760, 2);
    // Returns the full path, not a storage key, so the result can be passed straight to
    // cacheMedia.
    const std::optional<std::string> path = storage_->publishGeneratedPhoto(photo);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, storage_->root() + "/media-cache/" + sha256Hex(photo) + ".bin");
    EXPECT_EQ(contentOf(*path), textOf(photo));
    EXPECT_EQ(storage_->publishGeneratedPhoto(photo), path) << "the same photo again";
    // Here the input file is the cache entry itself. Its digest leads back to the same key, so the
    // answer is verified and the entry is found, not made again.
    const AttachmentLocalStorageResult cached = storage_->cacheMedia(*path);
    EXPECT_EQ(cached.status, Status::verified) << "publishing the returned path finds the entry";
    EXPECT_FALSE(storage_->publishGeneratedPhoto(patterned(245761, 2)));
    EXPECT_FALSE(storage_->publishGeneratedPhoto({}));
}

TEST_F(AttachmentStorageTest, SourcesAndSnapshotsLiveInTheTransferFolder) {
    const std::vector<std::uint8_t> bytes = patterned(1000, 5);
    const AttachmentStoredBlob source = storedSource(bytes);
    EXPECT_EQ(source.storageKey, std::string(kTargetFolder) + "/source.bin");
    // The input file exists, left there by storedSource, so the empty id is the only reason for
    // the refusal.
    EXPECT_EQ(storage_->storeSource({"", 1}, folder_.path("source")).status, Status::invalid);
    EXPECT_EQ(storage_->storeSource(kTarget, folder_.path("source")).status, Status::verified);

    // Two generations of one transfer use two folders.
    const AttachmentLocalStorageResult next = storage_->storeSource({kTarget.transferId, 8}, folder_.path("source"));
    ASSERT_EQ(next.status, Status::ok);
    // The first 64 characters are the folder digest. The file name after them is the same for
    // both, so comparing this part shows that the generation separates the folders.
    EXPECT_NE(next.blob->storageKey.substr(0, 64), source.storageKey.substr(0, 64));
    EXPECT_TRUE(exists(onDisk(source.storageKey)));
    EXPECT_TRUE(exists(onDisk(next.blob->storageKey)));

    const AttachmentStoredBlob cached = storage_->cacheMedia(local("photo", bytes)).blob.value();
    const AttachmentTransferTarget other{"outbound:2", 1};
    // The snapshot puts the cached bytes under the transfer's own source.bin, and the content
    // identity carries over unchanged.
    const AttachmentLocalStorageResult snapshot = storage_->snapshotCachedSource(other, cached);
    ASSERT_EQ(snapshot.status, Status::ok);
    EXPECT_EQ(snapshot.blob->storageKey, *transferFileKey(other, "source.bin"));
    EXPECT_EQ(snapshot.blob->contentIdentity, cached.contentIdentity);
    // A bad target answers failed here, where storeSource answers invalid. Invalid is the answer
    // when the cached blob itself is malformed, such as one with length 0.
    EXPECT_EQ(storage_->snapshotCachedSource({"", 1}, cached).status, Status::failed);
    AttachmentStoredBlob notCached = cached;
    notCached.byteLength = 0;
    EXPECT_EQ(storage_->snapshotCachedSource(other, notCached).status, Status::invalid);

    EXPECT_TRUE(storage_->removeTransferFiles(other));
    EXPECT_FALSE(exists(storage_->root() + "/" + *transferFolderName(other)));
    // Having nothing to remove counts as success, so cleaning up can be repeated. Only a target
    // that yields no folder name returns false.
    EXPECT_TRUE(storage_->removeTransferFiles({"never-stored", 3}));
    EXPECT_FALSE(storage_->removeTransferFiles({"", 3}));
}

TEST_F(AttachmentStorageTest, LeftOverTemporaryFilesAreReused) {
    const std::string temporary = storage_->root() + "/" + kTargetFolder + "/source.bin.new";
    ASSERT_EQ(storage_->storeChunk(kTarget, 0, patterned(10, 1)).status, Status::ok);  // makes the folder
    // With mode 0400 the left-over file can't simply be opened for writing by an ordinary owner,
    // so the store has to get past it. The result must hold the 300 new bytes and none of this
    // text.
    writeFile(temporary, "an interrupted store, cut off after its mode was set", 0400);
    const std::vector<std::uint8_t> bytes = patterned(300, 2);
    const AttachmentLocalStorageResult stored = storage_->storeSource(kTarget, local("source", bytes));
    ASSERT_EQ(stored.status, Status::ok);
    EXPECT_EQ(contentOf(onDisk(stored.blob->storageKey)), textOf(bytes));
    EXPECT_FALSE(exists(temporary));
}

TEST_F(AttachmentStorageTest, AssemblyJoinsEveryChunkOrLeavesNothing) {
    // Two full chunks and a short last one, 262144 + 262144 + 500 = 524788 bytes. Different seeds
    // make a swapped order change the digest.
    const std::vector<std::uint8_t> parts[] = {patterned(kChunk, 1), patterned(kChunk, 2), patterned(500, 3)};
    ASSERT_EQ(storage_->storeAuthenticatedChunk(kTarget, 0, parts[0]).status, Status::ok);
    ASSERT_EQ(storage_->storeAuthenticatedChunk(kTarget, 2, parts[2]).status, Status::ok);
    const std::string assembled = storage_->root() + "/" + kTargetFolder + "/assembled.bin";

    // With chunks 0 and 2 stored, the gap shows only after chunk 0. The final name must not appear
    // then, and the failed attempt must not block the assembly once chunk 1 arrives.
    EXPECT_EQ(storage_->assembleAuthenticatedChunks(kTarget, 3).status, Status::failed) << "chunk 1 is missing";
    EXPECT_FALSE(exists(assembled));
    // The count runs from 1 to 8192, one more than the last index 8191.
    EXPECT_EQ(storage_->assembleAuthenticatedChunks(kTarget, 0).status, Status::invalid);
    EXPECT_EQ(storage_->assembleAuthenticatedChunks(kTarget, 8193).status, Status::invalid);
    EXPECT_EQ(storage_->assembleAuthenticatedChunks({"", 1}, 1).status, Status::invalid);

    ASSERT_EQ(storage_->storeAuthenticatedChunk(kTarget, 1, parts[1]).status, Status::ok);
    const AttachmentLocalStorageResult joined = storage_->assembleAuthenticatedChunks(kTarget, 3);
    ASSERT_EQ(joined.status, Status::ok);
    std::vector<std::uint8_t> whole;
    for (const auto& part : parts) whole.insert(whole.end(), part.begin(), part.end());
    // The identity is the digest of the joined bytes, not of the chunk digests, so it can be
    // compared with that of the whole file.
    EXPECT_EQ(joined.blob->contentIdentity, sha256Hex(whole));
    EXPECT_EQ(joined.blob->byteLength, whole.size());
    EXPECT_EQ(contentOf(assembled), textOf(whole));
    EXPECT_EQ(modeOf(assembled), 0400);
    EXPECT_EQ(storage_->assembleAuthenticatedChunks(kTarget, 3).status, Status::verified);
}

// chunkSource digests the source once and checks every chunk a range touches.
TEST_F(AttachmentStorageTest, ChunkSourceChecksEachTouchedChunk) {
    // 524388 bytes: chunks 0 and 1 are full and chunk 2 holds the last 100.
    const std::vector<std::uint8_t> bytes = patterned(2 * kChunk + 100, 7);
    const AttachmentStoredBlob source = storedSource(bytes);
    // Offset 262143 with length 2 takes the last byte of chunk 0 and the first of chunk 1, so both
    // chunks must be checked and joined.
    const runtime::AttachmentLocalBytesResult straddling = storage_->chunkSource(source, kChunk - 1, 2);
    ASSERT_EQ(straddling.status, Status::ok);
    EXPECT_EQ(std::vector<std::uint8_t>(straddling.bytes.bytes().begin(), straddling.bytes.bytes().end()),
              std::vector<std::uint8_t>(bytes.begin() + kChunk - 1, bytes.begin() + kChunk + 1));
    // Starts at 524288 and ends exactly at the end of the source, which is the last range allowed
    // for this length.
    const runtime::AttachmentLocalBytesResult tail = storage_->chunkSource(source, 2 * kChunk, 100);
    ASSERT_EQ(tail.status, Status::ok);
    EXPECT_EQ(tail.bytes.size(), 100u);

    // The second chunk changes on disk after the digests were taken: a range inside the first
    // chunk still reads, the range across both does not.
    std::vector<std::uint8_t> changed = bytes;
    // The changed byte is at 262149, in chunk 1. The range read below covers only 262143 and
    // 262144, yet it is refused, because a touched chunk is checked as a whole.
    changed[kChunk + 5] ^= 0xFF;
    tamper(onDisk(source.storageKey), changed);
    EXPECT_EQ(storage_->chunkSource(source, 0, kChunk - 1).status, Status::ok);
    EXPECT_EQ(storage_->chunkSource(source, kChunk - 1, 2).status, Status::mismatch);

    // In turn: an empty range, one byte over a full chunk, a range ending at 524389 where the
    // source has 524388 bytes, and an offset of 2^64 - 1. Adding 2 to the last wraps round to 1,
    // which a check on the plain sum would take for a range inside the source.
    const struct {
        std::uint64_t offset;
        std::uint64_t length;
    } invalid[] = {{0, 0}, {0, kChunk + 1}, {2 * kChunk + 99, 2}, {~0ULL, 2}};
    for (const auto& c : invalid) {
        EXPECT_EQ(storage_->chunkSource(source, c.offset, c.length).status, Status::invalid) << c.offset << "+" << c.length;
    }
    AttachmentStoredBlob chunkKey = source;
    // The key is well formed but names an encrypted chunk; ranges are read from sources only.
    chunkKey.storageKey = std::string(kTargetFolder) + "/chunks/00000000.bin";
    EXPECT_EQ(storage_->chunkSource(chunkKey, 0, 1).status, Status::invalid);
}

TEST_F(AttachmentStorageTest, StreamingVerifiesAfterTheSinkHasEverything) {
    const std::vector<std::uint8_t> bytes = patterned(200000, 3);
    const AttachmentStoredBlob source = storedSource(bytes);
    std::vector<std::uint8_t> received;
    std::size_t largestBlock = 0;
    // Appends to received on each call, so received has to be cleared before another stream.
    // Returning true asks for the next block.
    const AttachmentStorage::ByteSink collect = [&](const std::uint8_t* data, std::size_t count) {
        received.insert(received.end(), data, data + count);
        largestBlock = std::max(largestBlock, count);
        return true;
    };
    EXPECT_EQ(storage_->streamStoredBlob(source, collect), Status::verified);
    EXPECT_EQ(received, bytes);
    // Blocks are at most 64 KiB, so these 200000 bytes arrive in at least four calls.
    EXPECT_LE(largestBlock, 65536u);

    received.clear();
    AttachmentStoredBlob wrongLength = source;
    // The sink gets all 200000 bytes before the length claim of 199999 is refused. A caller must
    // therefore hold back whatever it made from the data until the final status is verified.
    wrongLength.byteLength = bytes.size() - 1;
    EXPECT_EQ(storage_->streamStoredBlob(wrongLength, collect), Status::mismatch);
    EXPECT_EQ(received, bytes) << "the sink had the whole file before the answer";

    // A sink that returns false ends the stream with failed, which keeps its own refusal apart
    // from a mismatch in the file.
    EXPECT_EQ(storage_->streamStoredBlob(source, [](const std::uint8_t*, std::size_t) { return false; }),
              Status::failed);
    // Encrypted chunks are read with readStoredChunk; their keys are invalid for streaming.
    const AttachmentStoredBlob chunk = storage_->storeChunk(kTarget, 0, patterned(10, 1)).blob.value();
    EXPECT_EQ(storage_->streamStoredBlob(chunk, collect), Status::invalid);
    EXPECT_TRUE(storage_->supportsInboundAttachments());
}

}  // namespace
}  // namespace vesk::windows_platform
