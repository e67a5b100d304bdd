/*
 * Walks two accounts through the C interface, from opening their files to reading history back.
 * CRoad::open has to come first, because sends rely on the generation, device id, capability
 * bundle and trust revision it leaves in the profiles. A send runs create, prepare and dispatch;
 * the dispatched record then goes to the loopback service, Bob receives his copy, Alice completes
 * her record, and she receives her own copy last. Requests hold views, not texts, so the strings
 * behind them are kept in members or in locals that outlast the call.
 */
#include "account_c_road.h"

#include "runtime/handle/account_structs.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace vesk::runtime::testing {
namespace {

// A new result for each outbound call: make_unique zeroes it, so nothing from an earlier answer
// can be mistaken for this one. Size and version describe the struct to the entry, and the v2
// outbound entries are handed this version 3 result too.
std::unique_ptr<RoadOutboundResult> outboundResult() {
    auto result = std::make_unique<RoadOutboundResult>();
    result->size = sizeof(RoadOutboundResult);
    result->version = 3;
    return result;
}

// "<what> <number>" for a check's text.
std::string answered(const std::string& what, std::uint64_t number) { return what + " " + std::to_string(number); }

}  // namespace

// idPrefix becomes the first digit of the ids intentTo makes; CRoad passes 'a' and 'b', which
// keeps them hex-shaped and the two profiles' ids apart. The handle stays null until open().
CProfile::CProfile(std::string profile, std::string userId, std::string securityId, char idPrefix, RoadCheck check)
    : host_(std::move(profile)), userId_(std::move(userId)), securityId_(std::move(securityId)), idPrefix_(idPrefix),
      check_(std::move(check)) {}

// The profile's name leads the report, so the same step failing for Alice and for Bob can be told
// apart.
bool CProfile::expect(bool holds, const std::string& what) const {
    if (!holds) check_(host_.profile + ": " + what);
    return holds;
}

// host_ outlives the handle, so open() returns to the same files. Device id, bundle, trust
// revision and the submission counter stay in the members, and registerAccount() is not run again;
// only the handle and the generation are replaced.
bool CProfile::reopen() {
    vesk_runtime_handle_close(&handle_);
    return open();
}

// The order is fixed by what each step yields: the handle is needed to open a generation, and the
// bind request has to name that generation.
bool CProfile::open() {
    const RuntimeTestHost::Opened opened = host_.open(&handle_);
    if (!expect(opened.result.status == VESK_RUNTIME_OPEN_OPENED, answered("open status", opened.result.status))) {
        return false;
    }
    VeskRuntimeOpenGenerationResultV1 generation{sizeof generation, 1, 0, 0, 0, 0, 0};
    if (!expect(vesk_runtime_handle_open_generation_v1(handle_, &generation) == VESK_RUNTIME_RETURN_RAN &&
                    generation.status == VESK_RUNTIME_OPEN_GENERATION_OPENED,
                answered("open generation status", generation.status))) {
        return false;
    }
    // Each request this class builds carries this number, so it has to be refreshed on every open,
    // before the bind request is filled.
    generation_ = generation.generation;
    auto bind = requestOf<VeskRuntimeBindProfileRequestV2>(2);
    bind.generation = generation_;
    bind.userId = viewOf(userId_);
    bind.clientKind = VESK_RUNTIME_CLIENT_WINDOWS;
    VeskRuntimeBindProfileResultV1 bound{sizeof bound, 1, 0, 0, 0, 0, 0};
    return expect(vesk_runtime_handle_bind_profile_v2(handle_, &bind, &bound) == VESK_RUNTIME_RETURN_RAN &&
                      bound.status == VESK_RUNTIME_BIND_BOUND,
                  answered("bind status", bound.status));
}

