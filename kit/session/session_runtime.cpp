// The local runtime of the session: openLocalRuntime and closeLocalRuntime. Both are synchronous
// and run on the session thread; neither suspends.
//
// Open, in order: refuse when ending or open; a new work id; OpeningRuntime; the signed-in profile
// must be this session's user; openRuntime under the data folder's secrets root (busy: Idle and
// Busy; any other failure: Failed "create N"); then the preparation (generation, client label,
// the pending logout intent, the account enrolment unless the intent is a replacement, the device
// enrolment record), any failure of which destroys the new runtime and publishes "bootstrap".
// Only after all of that are the runtime, its attachment work and its catalogue cache stored.
//
// Close, in order: a new work id; Closing; the network task, the read-report task, the delivery
// outcomes, the attachment work, the generation, opening and device id, the catalogue cache, the
// runtime; Closed. The attachment work and the cache go before the runtime because both call into it.
#include "kit/session/application_session.h"

#include "kit/attachment/attachment_work.h"
#include "kit/network/net_log.h"

#include "windows/logout_layout.h"

#include <atomic>

namespace vesk::kit {
namespace {

// Counts the runtimes opened in this process, across every session: a LocalRuntime names its
// open by this number, which no later open repeats.
std::uint64_t nextRuntimeOpening() {
    static std::atomic<std::uint64_t> opened{0};
    return opened.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The enrolment states in which the device id may be used: pending, completed, or closed by the
// service's verdict (the network work decides what to do with those).
bool isUsableEnrollment(DeviceEnrollmentStatus status) {
    switch (status) {
    case DeviceEnrollmentStatus::Ready:
    case DeviceEnrollmentStatus::Completed:
    case DeviceEnrollmentStatus::IntentConflict:
    case DeviceEnrollmentStatus::Rejected:
    case DeviceEnrollmentStatus::RejectedPermanently:
        return true;
    default:
        return false;
    }
}

// The account enrolment was prepared before (or cannot be prepared again for this account): the
// runtime's refusal words 7 and 8, which leave the open going.
bool isToleratedPreparationFailure(const RuntimeFailure& failure) {
    return failure.kind == RuntimeFailureKind::UnexpectedStatus && (failure.code == 7 || failure.code == 8);
}

// The runtime's open refusal for a profile whose owner lock is held elsewhere.
constexpr std::int32_t kProfileInUse = 7;

NetworkState failedState(const QString& failure) {
    NetworkState state = networkStateOf(NetworkStateKind::Failed);
    state.failure = failure;
    return state;
}

}  // namespace

ApplicationSession::OpenFailure ApplicationSession::openLocalRuntime(std::uint32_t openTimeoutMs) {
    if (ending_ || runtime_) return OpenFailure::Refused;
    const std::uint64_t openId = ++currentWorkId_;
    applyNetworkState(networkStateOf(NetworkStateKind::OpeningRuntime));

    const std::optional<AuthenticatedProfile> profile = authentication_.currentProfile();
    if (!profile) {
        applyNetworkState(networkStateOf(NetworkStateKind::Unauthorized));
        return OpenFailure::SignedOut;
    }
    if (profile->userId != userId_) {
        applyNetworkState(failedState(QStringLiteral("profile owner mismatch")));
        return OpenFailure::OwnerMismatch;
    }

    OpenRuntimeResult opened = openRuntime(environment_.logoutLayout, QByteArray::fromStdString(environment_.secretsRoot),
                                           userId_.toUtf8(), openTimeoutMs, runtimeEntries_);
    if (!opened.runtime) {
        const RuntimeFailure failure = opened.failure.value_or(RuntimeFailure{});
        if (failure.kind == RuntimeFailureKind::OpenRefused && failure.code == kProfileInUse) {
            applyNetworkState(networkStateOf(NetworkStateKind::Idle));
            return OpenFailure::Busy;
        }
        // The person sees only that the local data did not open; the why goes to the log.
        netLog(QStringLiteral("local runtime not opened kind=%1 code=%2 detail=%3 reason=%4")
                   .arg(static_cast<int>(failure.kind))
                   .arg(failure.code)
                   .arg(failure.detail)
                   .arg(opened.refusalReason));
        applyNetworkState(failedState(QStringLiteral("create %1").arg(failure.code)));
        return OpenFailure::Failed;
    }

    std::uint64_t generationValue = 0;
    std::optional<QString> deviceId;
    if (!opened.runtime->openGeneration(generationValue)) {
        deviceId = prepareRuntime(*opened.runtime, RuntimeGeneration{generationValue}, *profile);
    }
    if (!deviceId || openId != currentWorkId_) {
        opened.runtime.reset();
        if (openId != currentWorkId_) return OpenFailure::Refused;
        applyNetworkState(failedState(QStringLiteral("bootstrap")));
        return OpenFailure::Failed;
    }

    runtime_ = std::move(opened.runtime);
    generation_ = RuntimeGeneration{generationValue};
    inboxFetchResume_ = {};
    opening_ = nextRuntimeOpening();
    deviceId_ = *deviceId;
    const LocalRuntime local{runtime_.get(), generation_, deviceId_, opening_};
    attachmentWork_ = std::make_unique<AttachmentWork>(
        runtime_.get(), generation_, deviceId_, &attachmentContext_,
        [this, local]() { return attachmentWorkAllowed() && isCurrent(local); }, [this]() { requestDelivery(); });
    catalogCache_ = std::make_unique<CatalogCache>(environment_.logoutLayout->profilePath(userId_.toStdString()), userId_);
    connect(runtime_.get(), &Runtime::runtimeEvent, this, &ApplicationSession::runtimeEvent);
    connect(runtime_.get(), &Runtime::runtimeEvent, this,
            [this](const RuntimeEvent& event) { wakeOnRuntimeEvent(event); });

    NetworkState open = networkStateOf(NetworkStateKind::RuntimeOpen);
    open.detail = deviceId_;
    applyNetworkState(open);
    return OpenFailure::None;
}

std::optional<QString> ApplicationSession::prepareRuntime(Runtime& runtime, RuntimeGeneration generation,
                                                          const AuthenticatedProfile& profile) {
    DeviceIdentityState identity = DeviceIdentityState::Existed;
    if (runtime.bindProfile(clientLabel_, generation, identity)) return std::nullopt;

    const windows_platform::PendingIntent intent = environment_.logoutLayout->pendingIntentFor(userId_.toStdString());
    if (intent.status == windows_platform::PendingIntentStatus::failure) return std::nullopt;
    const bool replaced = intent.status == windows_platform::PendingIntentStatus::found &&
                          intent.state == windows_platform::LogoutIntentState::replaced;
    if (!replaced) {
        const std::optional<RuntimeFailure> prepared =
            runtime.prepareAccountEnrollment(profile.userId, profile.userNumber, generation);
        if (prepared && !isToleratedPreparationFailure(*prepared)) return std::nullopt;
    }

    const RuntimeResult<DeviceEnrollmentRecord> enrollment = runtime.loadDeviceEnrollment(generation);
    if (!enrollment.value || enrollment.value->deviceId.isEmpty() || !isUsableEnrollment(enrollment.value->status)) {
        return std::nullopt;
    }
    return enrollment.value->deviceId;
}

void ApplicationSession::closeLocalRuntime() {
    if (state_.kind == NetworkStateKind::Closed && !runtime_) return;
    ++currentWorkId_;
    applyNetworkState(networkStateOf(NetworkStateKind::Closing));
    networkTask_ = Task<>();
    readReportTask_ = Task<>();
    readReportsRunning_ = false;
    deliveryOutcomes_.clear();
    attachmentWork_.reset();
    generation_ = RuntimeGeneration{};
    opening_ = 0;
    deviceId_.clear();
    catalogCache_.reset();
    runtime_.reset();
    applyNetworkState(networkStateOf(NetworkStateKind::Closed));
}

}  // namespace vesk::kit
