// The account facade over a real store: each operation reaches its runtime and answers what the
// runtime answered, message events follow the rule table, and without an account-security store
// every operation answers its store-absent form.
#include "account_runtime/mobile_account_runtime_facade.h"

#include "outbound_runtime_support.h"
#include "runtime/account/outbound_test_records.h"
#include "runtime/support/recording_event_sink.h"
#include "security_runtime_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using SecurityStatus = AccountSecurityStatus;

// Holds what a facade needs and lets tests look inside it. The configuration passes plain pointers
// to `events` and `ids`, so after `build` the struct must stay where it is. `holder` is declared
// last and so is destroyed first, before the sink, the ids and this reference to the cache.
struct FacadeParts {
    RecordingEventSink events;
    outbound_runtime::FakeIds ids;
    std::shared_ptr<AccountKeyCache> keyCache = std::make_shared<AccountKeyCache>();
    std::unique_ptr<AccountFacadeHolder> holder;

    // A null `store` is allowed and gives the facade whose operations answer their store-absent
    // form. The returned reference points into `holder`, so a second `build` replaces the holder
    // and leaves the earlier reference dangling.
    MobileAccountRuntimeFacade& build(AccountSecurityStorePort* store, SecureKeyStoragePort& secureKeys,
                                      RuntimeLifecycle& lifecycle) {
        AccountRuntimeConfiguration configuration;
        configuration.lifecycle = &lifecycle;
        configuration.secureKeys = &secureKeys;
        configuration.events = &events;
        configuration.outboxIds = &ids;
        configuration.profile = std::string(kProfile);
        configuration.accountSecurityStore = store;
        // The cache is shared rather than handed over, so a test can read `derivations()` while
        // the facade uses the same object.
        configuration.keyCache = keyCache;
        holder = std::make_unique<AccountFacadeHolder>(std::move(configuration), nullptr, nullptr, lifecycle);
        return holder->facade();
    }
};

// Checks one announced event in full: the label carries the direction, `firstId` the chat and
// `secondId` the message. The checks are EXPECTs, so one wrong event reports each field that
// differs.
void expectMessageEvent(const RuntimeEventRecord& event, const char* label, const std::string& chatId,
                        const std::string& messageId, RuntimeGeneration generation) {
    EXPECT_EQ(event.kind, RuntimeEventKind::message);
    EXPECT_EQ(event.generation, generation);
    EXPECT_EQ(event.label, label);
    EXPECT_EQ(event.firstId, chatId);
    EXPECT_EQ(event.secondId, messageId);
}

// A runtime test fixture whose operations also go through a facade over its store.
template <class Fixture>
class OverFacade : public Fixture {
protected:
    // The base must run first because it makes the store that the facade borrows. A fatal failure
    // there only ends the base's own SetUp, so it is tested here; going on with a null store would
    // quietly build the store-absent facade instead.
    void SetUp() override {
        Fixture::SetUp();
        if (this->HasFatalFailure()) return;
        facade_ = &parts_.build(this->store_.get(), this->secureKeys_, this->lifecycle_);
    }
    // A member of the derived class, so it is destroyed before the base members (store, keys,
    // lifecycle) that its facade points to.
    FacadeParts parts_;
    // Points into `parts_.holder`; null until SetUp has got through.
    MobileAccountRuntimeFacade* facade_ = nullptr;
};

using FacadeInboundTest = OverFacade<security_runtime::SecurityRuntimeTest>;
using FacadeOutboundTest = OverFacade<outbound_runtime::OutboundRuntimeTest>;

