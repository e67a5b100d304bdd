/*
 * Drives real runtimes through a message's whole path: a profile is opened and registered, trusts
 * its peer, sends an intent as an outbox row, and takes in the copy delivered to it. Every profile
 * needs open() first, because it fills the device id and bundle the other calls use, and then
 * trust() towards a peer before sending to it. The free functions hold the send and receive steps,
 * and RoadProfile supplies them with its own runtime, generation, bundles and cursor. The handle
 * needed for registration passes from the bind shim to open() through one variable shared by all
 * profiles.
 */
#include "kit/support/account_road.h"

#include "kit/json/json_document.h"
#include "kit/runtime/account_status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace vesk::kit::testing {
namespace {

// The handle the last bindProfile went to (the session thread is the only caller).
VeskRuntimeHandle* boundHandle = nullptr;

// The handle is stored before the call is forwarded, so it is recorded whatever the real entry
// answers.
std::uint32_t recordBoundHandle(VeskRuntimeHandle* handle, const VeskRuntimeBindProfileRequestV2* request,
                                VeskRuntimeBindProfileResultV1* result) {
    boundHandle = handle;
    return vesk_runtime_handle_bind_profile_v2(handle, request, result);
}

QByteArray utf8(const QString& text) { return text.toUtf8(); }

}  // namespace

// Members are built in declaration order, so folder_ exists when layout_ opens a path inside it.
// In the reverse order at destruction, runtime_ goes before the layout it was opened with, and the
// folder goes last.
RoadProfile::RoadProfile(QString userId, QString number, const RuntimeEntries& entries)
    : userId_(std::move(userId)),
      number_(std::move(number)),
      entries_(entries),
      layout_(windows_platform::LogoutLayout::open(folder_.path("runtime"))) {
    // Only this profile's copy of the table changes. The shim takes the place of any bindProfileV2
    // the caller passed; the other entries stay as given.
    entries_.bindProfileV2 = &recordBoundHandle;
}

// A failed ASSERT returns from open() alone and the test body carries on, with runtime_ still null
// if the layout or the runtime did not open. Check for a fatal failure before using runtime().
void RoadProfile::open() {
    ASSERT_TRUE(layout_) << "logout layout";
    OpenRuntimeResult opened = openRuntime(layout_.get(), QByteArray::fromStdString(folder_.path("runtime-secrets-v1")),
                                           utf8(userId_), 0, entries_);
    ASSERT_TRUE(opened.runtime) << "open";
    runtime_ = std::move(opened.runtime);
    std::uint64_t generation = 0;
    ASSERT_FALSE(runtime_->openGeneration(generation)) << "generation";
    generation_ = RuntimeGeneration{generation};
    DeviceIdentityState identity{};
    // Cleared first so that the check after the bind proves this bind went through the shim, and
    // not that an earlier profile left its handle behind.
    boundHandle = nullptr;
    ASSERT_FALSE(runtime_->bindProfile(QStringLiteral("Halvo Windows"), generation_, identity)) << "bind";
    ASSERT_NE(boundHandle, nullptr);

    const std::optional<RegisteredKeys> keys = registerAccountKeys(boundHandle, generation_, userId_, number_);
    ASSERT_TRUE(keys);
    deviceId_ = keys->deviceId;
    bundle_ = keys->bundle;
}

