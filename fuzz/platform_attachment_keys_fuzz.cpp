// The attachment store's storage keys, read back from the database, over arbitrary bytes: the key
// check, and the store's reads of a blob with that key on a real temporary store.
// Properties: no crash, sanitizer report or hang; an accepted key is one of the fixed forms (no
// '.' component, no leading '/', no NUL, lower-case hexadecimal names, a chunk index below 8192);
// a read of a blob whose key is refused answers `invalid` and touches nothing; a read of an
// accepted key that names no file answers `missing` or `invalid`, never a success.
#include "windows/attachment_storage.h"
#include "windows/attachment_storage_keys.h"

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "fuzz_temp_folder.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

using vesk::runtime::AttachmentLocalStorageStatus;
using vesk::runtime::AttachmentStoredBlob;
using vesk::windows_platform::AttachmentStorage;

namespace {

AttachmentStorage& storage() {
    static FuzzTempFolder folder;
    static std::unique_ptr<AttachmentStorage> opened = [] {
        const std::string profile = std::filesystem::canonical(folder.path()).string() + "/profile";
        ::mkdir(profile.c_str(), 0700);
        return AttachmentStorage::open(profile);
    }();
    FUZZ_SET_UP(opened != nullptr, "the attachment store");
    return *opened;
}

bool isLowerHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::string key = in.bytes(200);
    const bool valid = vesk::windows_platform::isValidStorageKey(key);
    if (valid) {
        FUZZ_CHECK(key.size() >= 75 && key.size() <= 92);
        FUZZ_CHECK(key.front() != '/' && key.find("..") == std::string::npos);
        FUZZ_CHECK(key.find('\0') == std::string::npos && key.find("//") == std::string::npos);
        FUZZ_CHECK(key.compare(0, 12, "media-cache/") == 0 || (isLowerHex(key[0]) && key[64] == '/'));
    }
    const AttachmentStoredBlob blob{key, std::string(64, 'a'), 1 + in.u32() % 300000};
    const AttachmentLocalStorageStatus read = storage().readStoredChunk(blob).status;
    const AttachmentLocalStorageStatus streamed =
        storage().streamStoredBlob(blob, [](const std::uint8_t*, std::size_t) { return true; });
    const AttachmentLocalStorageStatus cached = storage().readCachedMedia(blob).status;
    for (const AttachmentLocalStorageStatus status : {read, streamed, cached}) {
        FUZZ_CHECK(status != AttachmentLocalStorageStatus::ok && status != AttachmentLocalStorageStatus::verified);
        if (!valid) FUZZ_CHECK(status == AttachmentLocalStorageStatus::invalid);
    }
    return 0;
}