// One copy comes from the peer and one from this account itself, so the same `process` call has to
// announce "incoming" for the first and "outgoing" for the second.
TEST_F(FacadeInboundTest, ProcessingAnnouncesTheAppliedCopyByItsDirection) {
    trustSender();
    const AccountInboundEnvelopeV2 received = receivedText(1);
    const AccountInboundEnvelopeV2 own = ownText(2);
    for (const AccountInboundEnvelopeV2* copy : {&received, &own}) {
        // The arguments after the copy are the runtime generation, the limit (500) and whether
        // delivery is closed, in the order the fixture's own `adopt` passes them.
        const AccountSecurityResult adopted = facade_->adopt(*copy, generation_, 500, false);
        ASSERT_EQ(adopted.status, SecurityStatus::ok) << adopted.reason;
    }
    EXPECT_TRUE(parts_.events.events().empty()) << "adoption announces nothing";

    const AccountSecurityResult processed = facade_->process(received.accountEnvelopeId, generation_);
    ASSERT_EQ(processed.status, SecurityStatus::ok) << processed.reason;
    EXPECT_TRUE(processed.applied);
    EXPECT_EQ(stored(received.accountEnvelopeId).state, AccountInboxState::applied);
    // An ASSERT, because the event list below can only be read by position if both copies were
    // applied.
    ASSERT_TRUE(facade_->process(own.accountEnvelopeId, generation_).applied);
    // Processing a settled entry again applies nothing and announces nothing.
    EXPECT_FALSE(facade_->process(received.accountEnvelopeId, generation_).applied);

    // Three process calls but two events, in the order of the calls that applied something.
    const std::vector<RuntimeEventRecord> events = parts_.events.events();
    ASSERT_EQ(events.size(), 2u);
    expectMessageEvent(events[0], "incoming", received.chatId, received.messageId, generation_);
    expectMessageEvent(events[1], "outgoing", own.chatId, own.messageId, generation_);

    // Being applied does not settle the acknowledgement: the entry stays pending until it is
    // confirmed by envelope id, message id and sequence number together.
    const AccountSecurityResult confirmed =
        facade_->confirmAck(received.accountEnvelopeId, received.messageId, received.seq, generation_);
    EXPECT_EQ(confirmed.status, SecurityStatus::ok) << confirmed.reason;
    std::vector<AccountInboundRecord> open;
    EXPECT_EQ(facade_->pendingInbox(true, 10, generation_, open, 0), SecurityStatus::ok);
    ASSERT_EQ(open.size(), 1u) << "only the own copy still owes its acknowledgement";
    EXPECT_EQ(open[0].envelope.accountEnvelopeId, own.accountEnvelopeId);
    // A number ahead of the open generation is refused as stale too, so callers must pass exactly
    // the generation that is open.
    EXPECT_EQ(facade_->process(received.accountEnvelopeId, generation_ + 1).reason, "stale_generation");
}

// The facade keeps one key cache for the generation: a second envelope reuses the pairs the first
// derived, and the generation's end drops them.
TEST_F(FacadeInboundTest, ProcessingDerivesTheKeysOncePerGeneration) {
    trustSender();
    const AccountInboundEnvelopeV2 first = receivedText(1);
    const AccountInboundEnvelopeV2 second = receivedText(2);
    for (const AccountInboundEnvelopeV2* copy : {&first, &second}) {
        ASSERT_EQ(facade_->adopt(*copy, generation_, 500, false).status, SecurityStatus::ok);
    }
    ASSERT_TRUE(facade_->process(first.accountEnvelopeId, generation_).applied);
    // The count after the first envelope is the baseline for the rest of the test. How many
    // derivations one envelope costs is left open; the check for at least one keeps the later
    // comparisons from passing as 0 == 0.
    const std::uint64_t derived = parts_.keyCache->derivations();
    EXPECT_GE(derived, 1u);
    ASSERT_TRUE(facade_->process(second.accountEnvelopeId, generation_).applied);
    EXPECT_EQ(parts_.keyCache->derivations(), derived);

    ASSERT_EQ(lifecycle_.stopGeneration(generation_).code, RuntimeCommandCode::done);
    // From here on `next` must be passed explicitly: the fixture's `generation_` still names the
    // stopped generation, so its helpers that use that member no longer fit.
    const RuntimeGeneration next = lifecycle_.openGeneration().generation;
    const AccountInboundEnvelopeV2 third = receivedText(3);
    ASSERT_EQ(facade_->adopt(third, next, 500, false).status, SecurityStatus::ok);
    ASSERT_TRUE(facade_->process(third.accountEnvelopeId, next).applied);
    // The counter keeps adding up across generations. If the first envelope cost 2 derivations,
    // the second leaves the count at 2 and the third brings it to 4.
    EXPECT_EQ(parts_.keyCache->derivations(), 2 * derived) << "a new generation derives afresh";
}

// prepare takes its own pairs from the same cache.
TEST_F(FacadeOutboundTest, PreparingDerivesTheKeysOncePerGeneration) {
    // Each create takes an outbox id and then a message id from `ids`, and one id from
    // `clientIds`. Two creates therefore need four and two entries, queued in that order.
    parts_.ids.ids = {outbound::numberedUuid('6', 1), outbound::numberedUuid('7', 1), outbound::numberedUuid('6', 2),
                      outbound::numberedUuid('7', 2)};
    parts_.ids.clientIds = {outbound::numberedUuid('8', 1), outbound::numberedUuid('8', 2)};
    std::vector<std::uint64_t> derivations;
    for (int text = 1; text <= 2; ++text) {
        AccountOutboundIntent intent = outbound::textIntent();
        // Each round has a submission id of its own, so the second create is a new submission and
        // not a repeat of the first.
        intent.submissionId = outbound::numberedUuid('1', text);
        const AccountOutboundResult made = facade_->create(intent, generation_);
        ASSERT_EQ(made.status, SecurityStatus::ok) << made.reason;
        // The capabilities name the revision that create has just returned for this record, so
        // they have to be built after create, inside the loop.
        const AccountOutboundResult prepared = facade_->prepare(
            made.record->outboxId, capabilities(static_cast<std::uint64_t>(made.record->revision)), generation_);
        ASSERT_EQ(prepared.status, SecurityStatus::ok) << prepared.reason;
        derivations.push_back(parts_.keyCache->derivations());
    }
    // The first entry must be at least 1, or the equality below would also hold for a cache that
    // is never used.
    EXPECT_GE(derivations[0], 1u);
    EXPECT_EQ(derivations[1], derivations[0]);
}

