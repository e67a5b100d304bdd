// The attachment storage the host installs as a table of ten C callbacks, as the runtime's
// AttachmentLocalStoragePort. The adapter keeps a private copy of the table (the host's struct
// need not outlive the install call) and turns every callback answer into a port answer, refusing
// each one that breaks the protocol before any service sees it:
//  - a result-writing callback must return 0 and leave a well-formed 744-byte result: a reason
//    without NUL, and with a success a storage key of 1..512 bytes without NUL, a digest of
//    exactly 64 lower-case hexadecimal characters and a non-zero length; anything else is status
//    6 (failed) with "attachment_platform_result_invalid" or "attachment_platform_blob_invalid";
//  - a reader is called only for a well-formed blob and range (else 4 "attachment_platform_load_
//    invalid", no call), must answer 1 and report exactly the bytes wanted (else the mapped code,
//    or 6, with "attachment_platform_load_failed"); a refused read is zeroed before release.
// Views handed to a callback point into the caller's arguments and live only for the call.
// Callbacks run synchronously on the calling thread; the adapter takes no lock (the attachment
// entries serialise its use through the handle's attachment mutex).
#pragma once

#include <vesk/runtime.h>

#include "ports/attachment_local_storage_port.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace vesk::runtime {

inline constexpr std::string_view kAttachmentPlatformResultInvalid = "attachment_platform_result_invalid";
inline constexpr std::string_view kAttachmentPlatformBlobInvalid = "attachment_platform_blob_invalid";
inline constexpr std::string_view kAttachmentPlatformLoadInvalid = "attachment_platform_load_invalid";
inline constexpr std::string_view kAttachmentPlatformLoadFailed = "attachment_platform_load_failed";

inline constexpr std::uint32_t kAttachmentPlatformResultSize = sizeof(VeskRuntimeAttachmentPlatformResultV1);
inline constexpr std::uint32_t kAttachmentPlatformResultVersion = 1;
inline constexpr std::uint32_t kInstallAttachmentStorageVersion = 3;

// Callback status code 1..6 -> port status 0..5; every other code -> 6 (failed).
AttachmentLocalStorageStatus attachmentCallbackStatus(std::uint32_t code) noexcept;

// A result-writing callback's answer (its return value and the result it wrote) as a port answer.
AttachmentLocalStorageResult validateAttachmentPlatformResult(std::uint32_t returned,
                                                              const VeskRuntimeAttachmentPlatformResultV1& result);

// All ten callbacks are present.
bool hasEveryAttachmentCallback(const VeskRuntimeInstallAttachmentStorageRequestV3& table) noexcept;
// Both reserved blocks of the table are zero.
bool attachmentTableReservedZero(const VeskRuntimeInstallAttachmentStorageRequestV3& table) noexcept;

// The adapter over a table with every callback present (checked by the caller).
std::unique_ptr<AttachmentLocalStoragePort> makeHostAttachmentStorage(
    const VeskRuntimeInstallAttachmentStorageRequestV3& table);

}  // namespace vesk::runtime