std::optional<RegisteredKeys> registerAccountKeys(VeskRuntimeHandle* handle, RuntimeGeneration generation,
                                                  const QString& userId, const QString& number) {
    // The request holds bare pointers into these two arrays, so they must stay alive and unchanged
    // until the C call returns.
    const QByteArray user = utf8(userId);
    const QByteArray security = utf8(number);
    VeskRuntimeAccountCeremonyRequestV2 request{};
    request.size = sizeof request;
    request.version = 2;
    request.generation = generation.value;
    request.enrollmentText = VeskRuntimeText{user.constData(), static_cast<std::uint64_t>(user.size())};
    request.userId = request.enrollmentText;
    request.securityAccountId = VeskRuntimeText{security.constData(), static_cast<std::uint64_t>(security.size())};
    request.bootstrapMode = VESK_RUNTIME_BOOTSTRAP_REGISTRATION;
    request.escrowKdfVersion = 2;
    auto result = std::make_unique<VeskRuntimeAccountCeremonyResultV2>();
    std::memset(result.get(), 0, sizeof *result);
    // Size and version are set after the clear, which would otherwise wipe them.
    result->size = sizeof *result;
    result->version = 2;
    EXPECT_EQ(vesk_runtime_handle_account_enrollment_prepare_v2(handle, &request, result.get()), 0u);
    EXPECT_EQ(result->status, static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_OK));
    EXPECT_EQ(result->outcome, static_cast<std::uint32_t>(VESK_RUNTIME_ENROLLMENT_READY));
    // EXPECT only records a failure, and ASSERT cannot be used in a function that returns a value.
    // The conditions are therefore tested again to stop before the body is read.
    if (result->status != static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_OK) ||
        result->outcome != static_cast<std::uint32_t>(VESK_RUNTIME_ENROLLMENT_READY)) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> body =
        parseJsonObject(QByteArray(result->enrollmentBody, static_cast<qsizetype>(result->enrollmentTextLength)));
    EXPECT_TRUE(body) << "enrolment body";
    if (!body) return std::nullopt;
    // A missing escrow object or bundle member turns into an empty string along this chain, which
    // the check below rejects.
    RegisteredKeys keys{QString::fromUtf8(result->enrollmentId),
                        body->value(QLatin1String("escrow")).toObject().value(QLatin1String("capabilityBundle")).toString()};
    EXPECT_FALSE(keys.bundle.isEmpty());
    if (keys.bundle.isEmpty()) return std::nullopt;
    return keys;
}

// Trust runs one way, so both profiles must call this for messages in both directions. The peer
// must be open already, as its bundle is empty until then.
void RoadProfile::trust(const RoadProfile& peer) {
    const RuntimeResult<AccountTrustAnswer> trusted =
        runtime_->commandAccountTrust(peer.userId_, peer.number_, peer.bundle_, 1, 0, 0, generation_);
    ASSERT_TRUE(trusted.value) << "trust command";
    ASSERT_EQ(trusted.value->status, numberOf(AccountStatus::Done));
    EXPECT_NE(trusted.value->trustRevision, 0u);
}

OutboundIntent RoadProfile::intentTo(const RoadProfile& peer, std::int32_t kind, const QString& text,
                                     const QString& targetMessageId, std::int32_t expectedRevision) {
    OutboundIntent intent;
    // A user id starting with "a" gives ac000000-0000-4000-8000-000000000001 for its first intent.
    // The count is kept per profile and the first character is what tells profiles apart, so two
    // people in one test need user ids that start differently.
    intent.clientMessageId =
        QStringLiteral("%1c000000-0000-4000-8000-%2").arg(userId_.left(1)).arg(++intents_, 12, 10, QLatin1Char('0'));
    intent.chatId = QString::fromLatin1(kRoadChatId);
    intent.senderUserId = userId_;
    intent.senderNumber = number_;
    intent.senderDeviceId = deviceId_;
    intent.recipientNumber = peer.number_;
    intent.text = text;
    intent.relationRevision = 1;
    intent.kind = kind;
    intent.targetMessageId = targetMessageId;
    intent.expectedRevision = expectedRevision;
    return intent;
}

// Only the creation happens here. The created row carries the preparation details, including the
// recipient's user id, that the next steps read.
std::optional<AccountOutboundRow> RoadProfile::send(const OutboundIntent& intent, const RoadProfile& peer) {
    const RuntimeResult<AccountOutboundAnswer> created =
        runtime_->runAccountOutbound(AccountOutboundRequest::create(intent), generation_);
    EXPECT_TRUE(created.value && created.value->row)
        << "create " << numberOf(created.failure.kind) << "/" << created.failure.code;
    if (!created.value || !created.value->row) return std::nullopt;
    return prepareAndDispatch(*runtime_, generation_, *created.value->row, bundle_, peer.bundle_);
}

// cursor_ is passed by reference, so each receive continues where the last successful pass ended.
std::optional<AccountInboxEntry> RoadProfile::receive(const QJsonObject& copy) {
    return receiveCopy(*runtime_, generation_, cursor_, copy);
}

