// findMessageMutation: applies an edit or removal of a message once, however often the account
// road delivers it. A mutation id already stored is compared with the command instead of being
// applied again; a new one goes to the store's mutation applier, nested in this transaction.
#include "core/enum_number.h"
#include "store/account/account_sql.h"
#include "store/account/account_transaction.h"
#include "store/revoked_message_erasure.h"

#include <algorithm>
#include <limits>

namespace vesk::runtime::account_store {
namespace {

constexpr std::string_view kSelectMutation =
    "SELECT conversation_id,message_id,kind,author_direction,expected_revision,replacement_plaintext,disposition "
    "FROM runtime_message_mutations WHERE mutation_id=?1";
constexpr std::string_view kSelectRevoked =
    "SELECT 1 FROM runtime_message_tombstones WHERE message_id=?1 AND visibility=2";

enum StoredMutationColumn : int {
    kStoredConversationId, kStoredMessageId, kStoredKind, kStoredAuthorDirection, kStoredExpectedRevision,
    kStoredReplacement, kStoredDisposition,
};

// The applier's answer as a status: applied, pending, duplicate and superseded all mean the
// mutation is recorded.
AccountSecurityStatus statusOfApply(MessageMutationApplyStatus status) {
    switch (status) {
        case MessageMutationApplyStatus::applied:
        case MessageMutationApplyStatus::pending:
        case MessageMutationApplyStatus::duplicate:
        case MessageMutationApplyStatus::superseded:
            return AccountSecurityStatus::ok;
        case MessageMutationApplyStatus::invalid:
            return AccountSecurityStatus::invalid;
        case MessageMutationApplyStatus::conflict:
            return AccountSecurityStatus::conflict;
        case MessageMutationApplyStatus::staleGeneration:
        case MessageMutationApplyStatus::storageFailure:
            break;
    }
    return AccountSecurityStatus::unavailable;  // also anything unknown
}

// The stored text equals the command's; `erasedCounts` also lets the marker of a revoked message
// stand for whatever text the command repeats.
bool sameReplacement(const Query& row, const MessageMutationCommand& command, bool erasedCounts) {
    const std::span<const std::uint8_t> wanted = command.replacementPlaintext.bytes();
    if (wanted.empty()) return row.columnType(kStoredReplacement) == SQLITE_NULL;
    if (row.columnType(kStoredReplacement) != SQLITE_BLOB) return false;
    const Query::Bytes stored = row.bytes(kStoredReplacement);
    if (stored.data == nullptr) return false;
    const std::span<const std::uint8_t> storedBytes(stored.data, stored.size);
    return std::ranges::equal(storedBytes, wanted) || (erasedCounts && isRevokedMessageMarker(storedBytes));
}

bool sameMutation(const Query& row, const MessageMutationCommand& command, bool erasedCounts) {
    return row.text(kStoredConversationId, kIdMaxBytes) == command.conversationId &&
           row.text(kStoredMessageId, kIdMaxBytes) == command.messageId &&
           row.integer(kStoredKind, 0, 2) == command.kind &&
           row.integer(kStoredAuthorDirection, 0, 1) == command.authorDirection &&
           row.integer(kStoredExpectedRevision, 0, std::numeric_limits<std::int32_t>::max()) ==
               static_cast<std::int64_t>(command.expectedRevision) &&
           sameReplacement(row, command, erasedCounts);
}

}  // namespace

AccountSecurityStatus Transaction::findMessageMutation(const MessageMutationCommand& command) {
    if (applier_ == nullptr || !*applier_) return AccountSecurityStatus::unavailable;
    {
        Query select(connection_, kSelectMutation);
        select.bindText(1, command.mutationId);
        if (select.step()) {
            if (!sameMutation(select, command, false)) {
                // A repeat of an edit whose text a revoke erased is settled, not a conflict.
                Query revoked(connection_, kSelectRevoked);
                revoked.bindText(1, command.messageId);
                const bool settled = sameMutation(select, command, true) && revoked.step();
                return settled ? AccountSecurityStatus::ok : AccountSecurityStatus::conflict;
            }
            // Only a mutation recorded as conflicting with the message (superseded) is looked at again.
            if (select.integer(kStoredDisposition, numberOf(MessageMutationDisposition::pending),
                               numberOf(MessageMutationDisposition::superseded)) !=
                numberOf(MessageMutationDisposition::superseded)) {
                return AccountSecurityStatus::ok;
            }
            // A mutation that lost to a revoke is settled: the message is gone for everyone.
            Query revoked(connection_, kSelectRevoked);
            revoked.bindText(1, command.messageId);
            return revoked.step() ? AccountSecurityStatus::ok : AccountSecurityStatus::conflict;
        }
    }
    return statusOfApply((*applier_)(command).status);
}

}  // namespace vesk::runtime::account_store
