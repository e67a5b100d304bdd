// The sign-in record store: exactly one opaque record, the signed-in person's stored sign-in
// record, in the file "current" of the store's folder ("auth-v1" of the data folder). The record
// is never on disk in the clear: "current" holds the protected container (protected_data.h) whose
// entropy is the fixed sign-in label, one zero byte and "current". The folder and the file are
// owner-only, links are refused, and the file is replaced atomically through "current.new".
//
// Record: 1 to 1,048,576 bytes. A file is read only when it holds at most 1,049,600 bytes.
// A record that does not open (another user's key, other entropy, damage, another first byte)
// reads as failed and is never removed or replaced by a read.
//
// One process-wide mutex, shared by every store object and by nothing else, serialises open,
// read, write and remove. Other processes are kept out by the data folder's instance lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::posix {
class UserKeyRing;
}

namespace vesk::windows_platform {

enum class AuthRecordReadResult : std::uint32_t {
    absent = 0,   // no record file
    present = 1,  // read and opened
    failed = 2,   // anything else
};

class AuthRecordStore {
public:
    // The store over `directory`, a normal absolute path whose parent exists; the folder is
    // created (0700) when missing. Nothing for any other path or when the folder is refused.
    static std::unique_ptr<AuthRecordStore> open(std::string_view directory);

    AuthRecordStore(const AuthRecordStore&) = delete;
    AuthRecordStore& operator=(const AuthRecordStore&) = delete;

    // `out` is emptied first and receives the record with present only.
    AuthRecordReadResult read(std::vector<std::uint8_t>& out) const;
    // Replaces the record; false (the stored file untouched) for a null pointer, a length of 0 or
    // over 1,048,576 bytes, or any failure.
    bool write(const std::uint8_t* data, std::size_t length) const;
    // Removes the record; true also when there was none.
    bool remove() const;
    // Seals the record again under the current key when only a previous key of `ring` opens it
    // (replaced atomically); true also when there is nothing to do, false when that failed.
    bool resealUnderCurrentKey(const posix::UserKeyRing& ring) const;

    const std::string& directory() const noexcept { return directory_; }
    const std::string& recordPath() const noexcept { return recordPath_; }

private:
    explicit AuthRecordStore(std::string directory);

    std::string directory_;
    std::string recordPath_;
};

}  // namespace vesk::windows_platform
