// Reads of the conversation tables that the account runtimes make inside an account
// transaction (a projected message's kind and state, everything an abuse report discloses about
// a message, the revision of a conversation's allowed direct relation), and the record of a
// media-reuse decision.
#include "account/account_identifiers.h"
#include "core/enum_number.h"
#include "store/account/account_inbox.h"
#include "store/account/account_sql.h"
#include "store/account/account_transaction.h"

#include "ports/account_message_disclosure.h"
#include "ports/runtime_read_model_records.h"

#include <limits>
#include <utility>

namespace vesk::runtime::account_store {
namespace {

// Upper bound for a stored message revision, so that the narrowing cast in
// loadMessageForDisclosure cannot change the value.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMaxReadsInteger = std::numeric_limits<std::int64_t>::max();

// A report never carries more copies than this; one more is read to tell that the bound is
// exceeded.
constexpr std::size_t kDisclosureCopiesMax = 256;

// Both ids must match, so a message that is stored under another conversation reads as not found.
constexpr std::string_view kSelectKind =
    "SELECT kind,state,direction FROM runtime_projections WHERE message_id=?1 AND conversation_id=?2";
// Removed: the projection is deleted (state ?2 = 3) or a tombstone of its generation exists.
constexpr std::string_view kSelectDisclosedMessage =
    "\nSELECT message.revision,\n"
    "  message.state=?2 OR EXISTS(SELECT 1 FROM runtime_message_tombstones tombstone\n"
    "    WHERE tombstone.message_id=message.message_id AND tombstone.generation=message.generation)\n"
    "FROM runtime_projections message\n"
    "WHERE message.message_id=?1";
// expected_revision is the revision an edit was made against, one below the revision it produced.
constexpr std::string_view kSelectEditMutation =
    "SELECT mutation_id FROM runtime_message_mutations WHERE message_id=?1 AND kind=2 AND disposition=1 AND "
    "expected_revision=?2";
// LIMIT 257 is kDisclosureCopiesMax plus one, written out in the text, so the two have to change
// together: with LIMIT 256 the size check in loadMessageForDisclosure could never see too many
// copies. readInboxRow takes the columns from this row, so their order matters as well.
constexpr std::string_view kSelectCopies =
    "SELECT envelope_id,message_id,seq,immutable,state,reason,sender_id,client_id FROM account_security_inbox "
    "WHERE profile=?1 AND message_id=?2 ORDER BY seq LIMIT 257";
constexpr std::string_view kSelectRelationRevision =
    "SELECT relation_revision FROM runtime_direct_relation_decisions WHERE conversation_id=?1 AND decision_code=1";

}  // namespace

// The outputs are reset first and set again only after all three columns have been read within
// their ranges. A caller therefore never gets the kind of a row whose state or direction was
// refused.
AccountSecurityStatus Transaction::loadProjectionKind(std::string_view messageId, std::string_view conversationId,
                                                      ProjectionKind& kind, ProjectionState& state, bool& outgoing) {
    kind = ProjectionKind{};
    state = ProjectionState{};
    outgoing = false;
    if (!isNonNilUuidText(messageId) || !isNonNilUuidText(conversationId)) return AccountSecurityStatus::invalid;
    Query query(connection_, kSelectKind);
    query.bindText(1, messageId);
    query.bindText(2, conversationId);
    if (!query.step()) return AccountSecurityStatus::notFound;
    const auto storedKind = static_cast<ProjectionKind>(
        query.integer(0, numberOf(ProjectionKind::text), numberOf(ProjectionKind::attachment)));
    const auto storedState = static_cast<ProjectionState>(
        query.integer(1, numberOf(ProjectionState::unsent), numberOf(ProjectionState::deleted)));
    const bool storedOutgoing = query.integer(2, 0, 1) == numberOf(ProjectionDirection::outgoing);
    kind = storedKind;
    state = storedState;
    outgoing = storedOutgoing;
    return AccountSecurityStatus::ok;
}

// Reads the projection, then the edit behind its revision, then the inbox copies, into a local
// value that is moved to the caller at the end. If one of the reads raises, the caller keeps the
// empty disclosure set on entry.
AccountSecurityStatus Transaction::loadMessageForDisclosure(std::string_view messageId,
                                                            AccountMessageDisclosure& out) {
    out = AccountMessageDisclosure{};
    if (!isNonNilUuidText(messageId)) return AccountSecurityStatus::invalid;

    AccountMessageDisclosure disclosure;
    {
        Query message(connection_, kSelectDisclosedMessage);
        message.bindText(1, messageId);
        message.bindInt(2, numberOf(ProjectionState::deleted));
        if (!message.step()) return AccountSecurityStatus::notFound;
        disclosure.revision = static_cast<std::int32_t>(message.integer(0, 1, kInt32Max));
        disclosure.removed = message.integer(1, 0, 1) == 1;
    }
    // For revision 3 the lookup asks for the edit made against revision 2. At revision 1 there is
    // no earlier revision to look for, and the mutation id keeps its default; it does so too when
    // no such edit is found, which is not an error.
    if (disclosure.revision > 1) {
        // The edit that produced the current revision.
        Query edit(connection_, kSelectEditMutation);
        edit.bindText(1, messageId);
        edit.bindInt(2, disclosure.revision - 1);
        if (edit.step()) disclosure.editMutationId = edit.text(0, kIdMaxBytes);
    }
    {
        Query copies(connection_, kSelectCopies);
        copies.bindText(1, profile_);
        copies.bindText(2, messageId);
        while (copies.step()) disclosure.copies.push_back(readInboxRow(copies));
    }
    // Taken before the move below empties the local value. With 257 copies read the answer is
    // exhausted, yet the caller still receives the revision, the removed flag and those 257
    // copies, so the status has to be checked before the list is treated as complete.
    const bool withinBound = disclosure.copies.size() <= kDisclosureCopiesMax;
    out = std::move(disclosure);
    return withinBound ? AccountSecurityStatus::ok : AccountSecurityStatus::exhausted;
}

// Unlike the reads above, this one checks the conversation id for length alone and not for the
// form of a UUID. A conversation whose stored decision has another code answers notFound, the same
// as one with no decision, and the revision stays 0.
AccountSecurityStatus Transaction::directRelationRevision(std::string_view conversationId, std::int64_t& revision) {
    revision = 0;
    if (conversationId.empty() || conversationId.size() > kIdMaxBytes) return AccountSecurityStatus::invalid;
    Query query(connection_, kSelectRelationRevision);
    query.bindText(1, conversationId);
    if (!query.step()) return AccountSecurityStatus::notFound;
    revision = query.integer(0, 1, kMaxReadsInteger);
    return AccountSecurityStatus::ok;
}

AccountSecurityStatus Transaction::recordAttachmentReuseDecision(std::string_view transferId) {
    // The id is not checked here: the table's own constraints (a transfer that exists) apply.
    Query insert(connection_, "INSERT OR IGNORE INTO runtime_attachment_reuse_decisions(transfer_id) VALUES(?1)");
    // OR IGNORE drops a row that would break a uniqueness rule, and the answer is ok either way,
    // so ok does not tell whether a row was added. SQLite does not apply OR IGNORE to foreign
    // keys; such a violation is still an error.
    insert.bindText(1, transferId);
    insert.run();
    return AccountSecurityStatus::ok;
}

}  // namespace vesk::runtime::account_store
