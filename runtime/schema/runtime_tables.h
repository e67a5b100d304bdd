// Final (version 74) statements of the runtime tables that are neither attachment, media,
// message-mutation nor account-security tables: outbox and inbound families, the timeline,
// reads and removals, identity and enrolment, and the remote-history tables. Column order,
// declared types, NOT NULL, DEFAULT and primary-key places are part of the stored format.
// Each constant is named after its SQL object.
#pragma once

#include "schema/schema_object.h"

namespace vesk::runtime::schema {

// Outbox family.
extern const SchemaObject runtimeOutbox;
extern const SchemaObject runtimeOutboxRelationBindings;
extern const SchemaObject runtimeOutboxCompletions;
extern const SchemaObject runtimeEstablishedOutboxSessions;
extern const SchemaObject runtimeOutboundRoutes;
extern const SchemaObject runtimePendingDirectOutboundRoutes;

// Inbound family.
extern const SchemaObject inboundEnvelopes;
extern const SchemaObject runtimeInboundCryptoContext;
extern const SchemaObject runtimeUnsupportedMessageContents;
extern const SchemaObject localOneTimePrekeyConsumptions;
extern const SchemaObject runtimeResumeCursors;
extern const SchemaObject runtimeCriticalApplicationEvents;
extern const SchemaObject runtimeCriticalRelationDecisions;
extern const SchemaObject runtimeDirectRelationDecisions;
extern const SchemaObject runtimeQuarantinedReplayRecords;

// Timeline and its indexes.
extern const SchemaObject runtimeProjections;
extern const SchemaObject runtimeProjectionsOutgoingClientMessageId;
extern const SchemaObject runtimeProjectionsScopedClientMessageId;
extern const SchemaObject runtimeProjectionsConversationChronology;
extern const SchemaObject runtimeProjectionsMessageId;
extern const SchemaObject runtimeProjectionsReplyTarget;

// Read and removal points; their times must have the shape of utcMicrosGlob.
extern const SchemaObject runtimeConversationReads;
extern const SchemaObject runtimeRemovedConversations;

// Identity and enrolment.
extern const SchemaObject cryptoSessions;
extern const SchemaObject remoteIdentityTrust;
extern const SchemaObject sessionIdentityBinding;
extern const SchemaObject sessionIdentityBindingRemoteIdentityIdx;
extern const SchemaObject runtimeDeviceEnrollment;

// Remote history (no current operation reads or writes the message and page tables).
extern const SchemaObject runtimeHistoryArchiveContext;
extern const SchemaObject runtimeSenderHistoryArchiveContext;
extern const SchemaObject runtimeRemoteHistoryKeys;
extern const SchemaObject runtimeHistoryMessages;
extern const SchemaObject runtimeHistoryMessageClientScope;
extern const SchemaObject runtimeHistoryConversations;
extern const SchemaObject runtimeHistoryPageCommits;
extern const SchemaObject runtimeHistoryPageItems;

}  // namespace vesk::runtime::schema