// Needs an open, bound handle. On success it leaves deviceId_ and bundle_ set; without them
// intentTo and sealAndDispatch would send empty views.
bool CProfile::registerAccount() {
    auto request = requestOf<VeskRuntimeAccountCeremonyRequestV2>(2);
    request.generation = generation_;
    request.enrollmentText = viewOf(host_.profile);
    request.userId = viewOf(userId_);
    request.securityAccountId = viewOf(securityId_);
    request.bootstrapMode = VESK_RUNTIME_BOOTSTRAP_REGISTRATION;
    request.escrowKdfVersion = 2;
    CallerStruct<VeskRuntimeAccountCeremonyResultV2> result(2);
    if (!expect(vesk_runtime_handle_account_enrollment_prepare_v2(handle_, &request, result.get()) ==
                        VESK_RUNTIME_RETURN_RAN &&
                    result->status == VESK_RUNTIME_ACCOUNT_OK && result->outcome == VESK_RUNTIME_ENROLLMENT_READY,
                answered("enrolment preparation status", result->status) +
                    answered(" outcome", result->outcome))) {
        return false;
    }
    // The enrolment id serves as the device id from here on; the check on the body below proves
    // that both name the same device.
    deviceId_ = result->enrollmentId;
    const nlohmann::json body =
        nlohmann::json::parse(std::string(result->enrollmentBody, result->enrollmentTextLength), nullptr, false);
    // is_object() has to be tested first: a text that failed to parse is no object, and value()
    // throws on anything else.
    if (!expect(body.is_object() && body.value("deviceId", "") == deviceId_, "the enrolment body names the device")) {
        return false;
    }
    // Used twice later: sealAndDispatch passes it as the sender's own capability, and the peer's
    // observe() reads it from this object directly.
    bundle_ = body["escrow"].value("capabilityBundle", "");
    return expect(!bundle_.empty(), "the enrolment body publishes a capability bundle");
}

// Reads the peer's bundle_, so the peer must have registered already. That is why CRoad::open
// registers both profiles before either observes the other.
bool CProfile::observe(const CProfile& peer) {
    auto request = requestOf<VeskRuntimeAccountTrustRequestV2>(2);
    request.generation = generation_;
    request.kind = VESK_RUNTIME_TRUST_OBSERVE;
    request.userId = viewOf(peer.userId_);
    request.securityAccountId = viewOf(peer.securityId_);
    request.capabilityBundle = viewOf(peer.bundle_);
    CallerStruct<VeskRuntimeAccountTrustResultV2> result(2);
    if (!expect(vesk_runtime_handle_account_trust_command_v2(handle_, &request, result.get()) ==
                        VESK_RUNTIME_RETURN_RAN &&
                    result->status == VESK_RUNTIME_ACCOUNT_OK && result->hasSnapshot == 1u,
                answered("trust observe status", result->status))) {
        return false;
    }
    // A different key count is reported but does not end the step, so the revision below is stored
    // all the same.
    expect(result->keyCount == 1u, answered("trusted keys", result->keyCount));
    // sealAndDispatch hands this back at prepare. There is one slot per profile, so observing a
    // second peer would replace the first one's revision.
    peerTrustRevision_ = result->revision;
    return true;
}

// Fills what text and mutation creation have in common. The request views strings of this profile
// and of the peer, so both objects must stay alive and unchanged while it is in use.
VeskRuntimeAccountOutboundRequestV2 CProfile::intentTo(const CProfile& peer, const std::string& text) {
    char id[40];
    // With prefix 'a' the first id is a0000000-0000-4000-8000-000000000001. Texts and mutations
    // share the counter, and reopen() does not reset it, so a profile's ids do not repeat against
    // the same store.
    std::snprintf(id, sizeof id, "%c0000000-0000-4000-8000-%012d", idPrefix_, ++submissions_);
    // A deque leaves its existing elements in place when one is added at the end, so views handed
    // out earlier stay valid. A vector could move its strings as it grows and leave those views
    // dangling.
    submissionIds_.emplace_back(id);
    auto request = requestOf<VeskRuntimeAccountOutboundRequestV2>(2);
    request.generation = generation_;
    request.relationRevision = 1;
    request.clientIntentId = viewOf(submissionIds_.back());
    request.chatId = viewOf(kRoadChatId);
    request.senderUserId = viewOf(userId_);
    request.senderSecurityAccountId = viewOf(securityId_);
    request.intentReferenceId = viewOf(deviceId_);
    request.recipientUserId = viewOf(peer.userId_);
    request.recipientSecurityAccountId = viewOf(peer.securityId_);
    // Copied, so the request does not depend on how long the caller's string lives.
    texts_.push_back(text);
    request.text = viewOf(texts_.back());
    return request;
}