// Takes one text through create, prepare, dispatch and complete in that order; each step uses the
// outbox id, record or attempt that an earlier one returned.
TEST_F(FacadeOutboundTest, CreateIsSilentAndTheChangedMessageIsAnnouncedAsOutgoing) {
    // The second id becomes the message id, which is why the last event can be compared with
    // `kTargetMessageId` below.
    parts_.ids.ids = {outbound::numberedUuid('6', 1), outbound::kTargetMessageId};
    parts_.ids.clientIds = {outbound::numberedUuid('8', 1)};
    const AccountOutboundResult made = facade_->create(outbound::textIntent(), generation_);
    ASSERT_EQ(made.status, SecurityStatus::ok) << made.reason;
    ASSERT_TRUE(made.record.has_value());
    EXPECT_TRUE(parts_.events.events().empty()) << "create announces nothing";

    const AccountOutboundResult prepared =
        facade_->prepare(made.record->outboxId, capabilities(static_cast<std::uint64_t>(made.record->revision)),
                         generation_);
    ASSERT_EQ(prepared.status, SecurityStatus::ok) << prepared.reason;
    const AccountOutboundResult dispatched = facade_->dispatch(made.record->outboxId, generation_);
    ASSERT_EQ(dispatched.status, SecurityStatus::ok) << dispatched.reason;
    ASSERT_TRUE(dispatched.attempt.has_value());
    // The acceptance is made on a local copy of the dispatched record, and only the acceptance
    // goes to `complete`. The stored record changes through the facade alone, which the check of
    // the stored state relies on.
    AccountOutboundRecord accepted = *dispatched.record;
    outbound::accept(accepted);
    const AccountOutboundResult completed = facade_->complete(*dispatched.attempt, *accepted.acceptance, generation_);
    ASSERT_EQ(completed.status, SecurityStatus::ok) << completed.reason;
    EXPECT_EQ(completed.record->state, AccountOutboxState::accepted);
    EXPECT_EQ(stored(made.record->outboxId).state, AccountOutboxState::accepted);

    const std::vector<RuntimeEventRecord> events = parts_.events.events();
    // The number of events follows from the results: 2 if both prepare and complete changed the
    // projection, 1 if only complete did. Dispatch has no term here, so an event from it would
    // fail the test.
    const std::size_t expected = (prepared.projectionChanged ? 1u : 0u) + (completed.projectionChanged ? 1u : 0u);
    ASSERT_EQ(events.size(), expected);
    // Completion must have changed the projection; this makes the last event the one for
    // completion and keeps `back()` off an empty list.
    ASSERT_TRUE(completed.projectionChanged);
    expectMessageEvent(events.back(), "outgoing", made.record->intent.chatId, outbound::kTargetMessageId,
                       generation_);

    // Starts with three records so that an empty result proves the call cleared the caller's
    // vector and did not just append nothing.
    std::vector<AccountOutboundRecord> pending(3);
    EXPECT_EQ(facade_->pendingOutbound(10, "", generation_, pending), SecurityStatus::ok);
    EXPECT_TRUE(pending.empty());
}

// Needs no database. `parts_` comes last so that the facade is destroyed before the key storage
// and lifecycle it points to.
class FacadeWithoutStoreTest : public ::testing::Test {
protected:
    MemorySecureKeyStorage secureKeys_;
    RuntimeLifecycle lifecycle_;
    FacadeParts parts_;
};

