// Fixed names and limits of the data folder, its logout layout, the sign-in record store, the
// runtime secret files and the attachment store. Stored data depend on these values: never change one once shipped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::windows_platform {

// The data folder: "Halvo" inside the base folder, and its entries.
inline constexpr char kDataDirectoryEnvironment[] = "HALVO_DATA_DIRECTORY";
inline constexpr char kDataFolderName[] = "Halvo";
inline constexpr char kInstanceLockName[] = ".instance.lock";
inline constexpr char kRuntimeFolderName[] = "runtime";
inline constexpr char kRuntimeSecretsFolderName[] = "runtime-secrets-v1";
inline constexpr char kAuthFolderName[] = "auth-v1";
inline constexpr char kPreferencesFileName[] = "preferences.ini";
inline constexpr char kUpdatesFolderName[] = "updates";

// The logout layout inside "runtime".
inline constexpr char kStorageScopeLabel[] = "windows:halvo:local-v1";
inline constexpr char kProfilesFolderName[] = "profiles";
inline constexpr char kAdmittedMarkerName[] = ".logout-journal-admitted-v1";
inline constexpr char kProvisionLockName[] = ".logout-provision.owner.lock";
inline constexpr char kLogoutOperationLockName[] = ".logout-operation.owner.lock";
inline constexpr char kRuntimeDatabaseName[] = "runtime.sqlite3";
inline constexpr char kAdmittedMarkerByte = '1';
inline constexpr const char* kDatabaseSideSuffixes[] = {"-journal", "-wal", "-shm"};
inline constexpr std::uint32_t kProvisionLockAttempts = 50;
inline constexpr std::uint32_t kProvisionLockPauseMilliseconds = 100;

// Profile names: 1 to 128 bytes of 'a'-'z', '0'-'9', '-', '.', '_', not ending in '.'.
inline constexpr std::size_t kMaximumProfileNameBytes = 128;

// The protected container of a record or secret: this version byte, then the protected form.
inline constexpr std::uint8_t kProtectedContainerVersion = 0x01;
inline constexpr std::size_t kMaximumProtectedValueBytes = 1048576;
inline constexpr std::size_t kMaximumProtectedFileBytes = 1049600;  // 1 MiB plus 1 KiB

// The sign-in record store.
inline constexpr char kSignInRecordName[] = "current";

// The runtime secret files: "<64 lower-case hex digits of SHA-256 of the name>.secret".
inline constexpr std::size_t kMaximumSecretNameBytes = 1024;
inline constexpr char kSecretFileSuffix[] = ".secret";
inline constexpr std::size_t kCompareAndSwapLengthBytes = 8;

// The attachment store inside a profile folder. Storage keys are '/'-separated names under
// "attachments": "media-cache/<64 hex>.bin" and "<64 hex>/" + "source.bin", "assembled.bin",
// "chunks/<%08x>.bin" or "authenticated/<%08x>.bin" (attachment_storage_keys.h).
inline constexpr char kAttachmentsFolderName[] = "attachments";
inline constexpr char kMediaCacheFolderName[] = "media-cache";
inline constexpr char kSourceFileName[] = "source.bin";
inline constexpr char kAssembledFileName[] = "assembled.bin";
inline constexpr char kChunksFolderName[] = "chunks";
inline constexpr char kAuthenticatedFolderName[] = "authenticated";
inline constexpr char kStoredFileSuffix[] = ".bin";
inline constexpr char kAttachmentStorageFailed[] = "attachment_storage_failed";
inline constexpr std::size_t kStorageTransferIdMaxBytes = 128;  // a target's id; longer ones have no folder
inline constexpr std::uint64_t kGeneratedPhotoMaxBytes = 245760;
inline constexpr std::size_t kAttachmentReadBlockBytes = 65536;    // one read of a stored or local file
inline constexpr std::size_t kAttachmentWritePieceBytes = 262144;  // at most this much per write call

}  // namespace vesk::windows_platform