// Second half of a send, shared by texts and mutations: one request, naming the record by its
// outbox id, goes to prepare and then to dispatch.
std::unique_ptr<RoadOutboundResult> CProfile::sealAndDispatch(const RoadOutboundResult& created,
                                                              const CProfile& peer) {
    // A local copy, because the request views the id through both calls.
    const std::string outboxId = created.outboxId;
    auto request = requestOf<VeskRuntimeAccountOutboundRequestV2>(2);
    request.generation = generation_;
    request.outboxId = viewOf(outboxId);
    // Slots 1 and 2 both take the sender's own bundle and slot 3 the peer's; swapping them would
    // present the wrong account's keys.
    request.capabilityText1 = viewOf(bundle_);
    request.capabilityText2 = viewOf(bundle_);
    request.capabilityText3 = viewOf(peer.bundle_);
    // Value 1 is the trust revision stored by observe(), value 2 the revision that create answered
    // for this record.
    request.capabilityValue1 = peerTrustRevision_;
    request.capabilityValue2 = created.revision;
    request.capabilityFlag1 = request.capabilityFlag2 = request.capabilityFlag3 = 1;
    auto prepared = outboundResult();
    expect(vesk_runtime_handle_account_outbound_prepare_v2(handle_, &request, prepared.get()) ==
               VESK_RUNTIME_RETURN_RAN,
           "prepare ran");
    // A failed check is only reported, and dispatch is still called, so one broken prepare can
    // give several reports.
    expect(prepared->status == VESK_RUNTIME_ACCOUNT_OK && prepared->state == 3u,
           answered("prepare status", prepared->status) + answered(" state", prepared->state));
    auto dispatched = outboundResult();
    expect(vesk_runtime_handle_account_outbound_dispatch_v2(handle_, &request, dispatched.get()) ==
               VESK_RUNTIME_RETURN_RAN,
           "dispatch ran");
    // The attempt has to be 1, so this helper suits records that have not been dispatched before.
    expect(dispatched->status == VESK_RUNTIME_ACCOUNT_OK && dispatched->hasSubmission == 1u &&
               dispatched->attempt == 1u,
           answered("dispatch status", dispatched->status) + answered(" attempt", dispatched->attempt));
    // Returned whatever the checks said. If it has no submission, the loopback service's accept()
    // answers with no delivery.
    return dispatched;
}

std::unique_ptr<RoadOutboundResult> CProfile::sendText(const CProfile& peer, const std::string& text) {
    const VeskRuntimeAccountOutboundRequestV2 request = intentTo(peer, text);
    auto created = outboundResult();
    expect(vesk_runtime_handle_account_outbound_create_v2(handle_, &request, created.get()) == VESK_RUNTIME_RETURN_RAN,
           "create ran");
    expect(created->status == VESK_RUNTIME_ACCOUNT_OK, answered("create status", created->status));
    expect(created->kind == static_cast<std::uint32_t>(VESK_RUNTIME_OUTBOUND_TEXT), answered("created kind", created->kind));
    // Built from pointer and length, so a text with a zero byte inside is compared whole.
    expect(std::string(created->text, created->textLength) == text, "the created record holds the text");
    return sealAndDispatch(*created, peer);
}