std::optional<AccountOutboundRow> prepareAndDispatch(Runtime& runtime, RuntimeGeneration generation,
                                                     const AccountOutboundRow& row, const QString& ownBundle,
                                                     const QString& peerBundle) {
    EXPECT_TRUE(row.preparation);
    if (!row.preparation) return std::nullopt;

    // The account sync reads the recipient's trust and prepares with the peer's bundle.
    const RuntimeResult<AccountTrustAnswer> trust =
        runtime.readAccountTrust(row.preparation->recipientUserId, row.preparation->recipientNumber, generation);
    EXPECT_TRUE(trust.value && trust.value->status == numberOf(AccountStatus::Done)) << "trust read";
    if (!trust.value) return std::nullopt;
    // The trust revision just read goes into the request, so a change of trust made before this
    // call is taken into account.
    const RuntimeResult<AccountOutboundAnswer> prepared = runtime.runAccountOutbound(
        AccountOutboundRequest::prepare(row, ownBundle, peerBundle, true, true, trust.value->trustRevision), generation);
    EXPECT_TRUE(prepared.value && prepared.value->row)
        << "prepare " << numberOf(prepared.failure.kind) << "/" << prepared.failure.code << " status "
        << (prepared.value ? prepared.value->status : 0u);
    if (!prepared.value || !prepared.value->row) return std::nullopt;
    EXPECT_EQ(prepared.value->row->state, static_cast<std::int32_t>(AccountOutboundState::Prepared));

    // The row is addressed by its outbox id alone, and the caller gets the row as the dispatch
    // answers it, not the prepared one.
    const RuntimeResult<AccountOutboundAnswer> dispatched =
        runtime.runAccountOutbound(AccountOutboundRequest::dispatch(row.outboxId), generation);
    EXPECT_TRUE(dispatched.value && dispatched.value->row) << "dispatch";
    if (!dispatched.value || !dispatched.value->row) return std::nullopt;
    return dispatched.value->row;
}

std::optional<AccountInboxEntry> receiveCopy(Runtime& runtime, RuntimeGeneration generation, std::int64_t& cursor,
                                             const QJsonObject& copy) {
    const std::optional<AccountEnvelope> envelope = parseAccountEnvelope(copy);
    EXPECT_TRUE(envelope) << "parse";
    if (!envelope) return std::nullopt;
    // Validity is judged for this runtime's own user, so pass the copy that this user owns.
    EXPECT_TRUE(isValidAccountEnvelope(*envelope, QString::fromUtf8(runtime.localUserId())));
    const RuntimeResult<AccountAdoptOutcome> adopted = runtime.adoptAccountEnvelope(*envelope, false, generation);
    EXPECT_TRUE(adopted.value) << "adopt";
    if (!adopted.value) return std::nullopt;
    EXPECT_EQ(adopted.value->status, numberOf(AccountStatus::Done));
    EXPECT_EQ(adopted.value->entryState, AccountInboxState::Admitted);

    const RuntimeResult<AccountCopiesPass> pass =
        runtime.processDeferredAccountCopies(cursor, 32, std::numeric_limits<std::int64_t>::max(), generation);
    EXPECT_TRUE(pass.value) << "copies pass " << numberOf(pass.failure.kind) << "/" << pass.failure.code;
    if (!pass.value) return std::nullopt;
    EXPECT_EQ(pass.value->status, numberOf(AccountStatus::Done));
    EXPECT_TRUE(pass.value->drained);
    // Exactly one entry must be ready, so deliver and receive copies one at a time; a second one
    // waiting would fail here.
    EXPECT_EQ(pass.value->toAcknowledge.size(), 1) << "unsettled " << pass.value->unsettled;
    if (pass.value->toAcknowledge.size() != 1) return std::nullopt;
    // Moved only after the checks above, so a pass that fails them leaves the caller's cursor
    // where it was.
    cursor = pass.value->cursor;
    const AccountInboxEntry entry = pass.value->toAcknowledge.front();
    EXPECT_EQ(entry.envelopeId, envelope->accountEnvelopeId);

    const RuntimeResult<AccountInboxAnswer> confirmed = runtime.confirmAccountAck(entry, generation);
    EXPECT_TRUE(confirmed.value && confirmed.value->status == numberOf(AccountStatus::Done)) << "confirm";
    return entry;
}

}  // namespace vesk::kit::testing
