// Two people, each with a real profile on a temporary folder and a facade of their own (no
// service), ready for the account road: the runtime opened through openRuntime, a generation, the
// device identity bound, the account registered and each trusting the other's published keys.
//
// The facade has no enrolment calls of its own here, so the account's registration (the
// enrolment preparation with a runtime-owned recovery key) is made as the runtime's own C-level
// road makes it, through the C entry on the facade's handle. The handle is learnt by a shim in the
// facade's entry table that records it on bindProfile and forwards to the real entry, unchanged.
// Everything else goes through the facade.
#pragma once

#include "kit/runtime/runtime.h"
#include "kit/support/account_relay.h"

#include "platform_test_support.h"
#include "windows/logout_layout.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vesk::kit::testing {

class RoadProfile {
public:
    // userId is the profile name; number the account's security id.
    RoadProfile(QString userId, QString number, const RuntimeEntries& entries = RuntimeEntries{});

    // Opens, binds and registers; a gtest failure when a step fails.
    void open();
    // Trusts the peer's published keys (command 0, the service's binding).
    void trust(const RoadProfile& peer);

    Runtime& runtime() const { return *runtime_; }
    RuntimeGeneration generation() const { return generation_; }
    const QString& userId() const { return userId_; }
    const QString& number() const { return number_; }
    const QString& deviceId() const { return deviceId_; }
    const QString& bundle() const { return bundle_; }
    // The profile's own folder (the one holding its runtime database).
    std::string profileFolder() const { return layout_->profilePath(userId_.toStdString()); }
    RelaySender sender() const { return RelaySender{userId_, deviceId_}; }

    // A text (kind 0), revoke (1) or edit (2) to `peer` in the road's chat, with a fresh id.
    OutboundIntent intentTo(const RoadProfile& peer, std::int32_t kind, const QString& text,
                            const QString& targetMessageId = QString(), std::int32_t expectedRevision = 0);
    // Creates, prepares and dispatches `intent`; answers the dispatched row (none after a failure).
    std::optional<AccountOutboundRow> send(const OutboundIntent& intent, const RoadProfile& peer);
    // Adopts a delivered copy, processes it through the copies pass and confirms its
    // acknowledgement; answers the applied entry.
    std::optional<AccountInboxEntry> receive(const QJsonObject& copy);

private:
    QString userId_;
    QString number_;
    RuntimeEntries entries_;
    windows_platform::testing::PlatformFolder folder_;
    std::unique_ptr<windows_platform::LogoutLayout> layout_;
    std::unique_ptr<Runtime> runtime_;
    RuntimeGeneration generation_;
    QString deviceId_;
    QString bundle_;
    std::int64_t cursor_ = 0;  // the copies pass's seq cursor
    int intents_ = 0;
};

// The steps of the road a profile's row and a peer's copy take, for callers that hold a runtime
// of their own. prepareAndDispatch prepares a created row (the recipient's trust read first) with
// the sender's own and the peer's bundle and dispatches it; receiveCopy adopts a delivered copy,
// processes it through the copies pass from `cursor` (advanced) and confirms its acknowledgement.
// Both answer none (and a gtest failure naming the step) after a failure.
std::optional<AccountOutboundRow> prepareAndDispatch(Runtime& runtime, RuntimeGeneration generation,
                                                     const AccountOutboundRow& row, const QString& ownBundle,
                                                     const QString& peerBundle);
std::optional<AccountInboxEntry> receiveCopy(Runtime& runtime, RuntimeGeneration generation, std::int64_t& cursor,
                                             const QJsonObject& copy);

// The account's registration, as the runtime's own road makes it, on the handle a profile was
// bound on: answers the enrolment's device id and the capability bundle peers seal to; none (and
// a gtest failure naming the step) after a failure.
struct RegisteredKeys {
    QString deviceId;
    QString bundle;
};
std::optional<RegisteredKeys> registerAccountKeys(VeskRuntimeHandle* handle, RuntimeGeneration generation,
                                                  const QString& userId, const QString& number);

// The chat of the road.
inline constexpr char kRoadChatId[] = "c4a70000-0000-4000-8000-000000000001";

}  // namespace vesk::kit::testing