std::unique_ptr<RoadOutboundResult> CProfile::sendMutation(const CProfile& peer, std::uint32_t kind,
                                                           const std::string& target, std::uint64_t expectedRevision,
                                                           const std::string& text) {
    VeskRuntimeAccountMutationRequestV3 request{};
    request.size = sizeof request;
    request.version = 3;
    request.mutationKind = kind;
    // The mutation wraps an ordinary intent and so gets a client id of its own; the message it
    // changes is named separately by targetMessageId.
    request.base = intentTo(peer, text);
    request.targetMessageId = viewOf(target);
    request.expectedRevision = expectedRevision;
    auto created = outboundResult();
    expect(vesk_runtime_handle_account_mutation_create_v3(handle_, &request, created.get()) == VESK_RUNTIME_RETURN_RAN,
           "mutation create ran");
    expect(created->status == VESK_RUNTIME_ACCOUNT_OK, answered("mutation create status", created->status));
    // Mutation kinds and outbound kinds are separate constants, hence the mapping. Any kind other
    // than edit is expected to come back as a revoke.
    const std::uint32_t createdKind = kind == VESK_RUNTIME_ACCOUNT_MUTATION_EDIT
                                          ? static_cast<std::uint32_t>(VESK_RUNTIME_OUTBOUND_EDIT)
                                          : static_cast<std::uint32_t>(VESK_RUNTIME_OUTBOUND_REVOKE);
    expect(created->kind == createdKind, answered("created kind", created->kind));
    return sealAndDispatch(*created, peer);
}

// Copies the attempt number and its generation from the dispatched record, so that the answer is
// tied to that attempt. The outbox id and the submission are views into texts, which the caller
// must keep until its call returns.
VeskRuntimeAccountOutboundRequestV2 CProfile::attemptRequest(const RoadOutboundResult& dispatched,
                                                             const AttemptTexts& texts) const {
    auto request = requestOf<VeskRuntimeAccountOutboundRequestV2>(2);
    request.generation = generation_;
    request.outboxId = viewOf(texts.outboxId);
    request.attempt = dispatched.attempt;
    request.attemptGeneration = dispatched.attemptGeneration;
    request.submission = viewOf(texts.submission);
    return request;
}

std::unique_ptr<RoadOutboundResult> CProfile::complete(const RoadOutboundResult& dispatched,
                                                       const DeliveredAcceptance& acceptance) {
    // Held in a local for the whole function, since base views its strings until the entry has
    // returned.
    const AttemptTexts texts(dispatched);
    auto base = attemptRequest(dispatched, texts);
    base.acceptedMessageId = viewOf(acceptance.messageId);
    base.acceptedClientMessageId = viewOf(acceptance.clientMessageId);
    base.acceptedChatId = viewOf(acceptance.chatId);
    base.senderAccountEnvelopeId = viewOf(acceptance.senderAccountEnvelopeId);
    base.recipientAccountEnvelopeId = viewOf(acceptance.recipientAccountEnvelopeId);
    base.acceptedCreatedAt = viewOf(acceptance.createdAt);
    base.acceptedStatus = viewOf(acceptance.status);
    auto completed = outboundResult();
    // The record's own kind chooses the entry, not the acceptance, which carries no kind.
    const bool mutation = dispatched.kind == VESK_RUNTIME_OUTBOUND_EDIT || dispatched.kind == VESK_RUNTIME_OUTBOUND_REVOKE;
    std::uint32_t code = 0;
    if (mutation) {
        VeskRuntimeAccountMutationRequestV3 request{};
        request.size = sizeof request;
        request.version = 3;
        request.base = base;
        // Only the mutation request has room for a revision. An edit sent with expected revision 0
        // is accepted with 1, while a revoke carries 0; for a text the acceptance's revision is
        // not passed on.
        request.acceptedRevision = acceptance.revision;
        code = vesk_runtime_handle_account_mutation_complete_v3(handle_, &request, completed.get());
    } else {
        code = vesk_runtime_handle_account_outbound_complete_v2(handle_, &base, completed.get());
    }
    // Only the return code is checked here. The status is left to the caller, as deliverToBob
    // does, so a refused completion can be examined as well.
    expect(code == VESK_RUNTIME_RETURN_RAN, "complete ran");
    return completed;
}

