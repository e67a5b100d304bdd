/* Every size and offset of the C header's structs, listed once for the C11 and the C++20
 * translation units, which each compute the table with their own compiler's layout. */
#ifndef VESK_TEST_LAYOUT_TABLE_H
#define VESK_TEST_LAYOUT_TABLE_H

#include <stddef.h>

/* The caller passes two macros, and each entry expands through one of them: SIZE for a whole
   struct, FIELD for one member's offset. The order is the contract, because the C and C++ values
   are matched by index. Nothing separates the entries, so the macros passed in must supply the
   comma. A member without a FIELD entry is not compared by offset; VeskRuntimeStructHeader, for
   one, contributes only its size. An entry added here reaches both units at once, and each line
   except the last needs its closing backslash. */
#define VESK_LAYOUT_TABLE(SIZE, FIELD)                                                            \
    SIZE(VeskRuntimeStructHeader)                                                                 \
    SIZE(VeskRuntimeText) FIELD(VeskRuntimeText, length)                                          \
    SIZE(VeskRuntimeBytes) FIELD(VeskRuntimeBytes, length)                                        \
    SIZE(VeskRuntimeHostBuffer) FIELD(VeskRuntimeHostBuffer, capacity) FIELD(VeskRuntimeHostBuffer, length) \
    SIZE(VeskRuntimeEventPayloadV1) FIELD(VeskRuntimeEventPayloadV1, state)                       \
    FIELD(VeskRuntimeEventPayloadV1, text) FIELD(VeskRuntimeEventPayloadV1, text2)                \
    SIZE(VeskRuntimeEventV1) FIELD(VeskRuntimeEventV1, kind) FIELD(VeskRuntimeEventV1, generation) \
    FIELD(VeskRuntimeEventV1, payload) FIELD(VeskRuntimeEventV1, payloadSize)                     \
    SIZE(VeskRuntimeEventSinkV1) FIELD(VeskRuntimeEventSinkV1, userData) FIELD(VeskRuntimeEventSinkV1, publish) \
    SIZE(VeskRuntimePlatformV1) FIELD(VeskRuntimePlatformV1, userData)                            \
    FIELD(VeskRuntimePlatformV1, databasePath) FIELD(VeskRuntimePlatformV1, protectPath)          \
    FIELD(VeskRuntimePlatformV1, readSecret) FIELD(VeskRuntimePlatformV1, writeSecret)            \
    FIELD(VeskRuntimePlatformV1, events) FIELD(VeskRuntimePlatformV1, reserved)                   \
    FIELD(VeskRuntimePlatformV1, storageLabel)                                                    \
    SIZE(VeskRuntimeHostV2) FIELD(VeskRuntimeHostV2, profileName) FIELD(VeskRuntimeHostV2, platform) \
    FIELD(VeskRuntimeHostV2, logoutDirectory) FIELD(VeskRuntimeHostV2, protectOwnerLock)          \
    FIELD(VeskRuntimeHostV2, ownerLockWaitMilliseconds) FIELD(VeskRuntimeHostV2, reserved2)       \
    SIZE(VeskRuntimeOpenOptionsV1) FIELD(VeskRuntimeOpenOptionsV1, logoutId)                      \
    FIELD(VeskRuntimeOpenOptionsV1, userId)                                                       \
    SIZE(VeskRuntimeOpenResultV1) FIELD(VeskRuntimeOpenResultV1, status)                          \
    FIELD(VeskRuntimeOpenResultV1, detail)                                                        \
    SIZE(VeskRuntimeOpenResultV2) FIELD(VeskRuntimeOpenResultV2, status)                          \
    FIELD(VeskRuntimeOpenResultV2, detail) FIELD(VeskRuntimeOpenResultV2, reasonLength)           \
    FIELD(VeskRuntimeOpenResultV2, reserved2) FIELD(VeskRuntimeOpenResultV2, reason)              \
    SIZE(VeskRuntimeBindProfileRequestV2) FIELD(VeskRuntimeBindProfileRequestV2, generation)      \
    FIELD(VeskRuntimeBindProfileRequestV2, userId) FIELD(VeskRuntimeBindProfileRequestV2, clientKind) \
    FIELD(VeskRuntimeBindProfileRequestV2, reserved2)                                             \
    SIZE(VeskRuntimeBindProfileResultV1) FIELD(VeskRuntimeBindProfileResultV1, status)            \
    FIELD(VeskRuntimeBindProfileResultV1, detail) FIELD(VeskRuntimeBindProfileResultV1, reserved2) \
    SIZE(VeskRuntimeOpenGenerationResultV1) FIELD(VeskRuntimeOpenGenerationResultV1, status)      \
    FIELD(VeskRuntimeOpenGenerationResultV1, reserved2) FIELD(VeskRuntimeOpenGenerationResultV1, generation) \
    SIZE(VeskRuntimeStopGenerationRequestV1) FIELD(VeskRuntimeStopGenerationRequestV1, generation) \
    SIZE(VeskRuntimeStopGenerationResultV1) FIELD(VeskRuntimeStopGenerationResultV1, status)      \
    FIELD(VeskRuntimeStopGenerationResultV1, reserved2)                                           \
    SIZE(VeskRuntimeStorageFailureResultV1) FIELD(VeskRuntimeStorageFailureResultV1, status)      \
    FIELD(VeskRuntimeStorageFailureResultV1, reasonLength) FIELD(VeskRuntimeStorageFailureResultV1, reason) \
    SIZE(VeskRuntimeLogoutHostV1) FIELD(VeskRuntimeLogoutHostV1, profile)                         \
    FIELD(VeskRuntimeLogoutHostV1, userData) FIELD(VeskRuntimeLogoutHostV1, logoutDirectory)      \
    FIELD(VeskRuntimeLogoutHostV1, protect)                                                       \
    SIZE(VeskRuntimeResumeLogoutResultV1) FIELD(VeskRuntimeResumeLogoutResultV1, status)          \
    FIELD(VeskRuntimeResumeLogoutResultV1, logoutId) FIELD(VeskRuntimeResumeLogoutResultV1, userId) \
    FIELD(VeskRuntimeResumeLogoutResultV1, deviceId) FIELD(VeskRuntimeResumeLogoutResultV1, receiptSecret) \
    SIZE(VeskLogoutJournalUpdateRequestV1) FIELD(VeskLogoutJournalUpdateRequestV1, userId)        \
    SIZE(VeskLogoutJournalUpdateIfRequestV1) FIELD(VeskLogoutJournalUpdateIfRequestV1, statusCode) \
    FIELD(VeskLogoutJournalUpdateIfRequestV1, body)                                               \
    SIZE(VeskLogoutJournalAdvanceRequestV1) FIELD(VeskLogoutJournalAdvanceRequestV1, userData)    \
    FIELD(VeskLogoutJournalAdvanceRequestV1, effect)                                              \
    SIZE(VeskLogoutJournalNextRequestV1) FIELD(VeskLogoutJournalNextRequestV1, after)             \
    SIZE(VeskLogoutJournalNextResultV1) FIELD(VeskLogoutJournalNextResultV1, state)               \
    FIELD(VeskLogoutJournalNextResultV1, nameLength) FIELD(VeskLogoutJournalNextResultV1, name)             \
    SIZE(VeskRuntimeAccountTrustRequestV2) FIELD(VeskRuntimeAccountTrustRequestV2, signingKey)    \
    SIZE(VeskRuntimeAccountTrustKeyV2) SIZE(VeskRuntimeAccountTrustResultV2)                      \
    FIELD(VeskRuntimeAccountTrustResultV2, securityAccountId) FIELD(VeskRuntimeAccountTrustResultV2, dismissed) \
    SIZE(VeskRuntimeAccountCeremonyRequestV2) FIELD(VeskRuntimeAccountCeremonyRequestV2, escrowBlob) \
    SIZE(VeskRuntimeAccountCeremonyResultV2) FIELD(VeskRuntimeAccountCeremonyResultV2, escrowBlob) \
    SIZE(VeskRuntimeRegistrationKeyRequestV1) SIZE(VeskRuntimeRegistrationKeyResultV1)            \
    SIZE(VeskRuntimeAccountInboundRequestV2) FIELD(VeskRuntimeAccountInboundRequestV2, sequence)  \
    SIZE(VeskRuntimeAccountInboxRequestV2) SIZE(VeskRuntimeAccountInboxResultV2)                  \
    FIELD(VeskRuntimeAccountInboxResultV2, rejection)                                             \
    SIZE(VeskRuntimeAccountReportDisclosureRequestV2) SIZE(VeskRuntimeAccountReportDisclosureResultV2) \
    SIZE(VeskRuntimeAccountOutboundRequestV2) FIELD(VeskRuntimeAccountOutboundRequestV2, acceptedStatus) \
    SIZE(VeskRuntimeAccountMutationRequestV3) FIELD(VeskRuntimeAccountMutationRequestV3, reserved2) \
    SIZE(VeskRuntimeAccountOutboundResultV3) FIELD(VeskRuntimeAccountOutboundResultV3, submission) \
    FIELD(VeskRuntimeAccountOutboundResultV3, kind)                                               \
    SIZE(VeskRuntimeAccountAttachmentRequestV2) FIELD(VeskRuntimeAccountAttachmentRequestV2, metadata) \
    SIZE(VeskRuntimeAccountAttachmentResultV2) FIELD(VeskRuntimeAccountAttachmentResultV2, outbound) \
    SIZE(VeskRuntimeMediaCacheRequestV1) FIELD(VeskRuntimeMediaCacheRequestV1, contentIdentity)   \
    SIZE(VeskRuntimeMediaCacheResultV1) FIELD(VeskRuntimeMediaCacheResultV1, value)               \
    SIZE(VeskRuntimeReadMediaCacheRequestV1) SIZE(VeskRuntimeReadMediaCacheResultV1)              \
    FIELD(VeskRuntimeReadMediaCacheResultV1, materialId) FIELD(VeskRuntimeReadMediaCacheResultV1, reason) \
    SIZE(VeskRuntimePublishMediaCacheRequestV1) FIELD(VeskRuntimePublishMediaCacheRequestV1, applicationMetadata) \
    SIZE(VeskRuntimePublishMediaCacheResultV1) FIELD(VeskRuntimePublishMediaCacheResultV1, reason) \
    SIZE(VeskRuntimeLoadDeviceEnrollmentRequestV2) FIELD(VeskRuntimeLoadDeviceEnrollmentRequestV2, accountId) \
    SIZE(VeskRuntimeLoadDeviceEnrollmentResultV2) FIELD(VeskRuntimeLoadDeviceEnrollmentResultV2, requestBody) \
    SIZE(VeskRuntimeCompleteDeviceEnrollmentRequestV3)                                            \
    FIELD(VeskRuntimeCompleteDeviceEnrollmentRequestV3, serverDeviceId)                           \
    SIZE(VeskRuntimeCompleteDeviceEnrollmentResultV3) SIZE(VeskRuntimeValidateRecoveryRequestV1)   \
    SIZE(VeskRuntimeValidateRecoveryResultV1) SIZE(VeskRuntimeSignRecoveryProofRequestV2)          \
    FIELD(VeskRuntimeSignRecoveryProofRequestV2, challenge) SIZE(VeskRuntimeSignRecoveryProofResultV2) \
    FIELD(VeskRuntimeSignRecoveryProofResultV2, signature) SIZE(VeskRuntimeReadDeviceIdentityRequestV1) \
    SIZE(VeskRuntimeReadDeviceIdentityResultV1) FIELD(VeskRuntimeReadDeviceIdentityResultV1, receiptSecret)

#endif
