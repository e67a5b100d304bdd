// The application session over a real data folder: the real sign-in store holding the sample
// profile of kUserA, a loaded Authentication, the real logout layout and runtime secrets, and no
// service (the endpoints name a closed port; nothing here sends). Sessions are made per test, so a
// test can hold two of the same profile, and SessionProbe reads and sets the members a test needs
// that no public operation reaches (the catalogue environment, the C entries the runtime opens
// with, the device session's binding the network work would set, the network work's sync retry).
#pragma once

#include "kit/auth/authentication.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/network_client.h"
#include "kit/session/application_session.h"
#include "kit/session/network_work.h"
#include "kit/support/sign_in_store_folder.h"

#include <QList>
#include <QObject>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace vesk::kit::testing {

class SessionProbe {
public:
    explicit SessionProbe(ApplicationSession& session) : session_(session) {}

    CatalogEnvironment catalogEnvironment() const { return session_.catalogEnvironment(); }
    void setEntries(const RuntimeEntries& entries) const { session_.runtimeEntries_ = entries; }
    void bindDeviceSession() const { session_.deviceSessionBound_ = true; }
    void setNetworkAvailable(std::optional<bool> available) const { session_.networkAvailable_ = available; }
    Runtime* runtime() const { return session_.runtime_.get(); }
    RuntimeGeneration generation() const { return session_.generation_; }
    const QString& deviceId() const { return session_.deviceId_; }
    AttachmentWork* attachmentWork() const { return session_.attachmentWork_.get(); }
    const CatalogCache* catalogCache() const { return session_.catalogCache_.get(); }
    bool readReportsRunning() const { return session_.readReportsRunning_; }
    const QHash<QString, std::int32_t>& deliveryOutcomes() const { return session_.deliveryOutcomes_; }
    // The network work's sync retry: whether its timer runs, and the interval its next arming takes (the first
    // interval doubled once for every arming since the last reset); none without a network work.
    struct SyncRetryState {
        bool armed = false;
        std::int64_t nextMs = 0;
    };
    std::optional<SyncRetryState> syncRetry() const {
        const ApplicationSession::NetworkWork* work = session_.networkWork_;
        if (!work) return std::nullopt;
        return SyncRetryState{work->syncRetryTimer_.isActive(), work->syncRetry_.next()};
    }
    // Whether the running network work's sync retry timer is armed; false without a running work.
    bool syncRetryArmed() const { const auto retry = syncRetry(); return retry && retry->armed; }
    // The serve loop of `work` on `socket` (Ready), as the connect loop runs it for `attempt` with the person
    // present: an account sync at once, then one for each item that asks, the sync retry timer's among them.
    static Task<void> serve(ApplicationSession::NetworkWork& work, WebSocket& socket, std::uint64_t attempt) {
        return work.serveConnection(socket, attempt, true);
    }
    // The account sync's counters, as syncs begun and completed would leave them.
    void setSyncCounters(std::uint64_t begun, std::uint64_t completed) const {
        session_.syncCounter_ = begun;
        session_.lastCompletedSync_ = completed;
    }

private:
    ApplicationSession& session_;
};

// Every stateChanged of one session, with the state kind the listener read when it arrived.
class StateRecorder {
public:
    explicit StateRecorder(ApplicationSession& session);
    const QList<NetworkStateKind>& seen() const { return seen_; }

private:
    QList<NetworkStateKind> seen_;
    QMetaObject::Connection connection_;
};

inline constexpr char kClientLabel[] = "Halvo Windows";

// A state of `kind` with empty details.
inline NetworkState stateOf(NetworkStateKind kind) {
    NetworkState state;
    state.kind = kind;
    return state;
}

class SessionFixture : public ::testing::Test {
protected:
    SessionFixture();

    // A session of `userId` (the signed-in kUserA unless told) whose runtime opens with `entries`.
    std::unique_ptr<ApplicationSession> makeSession(const char* userId = kUserA,
                                                    const RuntimeEntries& entries = RuntimeEntries{});
    // A session opened at once; a gtest failure when the open does not succeed.
    std::unique_ptr<ApplicationSession> openSession(const RuntimeEntries& entries = RuntimeEntries{});

    // Stores the sample profile again and reloads the authentication (after dropProfile).
    void signIn();
    // Stores `profile` and reloads the authentication.
    void signIn(const StoredProfile& profile);
    // Sessions made afterwards reach the service at `endpoints` through `client` (the
    // authentication keeps the fixture's own).
    void useService(ApiEndpoints* endpoints, NetworkClient* client) {
        environment_.endpoints = endpoints;
        environment_.networkClient = client;
    }
    Authentication& authentication() { return *authentication_; }
    const AuthenticationEnvironment& environment() const { return environment_; }
    windows_platform::LogoutLayout& layout() const { return folder_.layout(); }
    // The stored sign-in record's plaintext, or nothing.
    std::optional<QByteArray> storedRecord() const { return folder_.stored(); }

private:
    SignInStoreFolder folder_;
    NetworkClient network_;
    ApiEndpoints endpoints_;
    AuthenticationEnvironment environment_;
    std::unique_ptr<Authentication> authentication_;
};

}  // namespace vesk::kit::testing
