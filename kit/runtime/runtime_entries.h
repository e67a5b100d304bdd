// The table of C entries the runtime facade calls. Every field defaults to the real
// vesk_runtime_handle_ entry of the runtime's C header; the facade calls nothing else. A test may
// put its own function in one field, and only to obtain an answer the real runtime cannot give.
//
// Each facade keeps its own copy of the table from openRuntime to its destruction.
#pragma once

#include <vesk/runtime.h>

namespace vesk::kit {

// The whole seam between the facade and the runtime's C interface, held as plain function
// pointers. A default-built table is complete, since each field starts at its entry's address, and
// a caller can replace one field by name and leave the others as they are. Copying a table copies
// pointers only, so changing one copy later does not reach another. The table holds no handle and
// no other runtime state.
struct RuntimeEntries {
    // Taking decltype of the entry's address copies its exact signature from the C header. When
    // the header changes a parameter, this type changes with it, and a replacement function with
    // the old signature no longer compiles.
    decltype(&vesk_runtime_handle_open_v3) openV3 = &vesk_runtime_handle_open_v3;
    // The entry is named twice, once for the type and once for the default, and both must name the
    // same function. If they differ, the compiler objects only when the two signatures differ too;
    // with equal signatures the wrong entry would be called silently.
    decltype(&vesk_runtime_handle_install_attachment_storage_v3) installAttachmentStorageV3 =
        &vesk_runtime_handle_install_attachment_storage_v3;
    // Opening and stopping a generation frame the hub's own generation: it is set when one opens
    // and cleared before the stop, so events still queued at that point are dropped.
    decltype(&vesk_runtime_handle_open_generation_v1) openGenerationV1 = &vesk_runtime_handle_open_generation_v1;
    decltype(&vesk_runtime_handle_stop_generation_v1) stopGenerationV1 = &vesk_runtime_handle_stop_generation_v1;
    // The one entry without a version suffix, so its field has none either. Elsewhere the suffix
    // of the field repeats that of the entry, and moving to a newer entry means changing type,
    // default and field name together.
    decltype(&vesk_runtime_handle_close) close = &vesk_runtime_handle_close;
    decltype(&vesk_runtime_handle_bind_profile_v2) bindProfileV2 = &vesk_runtime_handle_bind_profile_v2;
    // A replacement must be a real function: nullptr would compile here, but the struct checks
    // nothing and a call through a null pointer is undefined.
    decltype(&vesk_runtime_handle_take_storage_failure_v1) takeStorageFailureV1 =
        &vesk_runtime_handle_take_storage_failure_v1;
    // Account security: inbox, history, trust, report disclosure, outbound rows.
    decltype(&vesk_runtime_handle_account_adopt_v2) accountAdoptV2 = &vesk_runtime_handle_account_adopt_v2;
    // A separate entry beside accountAdoptV2, with a field and a type of its own. Replacing one of
    // the two leaves the other pointing at the real runtime.
    decltype(&vesk_runtime_handle_account_adopt_extended_v2) accountAdoptExtendedV2 =
        &vesk_runtime_handle_account_adopt_extended_v2;
    decltype(&vesk_runtime_handle_account_pending_v2) accountPendingV2 = &vesk_runtime_handle_account_pending_v2;
    decltype(&vesk_runtime_handle_account_process_v2) accountProcessV2 = &vesk_runtime_handle_account_process_v2;
    // Acknowledging and rejecting are two entries, not one with a flag. A test that scripts the
    // outcome of an inbox item may therefore have to replace both fields.
    decltype(&vesk_runtime_handle_account_confirm_ack_v2) accountConfirmAckV2 =
        &vesk_runtime_handle_account_confirm_ack_v2;
    decltype(&vesk_runtime_handle_account_confirm_reject_v2) accountConfirmRejectV2 =
        &vesk_runtime_handle_account_confirm_reject_v2;
    decltype(&vesk_runtime_handle_account_history_frontier_v2) accountHistoryFrontierV2 =
        &vesk_runtime_handle_account_history_frontier_v2;
    decltype(&vesk_runtime_handle_account_history_advance_v2) accountHistoryAdvanceV2 =
        &vesk_runtime_handle_account_history_advance_v2;
    // Reading trust and changing it go through different fields, so a replaced read does not stop
    // accountTrustCommandV2 from reaching the real runtime.
    decltype(&vesk_runtime_handle_account_trust_read_v2) accountTrustReadV2 =
        &vesk_runtime_handle_account_trust_read_v2;
    decltype(&vesk_runtime_handle_account_trust_command_v2) accountTrustCommandV2 =
        &vesk_runtime_handle_account_trust_command_v2;
    decltype(&vesk_runtime_handle_account_report_disclosure_v2) accountReportDisclosureV2 =
        &vesk_runtime_handle_account_report_disclosure_v2;
    decltype(&vesk_runtime_handle_account_outbound_create_v2) accountOutboundCreateV2 =
        &vesk_runtime_handle_account_outbound_create_v2;
    decltype(&vesk_runtime_handle_account_outbound_pending_v2) accountOutboundPendingV2 =
        &vesk_runtime_handle_account_outbound_pending_v2;
    decltype(&vesk_runtime_handle_account_outbound_dispatch_v2) accountOutboundDispatchV2 =
        &vesk_runtime_handle_account_outbound_dispatch_v2;
    decltype(&vesk_runtime_handle_account_outbound_prepare_v2) accountOutboundPrepareV2 =
        &vesk_runtime_handle_account_outbound_prepare_v2;
    decltype(&vesk_runtime_handle_account_outbound_complete_v2) accountOutboundCompleteV2 =
        &vesk_runtime_handle_account_outbound_complete_v2;
    // This entry is at version 3 while the other outbound row entries here are at version 2.
    // Versions are counted per entry, not per group, so take the suffix from the header and never
    // from the neighbouring fields.
    decltype(&vesk_runtime_handle_account_outbound_fail_v3) accountOutboundFailV3 =
        &vesk_runtime_handle_account_outbound_fail_v3;
    decltype(&vesk_runtime_handle_account_outbound_read_v2) accountOutboundReadV2 =
        &vesk_runtime_handle_account_outbound_read_v2;
    // The mutation pair is at version 3 on both sides, create and complete. Check both signatures
    // when either one moves to another version.
    decltype(&vesk_runtime_handle_account_mutation_create_v3) accountMutationCreateV3 =
        &vesk_runtime_handle_account_mutation_create_v3;
    decltype(&vesk_runtime_handle_account_mutation_complete_v3) accountMutationCompleteV3 =
        &vesk_runtime_handle_account_mutation_complete_v3;
    // Live and critical application events, send decisions, live mutations, the resume cursor and
    // the quarantine of replay records.
    decltype(&vesk_runtime_handle_admit_live_event_v1) admitLiveEventV1 = &vesk_runtime_handle_admit_live_event_v1;
    decltype(&vesk_runtime_handle_admit_send_decision_v1) admitSendDecisionV1 =
        &vesk_runtime_handle_admit_send_decision_v1;
    // Takes the singular entry. The plural writeDirectRelationDecisionsV1 stands further down in
    // another group, and the two names differ by one letter, so check which one a caller or a test
    // means.
    decltype(&vesk_runtime_handle_write_direct_relation_decision_v1) writeDirectRelationDecisionV1 =
        &vesk_runtime_handle_write_direct_relation_decision_v1;
    // Belongs to the live mutations of this group. The mutations that wait to go out use
    // createMessageMutationV1, listOutboundMessageMutationsV1 and
    // completeOutboundMessageMutationV1 instead.
    decltype(&vesk_runtime_handle_apply_message_mutation_v1) applyMessageMutationV1 =
        &vesk_runtime_handle_apply_message_mutation_v1;
    decltype(&vesk_runtime_handle_advance_resume_cursor_v1) advanceResumeCursorV1 =
        &vesk_runtime_handle_advance_resume_cursor_v1;
    decltype(&vesk_runtime_handle_release_application_event_v1) releaseApplicationEventV1 =
        &vesk_runtime_handle_release_application_event_v1;
    decltype(&vesk_runtime_handle_quarantine_replay_record_v1) quarantineReplayRecordV1 =
        &vesk_runtime_handle_quarantine_replay_record_v1;
    decltype(&vesk_runtime_handle_load_application_events_v1) loadApplicationEventsV1 =
        &vesk_runtime_handle_load_application_events_v1;
    decltype(&vesk_runtime_handle_recover_inbound_v2) recoverInboundV2 = &vesk_runtime_handle_recover_inbound_v2;
    // Device identity, registration key and enrolment.
    decltype(&vesk_runtime_handle_read_device_identity_v1) readDeviceIdentityV1 =
        &vesk_runtime_handle_read_device_identity_v1;
    // A captureless lambda converts to a field type like this one, a capturing lambda does not. A
    // test's function has to keep its state in a static or global object, or reach it through its
    // arguments.
    decltype(&vesk_runtime_handle_account_registration_key_v1) accountRegistrationKeyV1 =
        &vesk_runtime_handle_account_registration_key_v1;
    decltype(&vesk_runtime_handle_load_device_enrollment_v2) loadDeviceEnrollmentV2 =
        &vesk_runtime_handle_load_device_enrollment_v2;
    decltype(&vesk_runtime_handle_account_enrollment_prepare_v2) accountEnrollmentPrepareV2 =
        &vesk_runtime_handle_account_enrollment_prepare_v2;
    // Version 3, although the load and prepare entries of the same enrolment are at version 2; the
    // three are not interchangeable as a set of one version.
    decltype(&vesk_runtime_handle_complete_device_enrollment_v3) completeDeviceEnrollmentV3 =
        &vesk_runtime_handle_complete_device_enrollment_v3;
    // Conversation reads and removal records, the stored send decision, hides and the outbound
    // mutation queue.
    decltype(&vesk_runtime_handle_record_conversation_read_v1) recordConversationReadV1 =
        &vesk_runtime_handle_record_conversation_read_v1;
    // The plural form, next to the singular recordConversationReadV1. Each has its own type taken
    // from the header, so the two fields can be exchanged by mistake only where their signatures
    // happen to agree.
    decltype(&vesk_runtime_handle_record_conversation_reads_v1) recordConversationReadsV1 =
        &vesk_runtime_handle_record_conversation_reads_v1;
    decltype(&vesk_runtime_handle_mark_conversation_read_reported_v1) markConversationReadReportedV1 =
        &vesk_runtime_handle_mark_conversation_read_reported_v1;
    decltype(&vesk_runtime_handle_record_message_read_v1) recordMessageReadV1 =
        &vesk_runtime_handle_record_message_read_v1;
    decltype(&vesk_runtime_handle_list_pending_conversation_reads_v1) listPendingConversationReadsV1 =
        &vesk_runtime_handle_list_pending_conversation_reads_v1;
    decltype(&vesk_runtime_handle_read_conversation_unread_v1) readConversationUnreadV1 =
        &vesk_runtime_handle_read_conversation_unread_v1;
    decltype(&vesk_runtime_handle_read_conversation_removal_v1) readConversationRemovalV1 =
        &vesk_runtime_handle_read_conversation_removal_v1;
    // Presuming, recording and retiring a removal are three separate entries beside the read.
    // Replacing the read alone leaves all three writing to the real runtime.
    decltype(&vesk_runtime_handle_presume_conversation_removal_v1) presumeConversationRemovalV1 =
        &vesk_runtime_handle_presume_conversation_removal_v1;
    decltype(&vesk_runtime_handle_record_conversation_removal_v1) recordConversationRemovalV1 =
        &vesk_runtime_handle_record_conversation_removal_v1;
    decltype(&vesk_runtime_handle_retire_conversation_removal_v1) retireConversationRemovalV1 =
        &vesk_runtime_handle_retire_conversation_removal_v1;
    decltype(&vesk_runtime_handle_write_direct_relation_decisions_v1) writeDirectRelationDecisionsV1 =
        &vesk_runtime_handle_write_direct_relation_decisions_v1;
    decltype(&vesk_runtime_handle_read_direct_relation_decision_v1) readDirectRelationDecisionV1 =
        &vesk_runtime_handle_read_direct_relation_decision_v1;
    decltype(&vesk_runtime_handle_create_message_mutation_v1) createMessageMutationV1 =
        &vesk_runtime_handle_create_message_mutation_v1;
    // Lists the queue that createMessageMutationV1 fills and completeOutboundMessageMutationV1
    // settles. A test that scripts this list should expect a completion of a scripted row to reach
    // the real runtime, unless that field is replaced as well.
    decltype(&vesk_runtime_handle_list_outbound_message_mutations_v1) listOutboundMessageMutationsV1 =
        &vesk_runtime_handle_list_outbound_message_mutations_v1;
    decltype(&vesk_runtime_handle_complete_outbound_message_mutation_v1) completeOutboundMessageMutationV1 =
        &vesk_runtime_handle_complete_outbound_message_mutation_v1;
    // The local history page, the lookup of one message in it and the chat list's summaries.
    decltype(&vesk_runtime_handle_read_history_page_v1) readHistoryPageV1 = &vesk_runtime_handle_read_history_page_v1;
    decltype(&vesk_runtime_handle_look_up_message_v1) lookUpMessageV1 = &vesk_runtime_handle_look_up_message_v1;
    decltype(&vesk_runtime_handle_read_chat_summaries_v2) readChatSummariesV2 =
        &vesk_runtime_handle_read_chat_summaries_v2;