std::unique_ptr<RoadOutboundResult> CProfile::fail(const RoadOutboundResult& dispatched, std::uint32_t failure,
                                                   std::uint32_t version) {
    const AttemptTexts texts(dispatched);
    auto request = attemptRequest(dispatched, texts);
    request.failure = failure;
    auto failed = outboundResult();
    // Both fail entries take the same request and result types, so one pointer can hold either.
    // Any version other than 3 goes to the version 2 entry.
    const auto entry =
        version == 3 ? vesk_runtime_handle_account_outbound_fail_v3 : vesk_runtime_handle_account_outbound_fail_v2;
    expect(entry(handle_, &request, failed.get()) == VESK_RUNTIME_RETURN_RAN, "fail ran");
    return failed;
}

// Names no outbox id, only the generation. The status is returned unjudged, because both a found
// record and an empty listing are valid answers.
std::uint32_t CProfile::pendingStatus() const {
    auto request = requestOf<VeskRuntimeAccountOutboundRequestV2>(2);
    request.generation = generation_;
    auto listed = outboundResult();
    expect(vesk_runtime_handle_account_outbound_pending_v2(handle_, &request, listed.get()) == VESK_RUNTIME_RETURN_RAN,
           "pending listing ran");
    return listed->status;
}

// Takes one copy through adopt, process and confirm, then asks whether anything is still
// unconfirmed. The order matters: process names the envelope that adopt stored, and confirm
// acknowledges what was processed.
std::unique_ptr<VeskRuntimeAccountInboxResultV2> CProfile::receive(const DeliveredCopy& copy) {
    const VeskRuntimeAccountInboundRequestV2 adopt = copy.request(generation_);
    auto result = std::make_unique<VeskRuntimeAccountInboxResultV2>();
    // Adopt takes a different request type from the other three entries, hence the generic
    // parameters. The shared result is cleared and stamped again before each call, so a status
    // cannot carry over from the previous one.
    const auto call = [&](auto entry, const auto& request, const char* what) {
        *result = VeskRuntimeAccountInboxResultV2{};
        result->size = sizeof *result;
        result->version = 2;
        expect(entry(handle_, &request, result.get()) == VESK_RUNTIME_RETURN_RAN, std::string(what) + " ran");
    };
    call(vesk_runtime_handle_account_adopt_v2, adopt, "adopt");
    expect(result->status == VESK_RUNTIME_ACCOUNT_OK &&
               result->inboxState == static_cast<std::uint32_t>(VESK_RUNTIME_INBOX_ADMITTED),
           answered("adopt status", result->status) + answered(" state", result->inboxState));

    auto inbox = requestOf<VeskRuntimeAccountInboxRequestV2>(2);
    inbox.generation = generation_;
    inbox.accountEnvelopeId = viewOf(copy.accountEnvelopeId);
    call(vesk_runtime_handle_account_process_v2, inbox, "process");
    // Copied out now, because the confirm and pending calls below overwrite the shared result and
    // the caller wants the processing answer. Its status is not checked here; CRoad does that.
    auto processed = std::make_unique<VeskRuntimeAccountInboxResultV2>(*result);

    // Confirming adds the message id and the copy's delivery sequence to the envelope id already
    // in the request.
    inbox.messageId = viewOf(copy.messageId);
    inbox.sequence = copy.seq;
    call(vesk_runtime_handle_account_confirm_ack_v2, inbox, "confirm");
    expect(result->status == VESK_RUNTIME_ACCOUNT_OK, answered("confirm status", result->status));
    // Nothing is left awaiting its confirmation.
    inbox = requestOf<VeskRuntimeAccountInboxRequestV2>(2);
    // The request was started afresh, so the envelope id, message id and sequence of the confirm
    // call do not go along with this question.
    inbox.generation = generation_;
    inbox.awaitingConfirmation = 1;
    call(vesk_runtime_handle_account_pending_v2, inbox, "pending");
    expect(result->status == VESK_RUNTIME_ACCOUNT_NOT_FOUND, answered("awaiting confirmation status", result->status));
    return processed;
}

