// The session's side of its network work: starting and restarting it, the registration checks,
// and the queue behind the session's producers. The work itself: network_work.cpp.
#include "kit/session/application_session.h"
#include "kit/session/network_work.h"

namespace vesk::kit {

bool ApplicationSession::startNetworkWork() {
    if (!runtime_ || deviceId_.isEmpty() || ending_) return false;
    beginNetworkWork();
    return true;
}

void ApplicationSession::beginNetworkWork() {
    networkTask_ = Task<>();  // ends the running work and everything it waits on
    ++currentWorkId_;
    NetworkState enrolling;
    enrolling.kind = NetworkStateKind::Enrolling;
    applyNetworkState(enrolling);
    networkTask_ = NetworkWork::run(this, currentWorkId_);
    networkTask_.start();
}

bool ApplicationSession::networkTaskEnded() const { return networkTask_.valid() && networkTask_.finished(); }

bool ApplicationSession::resumeAfterRegistrationKey() {
    if (state_.kind != NetworkStateKind::Failed) return false;
    if (!networkTaskEnded()) return false;
    if (registrationUnconfirmed()) return false;
    if (!runtime_ || deviceId_.isEmpty() || ending_) return false;
    beginNetworkWork();
    return true;
}

bool ApplicationSession::registrationUnconfirmed() {
    if (!runtime_ || ending_ || state_.kind != NetworkStateKind::Failed) return false;
    if (!networkTaskEnded()) return false;
    return enrollmentRejected();
}

bool ApplicationSession::enrollmentRejected() {
    const RuntimeResult<DeviceEnrollmentRecord> record = runtime_->loadDeviceEnrollment(generation_);
    return record.value && (record.value->status == DeviceEnrollmentStatus::Rejected ||
                            record.value->status == DeviceEnrollmentStatus::RejectedPermanently);
}

void ApplicationSession::queueNetworkWorkItem(NetworkWorkItemKind kind) {
    if (!networkWork_) return;
    NetworkWorkItem item;
    item.kind = kind;
    networkWork_->push(item);
}

}  // namespace vesk::kit