TEST_F(FacadeWithoutStoreTest, EveryOperationAnswersItsStoreAbsentForm) {
    // The generation is really open, so the refusals below come from the missing store and not
    // from a stale generation.
    const RuntimeGeneration generation = lifecycle_.openGeneration().generation;
    MobileAccountRuntimeFacade& facade = parts_.build(nullptr, secureKeys_, lifecycle_);
    const AccountInboundEnvelopeV2 copy = parties::textCopy(1);
    const std::string id = copy.accountEnvelopeId;

    // The ids come from a well-formed copy, while the trust command is left at its defaults: the
    // answer has to be the same whatever the input.
    const std::vector<AccountSecurityResult> securityResults = {
        facade.adopt(copy, generation, 500, false),
        facade.process(id, generation),
        facade.confirmAck(id, copy.messageId, 1, generation),
        facade.confirmReject(id, copy.messageId, 1, generation),
        facade.readTrust(copy.senderUserId, copy.senderSecurityAccountId, generation),
        facade.trust(AccountTrustCommand{}, generation),
    };
    // Besides status and reason, the optional parts must stay empty, so a caller that looks only
    // at `record` or `trust` finds nothing to use.
    for (const AccountSecurityResult& result : securityResults) {
        EXPECT_EQ(result.status, SecurityStatus::unavailable);
        EXPECT_EQ(result.reason, "account_security_unavailable");
        EXPECT_FALSE(result.record.has_value());
        EXPECT_FALSE(result.trust.has_value());
        EXPECT_FALSE(result.applied);
    }
    const std::vector<AccountOutboundResult> outboundResults = {
        facade.create(outbound::textIntent(), generation),
        facade.prepare(id, AccountOutboundCapabilities{}, generation),
        facade.dispatch(id, generation),
        facade.complete(AccountOutboundAttempt{}, AccountOutboundAcceptance{}, generation),
        facade.fail(AccountOutboundAttempt{}, 0, generation),
        facade.queueAttachment("photo", generation),
    };
    for (const AccountOutboundResult& result : outboundResults) {
        EXPECT_EQ(result.status, SecurityStatus::unavailable);
        EXPECT_EQ(result.reason, "account_security_unavailable");
        EXPECT_FALSE(result.record.has_value());
        EXPECT_FALSE(result.attempt.has_value());
        EXPECT_FALSE(result.projectionChanged);
    }

    // The output vectors start with two entries each, so the emptiness checks show that a refused
    // call still clears its output.
    std::vector<AccountInboundRecord> inbox(2);
    EXPECT_EQ(facade.pendingInbox(false, 10, generation, inbox, 0), SecurityStatus::unavailable);
    EXPECT_TRUE(inbox.empty());
    std::vector<AccountOutboundRecord> outbox(2);
    EXPECT_EQ(facade.pendingOutbound(10, "", generation, outbox), SecurityStatus::unavailable);
    EXPECT_TRUE(outbox.empty());
    std::vector<AccountAttachmentRoute> routes(2);
    EXPECT_EQ(facade.pendingAttachments(10, "", generation, routes), SecurityStatus::unavailable);
    EXPECT_TRUE(routes.empty());
    EXPECT_EQ(facade.bindAttachment(AccountAttachmentRoute{}, generation), SecurityStatus::unavailable);
    // 42 is a marker: the refused call must overwrite it with 0. It is set again before the second
    // call because the first has already zeroed it.
    std::int64_t frontier = 42;
    EXPECT_EQ(facade.historyFrontier(generation, frontier), SecurityStatus::unavailable);
    EXPECT_EQ(frontier, 0);
    frontier = 42;
    EXPECT_EQ(facade.advanceHistoryFrontier(9, generation, frontier), SecurityStatus::unavailable);
    EXPECT_EQ(frontier, 0);

    const AccountReportDisclosureResult disclosed = facade.discloseForReport(copy.messageId, generation);
    EXPECT_EQ(disclosed.status, SecurityStatus::unavailable);
    EXPECT_EQ(disclosed.reason, "account_security_unavailable");
    EXPECT_TRUE(disclosed.entries.empty());
    const AccountKeyCeremonyResult recovered =
        facade.recover(AccountBootstrap{}, AccountRecoveryInput{}, "{}", generation);
    EXPECT_EQ(recovered.status, SecurityStatus::unavailable);
    // The ceremony results differ here: recovery answers with an empty reason, where the security,
    // outbound and disclosure results name "account_security_unavailable".
    EXPECT_EQ(recovered.reason, "");
    EXPECT_TRUE(recovered.capabilityBundle.empty());
    const std::vector<std::uint8_t> challenge(32, 7);
    const AccountRecoveryProofResult proof =
        facade.signRecoveryProof(AccountBootstrap{}, 1, copy.senderDeviceId, challenge, generation);
    EXPECT_EQ(proof.status, SecurityStatus::unavailable);
    EXPECT_TRUE(proof.signature.empty());
    EXPECT_EQ(facade.validateRecovery(AccountBootstrap{}, 1, generation), SecurityStatus::unavailable);

    // Checked last so that it covers the whole run of refused calls: none of them may announce an
    // event.
    EXPECT_TRUE(parts_.events.events().empty());
}

}  // namespace
}  // namespace vesk::runtime::testing
