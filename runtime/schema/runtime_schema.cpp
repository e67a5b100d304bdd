/*
 * Gathers the schema objects defined in the table sources into one constant array and gives it out
 * as a read-only span. It stores addresses, not copies, so the extern declarations in the four
 * table headers are enough to build the array at compile time, and a statement edited in its own
 * source needs no change here. A new object joins the list only when it is added by hand.
 */
#include "schema/runtime_schema.h"

#include "schema/attachment_tables.h"
#include "schema/media_tables.h"
#include "schema/mutation_tables.h"
#include "schema/runtime_tables.h"

#include <array>

namespace vesk::runtime {
namespace {

using namespace schema;

// The order matters to anyone who runs the statements one after another: SQLite accepts a foreign
// key to a table that does not exist yet, but refuses an index or trigger on one. Parents still
// come first, as with runtime_outbound_routes before the two archive contexts. Array type and size
// are deduced from the entries.
constexpr std::array kObjects{
    &cryptoSessions,
    &runtimeOutbox,
    &runtimeOutboxRelationBindings,
    &runtimeOutboxCompletions,
    &runtimeEstablishedOutboxSessions,
    &runtimeOutboundRoutes,
    &runtimePendingDirectOutboundRoutes,
    &inboundEnvelopes,
    &runtimeInboundCryptoContext,
    &runtimeUnsupportedMessageContents,
    &localOneTimePrekeyConsumptions,
    &runtimeResumeCursors,
    &runtimeCriticalApplicationEvents,
    &runtimeCriticalRelationDecisions,
    &runtimeDirectRelationDecisions,
    &runtimeQuarantinedReplayRecords,
    &runtimeProjections,
    &runtimeProjectionsOutgoingClientMessageId,
    &runtimeProjectionsScopedClientMessageId,
    &runtimeProjectionsConversationChronology,
    &runtimeProjectionsMessageId,
    &runtimeProjectionsReplyTarget,
    &runtimeConversationReads,
    &runtimeRemovedConversations,
    &remoteIdentityTrust,
    &sessionIdentityBinding,
    &sessionIdentityBindingRemoteIdentityIdx,
    &runtimeDeviceEnrollment,
    &runtimeHistoryArchiveContext,
    &runtimeSenderHistoryArchiveContext,
    &runtimeRemoteHistoryKeys,
    &runtimeHistoryMessages,
    &runtimeHistoryMessageClientScope,
    &runtimeHistoryConversations,
    &runtimeHistoryPageCommits,
    &runtimeHistoryPageItems,
    &runtimeAttachmentTransfers,
    &idxRuntimeAttachmentTransfersRecovery,
    &runtimeAttachmentChunks,
    &runtimeAttachmentUploadAttempts,
    &runtimeAttachmentPrepareIntents,
    &runtimeAttachmentDescriptorRoutes,
    &runtimeAttachmentDescriptorOutbox,
    &runtimeInboundAttachmentDescriptors,
    &runtimeInboundAttachmentArtifacts,
    &runtimeAttachmentArtifactCleanup,
    &runtimeAttachmentDownloadHolds,
    &runtimeAttachmentReuseDecisions,
    &runtimeAttachmentMessageCorrelations,
    &runtimeAttachmentMessageCorrelationsInboundMessage,
    &runtimeAttachmentMessageCorrelationsOutboundMessage,
    &runtimeMediaCacheEntries,
    &runtimeMediaSourceAliases,
    &runtimeMediaSourceAliasesContent,
    &runtimeMediaReuseMaterials,
    &runtimeMessageMutations,
    &runtimeMessageMutationsPending,
    &runtimeMessageTombstones,
    &runtimeMessageProjectionRevisions,
    &runtimeOutboundMessageMutations,
    &runtimeOutboundMessageMutationsRecovery,
    &runtimeAttachmentCleanupAfterInsert,
    &runtimeAttachmentCleanupAfterState,
    &runtimeAttachmentSendEnded,
};

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run and may be
// kept.
std::span<const SchemaObject* const> runtimeSchemaObjects() {
    return kObjects;
}

}  // namespace vesk::runtime