std::vector<std::pair<std::string, std::string>> CProfile::history() const {
    std::vector<VeskRuntimeHistoryItemV1> items(50);
    std::string text;
    std::uint64_t needed = 0;
    VeskRuntimeReadHistoryPageResultV1 result{};
    // The first pass offers no text buffer and learns the size through needed; if that is 120, the
    // second pass offers 120 bytes. A first call that does not answer "too small" ends the loop at
    // once, and a second "too small" is reported by the status check after it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto request = requestOf<VeskRuntimeReadHistoryPageRequestV1>(1);
        request.generation = generation_;
        request.conversationId = viewOf(kRoadChatId);
        request.limit = static_cast<std::uint32_t>(items.size());
        request.items = items.data();
        request.itemCapacity = items.size();
        // An empty std::string still has a non-null data pointer, so null is passed explicitly to
        // go with the zero capacity.
        request.textBuffer = text.empty() ? nullptr : text.data();
        request.textCapacity = text.size();
        request.textNeeded = &needed;
        result = VeskRuntimeReadHistoryPageResultV1{};
        result.size = sizeof result;
        result.version = 1;
        expect(vesk_runtime_handle_read_history_page_v1(handle_, &request, &result) == VESK_RUNTIME_RETURN_RAN,
               "history page ran");
        if (result.status != VESK_RUNTIME_HISTORY_BUFFER_TOO_SMALL) break;
        text.assign(needed, '\0');
    }
    std::vector<std::pair<std::string, std::string>> page;
    // A failed read also gives an empty page, so only the report sets it apart from a chat without
    // messages.
    if (!expect(result.status == VESK_RUNTIME_HISTORY_WRITTEN, answered("history page status", result.status))) {
        return page;
    }
    // Spans are offsets into the shared text buffer: offset 4 with length 3 takes characters 4 to
    // 6. An offset past the end would make substr throw.
    const auto of = [&](VeskRuntimeTextSpan span) { return text.substr(span.offset, span.length); };
    for (std::uint64_t index = 0; index < result.itemCount; ++index) {
        page.emplace_back(of(items[index].messageId), of(items[index].body));
    }
    return page;
}

CProfile::ChatSummary CProfile::chatSummary() const {
    // The request takes the address of this view, so it has to be a named local that lasts through
    // the call.
    const VeskRuntimeText id = viewOf(kRoadChatId);
    VeskRuntimeChatSummaryV2 record{};
    // One call with a fixed buffer instead of the sizing pass history() makes; needed is supplied
    // to the entry but not read afterwards.
    std::string text(4096, '\0');
    std::uint64_t needed = 0;
    auto request = requestOf<VeskRuntimeReadChatSummariesRequestV2>(2);
    request.generation = generation_;
    request.conversationIds = &id;
    request.conversationCount = 1;
    request.summaries = &record;
    request.summaryCapacity = 1;
    request.textBuffer = text.data();
    request.textCapacity = text.size();
    request.textNeeded = &needed;
    VeskRuntimeReadChatSummariesResultV2 result{sizeof result, 2, 0, 0, 0, 0, 0};
    expect(vesk_runtime_handle_read_chat_summaries_v2(handle_, &request, &result) == VESK_RUNTIME_RETURN_RAN,
           "chat summaries ran");
    expect(result.status == static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_SUMMARIES_WRITTEN),
           answered("chat summaries status", result.status));
    // The item and the revoked time have statuses of their own, so a written result alone does not
    // show that both parts were read.
    expect(record.summary.itemStatus == static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_PART_READ),
           answered("summary item status", record.summary.itemStatus));
    expect(record.revokedStatus == static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_PART_READ),
           answered("summary revoked status", record.revokedStatus));
    const auto of = [&](VeskRuntimeTextSpan span) { return text.substr(span.offset, span.length); };
    // The record starts zeroed, so a span left unset has length 0 and becomes an empty string.
    return ChatSummary{of(record.summary.item.messageId), of(record.summary.item.createdAt), of(record.revokedAt)};
}

