// Expected column layouts of the runtime tables, as PRAGMA table_info reports them: name,
// declared type, NOT NULL, DEFAULT text and primary-key place, in column order. The name of each
// layout ends with its column count (runtimeProjections17 is the final form, runtimeProjections11
// the version-1 form); runtimeDeviceEnrollment6r is the six-column form that still has
// last_error_code.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vesk::runtime {

struct ExpectedColumn {
    std::string_view name;
    std::string_view type;  // "TEXT", "INTEGER" or "BLOB", exactly as declared
    bool notNull;
    std::optional<std::string_view> defaultValue;  // the DEFAULT expression's text, if any
    int primaryKey;  // 0, or the column's 1-based place in the primary key
};

struct TableLayout {
    std::string_view table;
    std::string_view pragma;  // "PRAGMA table_info(<table>);"
    std::span<const ExpectedColumn> columns;
};

namespace layouts {

extern const TableLayout cryptoSessions2;
extern const TableLayout runtimeOutbox9;
extern const TableLayout runtimeOutboxRelationBindings2;
extern const TableLayout runtimeOutboxCompletions6;
extern const TableLayout runtimeEstablishedOutboxSessions2;
extern const TableLayout runtimeOutboundRoutes4;
extern const TableLayout runtimePendingDirectOutboundRoutes3;
extern const TableLayout inboundEnvelopes14;
extern const TableLayout inboundEnvelopes15;
extern const TableLayout inboundEnvelopes16;
extern const TableLayout inboundProjections2;  // the table of databases before version 1
extern const TableLayout runtimeResumeCursors5;
extern const TableLayout runtimeCriticalApplicationEvents6;
extern const TableLayout runtimeCriticalRelationDecisions7;
extern const TableLayout runtimeDirectRelationDecisions6;
extern const TableLayout runtimeQuarantinedReplayRecords8;
extern const TableLayout runtimeRemovedConversations5;
extern const TableLayout runtimeConversationReads5;
extern const TableLayout runtimeProjections11;
extern const TableLayout runtimeProjections12;
extern const TableLayout runtimeProjections14;
extern const TableLayout runtimeProjections15;
extern const TableLayout runtimeProjections17;
extern const TableLayout runtimeUnsupportedMessageContents3;
extern const TableLayout runtimeMessageMutations10;
extern const TableLayout runtimeMessageTombstones5;
extern const TableLayout runtimeMessageProjectionRevisions6;
extern const TableLayout runtimeOutboundMessageMutations17;
extern const TableLayout runtimeOutboundMessageMutations18;
extern const TableLayout remoteIdentityTrust5;
extern const TableLayout sessionIdentityBinding7;
extern const TableLayout localOneTimePrekeyConsumptions2;
extern const TableLayout localOneTimePrekeyConsumptions3;
extern const TableLayout runtimeInboundCryptoContext6;
extern const TableLayout runtimeInboundCryptoContext7;
extern const TableLayout runtimeInboundCryptoContext8;
extern const TableLayout runtimeDeviceEnrollment5;
extern const TableLayout runtimeDeviceEnrollment6r;
extern const TableLayout runtimeDeviceEnrollment6;
extern const TableLayout runtimeAttachmentTransfers8;
extern const TableLayout runtimeAttachmentTransfers12;
extern const TableLayout runtimeAttachmentTransfers13;
extern const TableLayout runtimeAttachmentChunks4;
extern const TableLayout runtimeAttachmentChunks5;
extern const TableLayout runtimeAttachmentUploadAttempts8;
extern const TableLayout runtimeAttachmentPrepareIntents2;
extern const TableLayout runtimeAttachmentDescriptorRoutes7;
extern const TableLayout runtimeAttachmentDescriptorRoutes8;
extern const TableLayout runtimeAttachmentDescriptorOutbox2;
extern const TableLayout runtimeInboundAttachmentDescriptors7;
extern const TableLayout runtimeInboundAttachmentArtifacts4;
extern const TableLayout runtimeAttachmentArtifactCleanup3;
extern const TableLayout runtimeAttachmentDownloadHolds1;
extern const TableLayout runtimeAttachmentReuseDecisions1;
extern const TableLayout runtimeAttachmentMessageCorrelations5;
extern const TableLayout runtimeMediaCacheEntries3;
extern const TableLayout runtimeMediaSourceAliases3;
extern const TableLayout runtimeMediaReuseMaterials7;
extern const TableLayout runtimeHistoryArchiveContext10;
extern const TableLayout runtimeSenderHistoryArchiveContext10;
extern const TableLayout runtimeRemoteHistoryKeys5;
extern const TableLayout runtimeHistoryMessages17;
extern const TableLayout runtimeHistoryConversations4;
extern const TableLayout runtimeHistoryPageCommits6;
extern const TableLayout runtimeHistoryPageItems4;

// The final layout of every table in the version-74 runtime schema.
std::span<const TableLayout* const> finalLayouts();

}  // namespace layouts

}  // namespace vesk::runtime
