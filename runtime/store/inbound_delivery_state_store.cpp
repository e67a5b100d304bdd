// The delivery states of an envelope after its outcome: the acknowledgement the server has taken
// is cleared, and a received envelope that yields no message is closed or failed for good.
//
// Each runs one guarded statement in autocommit (compare-and-set on id, generation and expected
// state) and, when it changed nothing, reloads the envelope under the same lock to tell why. All
// are refused inside an explicit transaction.
#include "core/enum_number.h"
#include "schema/sqlite_statement.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <limits>
#include <mutex>

namespace vesk::runtime {
namespace {

using Transition = InboundDeliveryTransition;

constexpr std::uint64_t kMaxDeliveryGeneration = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The acknowledgement stays owed while the envelope's one-time prekey consumption is recorded:
// the server must not forget the envelope before the prekey's successor is in place.
constexpr char kClearAckSql[] =
    "UPDATE inbound_envelopes SET delivery_ack_pending=0"
    " WHERE envelope_id=?1 AND generation=?2 AND state=?3 AND delivery_ack_pending=1"
    " AND NOT EXISTS(SELECT 1 FROM local_one_time_prekey_consumptions WHERE envelope_id=?1);";

constexpr char kEndReceivedSql[] =
    "UPDATE inbound_envelopes SET state=?3, delivery_ack_pending=0, last_error_code=?4"
    " WHERE envelope_id=?1 AND generation=?2 AND state=?5 AND delivery_ack_pending=0;";

// The stored envelope when the guarded statement changed nothing: found (with it), or the answer.
struct Reload {
    std::optional<InboundEnvelopeRecord> envelope;
    Transition answer = Transition::failed;
};

Reload reloadEnvelope(SqliteRuntimeStore& store, std::string_view envelopeId, std::uint64_t generation) {
    InboundEnvelopeLoadResult loaded = store.loadInboundEnvelope(envelopeId);
    if (loaded.status == RecordLoadStatus::none) {
        return Reload{std::nullopt, Transition::notFound};
    }
    if (loaded.status != RecordLoadStatus::found || !loaded.envelope.has_value()) {
        return Reload{std::nullopt, Transition::failed};
    }
    if (static_cast<std::uint64_t>(loaded.envelope->generation) != generation) {
        return Reload{std::nullopt, Transition::otherGeneration};
    }
    return Reload{std::move(loaded.envelope), Transition::otherState};
}

}  // namespace

InboundDeliveryTransition SqliteRuntimeStore::clearDeliveryAckPending(std::string_view envelopeId,
                                                                      std::uint64_t generation) {
    if (envelopeId.empty() || generation > kMaxDeliveryGeneration) {
        return Transition::failed;
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    if (state.transactionOpen.load()) {
        return Transition::failed;
    }
    {
        sqlite::Statement update(state.connection, kClearAckSql);
        update.bindText(1, envelopeId);
        update.bindInt64(2, static_cast<std::int64_t>(generation));
        update.bindInt32(3, numberOf(InboundEnvelopeState::processed));
        if (update.step() != SQLITE_DONE) {
            return Transition::failed;
        }
        if (sqlite::changedExactlyOneRow(state.connection)) {
            return Transition::applied;
        }
    }
    const Reload reload = reloadEnvelope(*this, envelopeId, generation);
    if (!reload.envelope.has_value()) {
        return reload.answer;
    }
    const InboundEnvelopeRecord& envelope = *reload.envelope;
    return envelope.state == InboundEnvelopeState::processed && !envelope.deliveryAckPending
               ? Transition::alreadyApplied
               : Transition::otherState;
}

namespace {

// Moves a received envelope to `target` with `code`.
InboundDeliveryTransition endReceivedEnvelope(SqliteRuntimeStore& store, StoreState& state,
                                              std::string_view envelopeId, std::uint64_t generation,
                                              std::string_view code, InboundEnvelopeState target) {
    if (envelopeId.empty() || code.empty() || generation > kMaxDeliveryGeneration) {
        return Transition::failed;
    }
    std::lock_guard lock(state.storeLock);
    if (state.transactionOpen.load()) {
        return Transition::failed;
    }
    {
        sqlite::Statement update(state.connection, kEndReceivedSql);
        update.bindText(1, envelopeId);
        update.bindInt64(2, static_cast<std::int64_t>(generation));
        update.bindInt32(3, numberOf(target));
        update.bindText(4, code);
        update.bindInt32(5, numberOf(InboundEnvelopeState::received));
        if (update.step() != SQLITE_DONE) {
            return Transition::failed;
        }
        if (sqlite::changedExactlyOneRow(state.connection)) {
            return Transition::applied;
        }
    }
    const Reload reload = reloadEnvelope(store, envelopeId, generation);
    if (!reload.envelope.has_value()) {
        return reload.answer;
    }
    const InboundEnvelopeRecord& envelope = *reload.envelope;
    return envelope.state == target && envelope.lastErrorCode == code && !envelope.deliveryAckPending
               ? Transition::alreadyApplied
               : Transition::otherState;
}

}  // namespace

InboundDeliveryTransition SqliteRuntimeStore::closeInboundEnvelope(std::string_view envelopeId,
                                                                   std::uint64_t generation, std::string_view code) {
    return endReceivedEnvelope(*this, *state_, envelopeId, generation, code, InboundEnvelopeState::closed);
}

InboundDeliveryTransition SqliteRuntimeStore::failInboundEnvelopeTerminal(std::string_view envelopeId,
                                                                          std::uint64_t generation,
                                                                          std::string_view code) {
    return endReceivedEnvelope(*this, *state_, envelopeId, generation, code, InboundEnvelopeState::failed);
}

}  // namespace vesk::runtime