// Members are built in declaration order, alice and bob before check_, so both are given the
// parameter and not the member, which does not exist yet.
CRoad::CRoad(const RoadCheck& check)
    : alice("profile-alice", "a1100000-0000-4000-8000-00000000000a", "1001", 'a', check),
      bob("profile-bob", "b2200000-0000-4000-8000-00000000000b", "2002", 'b', check),
      check_(check) {}

// Stops at the first failure: if Alice cannot open or register, Bob is not tried, and if she
// cannot observe him, he does not observe her.
bool CRoad::open() {
    for (CProfile* profile : {&alice, &bob}) {
        if (!profile->open() || !profile->registerAccount()) return false;
    }
    return alice.observe(bob) && bob.observe(alice);
}

// When the service takes no record there is no sender copy to receive, and deliverToBob has
// already reported it.
void CRoad::deliver(const RoadOutboundResult& dispatched, const std::string& messageId) {
    const std::optional<CDelivery> delivery = deliverToBob(dispatched, messageId);
    if (delivery) receiveOwnCopy(delivery->senderCopy);
}

// Bob receives his copy before Alice completes, so his inbox does not depend on her completion.
// For an edit or a revoke, messageId is the id of the changed message, because accept() takes it
// from the submission.
std::optional<CDelivery> CRoad::deliverToBob(const RoadOutboundResult& dispatched, const std::string& messageId) {
    std::optional<CDelivery> delivery = service_.accept(dispatched);
    if (!delivery) {
        check_("the service accepts the dispatched record");
        return std::nullopt;
    }
    const auto bobs = bob.receive(delivery->recipientCopy);
    // chatId is wrapped in a std::string because kRoadChatId is a char array, and comparing two
    // arrays would compare addresses. Role 2 is what the service gives the recipient's copy.
    if (bobs->status != VESK_RUNTIME_ACCOUNT_OK ||
        bobs->inboxState != static_cast<std::uint32_t>(VESK_RUNTIME_INBOX_APPLIED) || bobs->messageId != messageId ||
        std::string(bobs->chatId) != kRoadChatId || bobs->copyRole != 2u) {
        check_(answered("Bob's copy of " + messageId + ": status", bobs->status) +
               answered(" state", bobs->inboxState) + " message " + bobs->messageId + answered(" role", bobs->copyRole));
    }
    // Runs even if Bob's copy was reported, so one delivery can report a failure on each side.
    const auto completed = alice.complete(dispatched, delivery->acceptance);
    if (completed->status != VESK_RUNTIME_ACCOUNT_OK || completed->state != 5u || completed->hasAcceptance != 1u ||
        completed->acceptedMessageId != messageId) {
        check_(answered("Alice's completion of " + messageId + ": status", completed->status) +
               answered(" state (5: accepted)", completed->state) + " message " + completed->acceptedMessageId);
    }
    // Handed back even after a failed check; no value means only that the service did not take the
    // record.
    return delivery;
}

// Separate from deliverToBob so that a test can do other work before Alice's own copy arrives. The
// service marks that copy with role 1, where Bob's has 2.
void CRoad::receiveOwnCopy(const DeliveredCopy& copy) {
    const auto own = alice.receive(copy);
    if (own->status != VESK_RUNTIME_ACCOUNT_OK ||
        own->inboxState != static_cast<std::uint32_t>(VESK_RUNTIME_INBOX_APPLIED) || own->copyRole != 1u) {
        check_(answered("Alice's own copy: status", own->status) + answered(" state", own->inboxState) +
               answered(" role", own->copyRole));
    }
}

}  // namespace vesk::runtime::testing