    // Attachment transfer steps, attachment files and the media cache.
    decltype(&vesk_runtime_handle_prepare_account_attachment_v2) prepareAccountAttachmentV2 =
        &vesk_runtime_handle_prepare_account_attachment_v2;
    // The field name carries no verb, because it follows the entry's name word for word apart from
    // the common prefix. Keeping that rule lets a field be found from the header and the other way
    // round.
    decltype(&vesk_runtime_handle_account_attachment_v2) accountAttachmentV2 =
        &vesk_runtime_handle_account_attachment_v2;
    decltype(&vesk_runtime_handle_advance_attachment_download_v1) advanceAttachmentDownloadV1 =
        &vesk_runtime_handle_advance_attachment_download_v1;
    decltype(&vesk_runtime_handle_record_attachment_download_v1) recordAttachmentDownloadV1 =
        &vesk_runtime_handle_record_attachment_download_v1;
    // Upload steps are at version 2, while the download steps above are at version 1. Both come as
    // a pair of one entry that gives the next step and one that records its result.
    decltype(&vesk_runtime_handle_next_upload_chunk_v2) nextUploadChunkV2 = &vesk_runtime_handle_next_upload_chunk_v2;
    decltype(&vesk_runtime_handle_record_chunk_upload_v2) recordChunkUploadV2 =
        &vesk_runtime_handle_record_chunk_upload_v2;
    decltype(&vesk_runtime_handle_next_reuse_decision_v1) nextReuseDecisionV1 =
        &vesk_runtime_handle_next_reuse_decision_v1;
    decltype(&vesk_runtime_handle_apply_attachment_reuse_decision_v1) applyAttachmentReuseDecisionV1 =
        &vesk_runtime_handle_apply_attachment_reuse_decision_v1;
    decltype(&vesk_runtime_handle_recover_attachment_prepare_v1) recoverAttachmentPrepareV1 =
        &vesk_runtime_handle_recover_attachment_prepare_v1;
    decltype(&vesk_runtime_handle_assemble_attachment_v1) assembleAttachmentV1 =
        &vesk_runtime_handle_assemble_attachment_v1;
    decltype(&vesk_runtime_handle_next_attachment_cleanup_v1) nextAttachmentCleanupV1 =
        &vesk_runtime_handle_next_attachment_cleanup_v1;
    // Counterpart of nextAttachmentCleanupV1. Replacing only one side of such a pair mixes
    // scripted and real answers.
    decltype(&vesk_runtime_handle_complete_attachment_cleanup_v1) completeAttachmentCleanupV1 =
        &vesk_runtime_handle_complete_attachment_cleanup_v1;
    decltype(&vesk_runtime_handle_find_media_variant_v1) findMediaVariantV1 = &vesk_runtime_handle_find_media_variant_v1;
    decltype(&vesk_runtime_handle_request_message_download_v1) requestMessageDownloadV1 =
        &vesk_runtime_handle_request_message_download_v1;
    decltype(&vesk_runtime_handle_request_transfer_download_v1) requestTransferDownloadV1 =
        &vesk_runtime_handle_request_transfer_download_v1;
    decltype(&vesk_runtime_handle_cancel_attachment_transfer_v1) cancelAttachmentTransferV1 =
        &vesk_runtime_handle_cancel_attachment_transfer_v1;
    decltype(&vesk_runtime_handle_measure_media_cache_v1) measureMediaCacheV1 =
        &vesk_runtime_handle_measure_media_cache_v1;
    decltype(&vesk_runtime_handle_clear_media_cache_v1) clearMediaCacheV1 = &vesk_runtime_handle_clear_media_cache_v1;
    decltype(&vesk_runtime_handle_check_media_cache_entry_v1) checkMediaCacheEntryV1 =
        &vesk_runtime_handle_check_media_cache_entry_v1;
    decltype(&vesk_runtime_handle_read_media_cache_v1) readMediaCacheV1 = &vesk_runtime_handle_read_media_cache_v1;
    // The fields are initialised in declaration order, and C++20 designated initialisers must
    // follow that order too. Moving a field can break a table written that way, while a new field
    // with a default leaves it valid. Any program that default-builds the table has to link every
    // entry named here.
    decltype(&vesk_runtime_handle_publish_media_cache_v1) publishMediaCacheV1 =
        &vesk_runtime_handle_publish_media_cache_v1;
};

}  // namespace vesk::kit
