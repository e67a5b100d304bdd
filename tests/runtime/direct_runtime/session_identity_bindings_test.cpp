// Session identity bindings over a real store: bound once, checked against the device's trust
// before each use, and blocked for good once that trust no longer holds.
#include "direct_services_fixture.h"

#include <gtest/gtest.h>
#include "core/enum_number.h"
#include "runtime/support/test_parties.h"

#include <functional>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using Trust = RemoteIdentityTrustState;
using BindingStatus = SessionIdentityStatus;
using parties::kSenderDeviceId;
using parties::kSenderSecurityId;

// Serves to bind a session to a second device and so cause a conflict. No trust row is stored for
// it.
const std::string kOtherBoundDevice = parties::numberedUuid('4', 6);

struct Bindings : DirectServices {
    // The row starts at revision 1 with the key that identity() names, so a binding made with the
    // defaults agrees with it.
    Bindings() { storeTrust(kSenderDeviceId, "key-a", Trust::unverified, 1); }

    // The identity a session is bound to. The revision is a parameter because bind takes it as
    // given: the rollback case binds at 5 while the row is at 1.
    RemoteIdentityRecord identity(std::uint64_t revision = 1, const std::string& device = kSenderDeviceId) {
        return {kSenderSecurityId, device, "key-a", Trust::unverified, revision};
    }
    // Reads the stored binding directly, without the checks of authorize, which may itself write a
    // block. Text such as "1/5@1" means state 1, block reason 5 and authorised trust revision 1.
    std::string stored(const std::string& key) {
        const SessionIdentityBindingLoadResult load = store().loadSessionIdentityBinding(key);
        if (!load.binding) return "none";
        return std::to_string(numberOf(load.binding->state)) + "/" + std::to_string(numberOf(load.binding->blockReason)) +
               "@" + std::to_string(load.binding->authorizedTrustRevision);
    }
    // Changes the state and keeps the key. The row is expected to hold "key-a" at revision from
    // and moves to from + 1, so from must be its current revision.
    void replaceTrust(Trust state, std::uint64_t from) {
        ASSERT_EQ(store().replaceRemoteIdentityKey({kSenderSecurityId, kSenderDeviceId, "key-a", state, from + 1},
                                                   "key-a", from),
                  RemoteIdentityKeyReplace::replaced);
    }
};

// Binding the same identity twice is harmless. A different identity for the same session key
// blocks the binding that is there and does not replace it.
TEST(SessionIdentityBindings, BindingIsIdempotentAndAConflictBlocksForGood) {
    Bindings test;
    EXPECT_EQ(test.bindings.bind("session-1", test.identity()).status, BindingStatus::bound);
    const SessionIdentityResult again = test.bindings.bind("session-1", test.identity());
    EXPECT_EQ(again.status, BindingStatus::bound);
    EXPECT_EQ(again.identityOutcome, RemoteIdentityOutcome::accepted);
    EXPECT_EQ(test.stored("session-1"), "0/0@1");

    // Same key and revision but another device, which is enough for a conflict. The stored text
    // keeps "@1", so the block leaves the authorised revision alone.
    const SessionIdentityResult conflict = test.bindings.bind("session-1", test.identity(1, kOtherBoundDevice));
    EXPECT_EQ(conflict.status, BindingStatus::bindingConflict);
    EXPECT_EQ(conflict.reason, "session_identity_binding_conflict");
    EXPECT_EQ(test.stored("session-1"), "1/5@1");
    EXPECT_EQ(test.bindings.authorize("session-1").status, BindingStatus::securityBlocked);
    // The original identity does not lift the block either, although it was accepted before the
    // conflict.
    EXPECT_EQ(test.bindings.bind("session-1", test.identity()).status, BindingStatus::securityBlocked);
    // A blocked binding still names its device.
    const SessionRemoteResult remote = test.bindings.resolveRemote("session-1");
    EXPECT_EQ(remote.status, SessionRemoteStatus::found);
    EXPECT_EQ(remote.remoteDeviceId, kSenderDeviceId);

    // An empty session key is refused as invalid, while a well-formed key that was not bound is
    // reported as missing by both resolveRemote and authorize.
    const SessionIdentityResult invalid = test.bindings.bind("", test.identity());
    EXPECT_EQ(invalid.status, BindingStatus::invalid);
    EXPECT_EQ(invalid.identityOutcome, RemoteIdentityOutcome::candidateInvalid);
    EXPECT_EQ(test.bindings.resolveRemote("").status, SessionRemoteStatus::sessionKeyInvalid);
    EXPECT_EQ(test.bindings.resolveRemote("session-2").status, SessionRemoteStatus::missing);
    EXPECT_EQ(test.bindings.authorize("session-2").status, BindingStatus::bindingMissing);
}

// A newer trust revision with the same key and a state that is still trusted does not block.
// authorize accepts it and moves the binding from revision 1 to 2, which raises the floor for
// later rollback checks.
TEST(SessionIdentityBindings, VerificationLiftsTheAuthorisedRevision) {
    Bindings test;
    ASSERT_EQ(test.bindings.bind("session-1", test.identity()).status, BindingStatus::bound);
    test.replaceTrust(Trust::verified, 1);
    const SessionIdentityResult authorized = test.bindings.authorize("session-1");
    EXPECT_EQ(authorized.status, BindingStatus::bound);
    EXPECT_EQ(authorized.identityOutcome, RemoteIdentityOutcome::accepted);
    EXPECT_EQ(test.stored("session-1"), "0/0@2");
}

// Each case binds first and loses the trust afterwards, so the loss is found by authorize.
TEST(SessionIdentityBindings, LostTrustBlocksWithItsReason) {
    struct Case {
        const char* name;
        std::function<void(Bindings&)> change;
        // The revision the binding is made with. At 5 it lies above the stored 1, which authorize
        // reports as a rollback without any change to the row.
        std::uint64_t boundRevision;
        BindingStatus status;
        const char* reason;
        const char* binding;
    };
    const std::vector<Case> cases = {
        {"revocation", [](Bindings& t) { t.replaceTrust(Trust::revoked, 1); }, 1, BindingStatus::identityUntrusted,
         "remote_identity_revoked", "1/3@1"},
        {"reset to another key",
         [](Bindings& t) {
             // Goes to the store directly because replaceTrust keeps the key. The row moves from
             // "key-a" at 1 to "key-b" at 2, and the binding still names "key-a".
             ASSERT_EQ(t.store().replaceRemoteIdentityKey(
                           {kSenderSecurityId, kSenderDeviceId, "key-b", Trust::unverified, 2}, "key-a", 1),
                       RemoteIdentityKeyReplace::replaced);
         },
         1, BindingStatus::identityUntrusted, "remote_identity_changed", "1/2@1"},
        {"revision rollback", [](Bindings&) {}, 5, BindingStatus::failed, "remote_identity_revision_rollback", "1/4@5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bindings test;
        ASSERT_EQ(test.bindings.bind("session-1", test.identity(c.boundRevision)).status, BindingStatus::bound);
        c.change(test);
        // The first call finds the cause, answers with it and stores the block. Later calls meet
        // the stored block and answer securityBlocked without the specific status.
        const SessionIdentityResult first = test.bindings.authorize("session-1");
        EXPECT_EQ(first.status, c.status);
        EXPECT_EQ(first.reason, c.reason);
        // The authorised revision stays at the bound value: after a revocation the row is at 2,
        // but the binding reads "1/3@1".
        EXPECT_EQ(test.stored("session-1"), c.binding);
        EXPECT_EQ(test.bindings.authorize("session-1").status, BindingStatus::securityBlocked);
    }
}

// The block goes by user and device, so the caller need not know which sessions are bound to that
// device.
TEST(SessionIdentityBindings, BlockingADeviceBlocksEveryBindingOfIt) {
    Bindings test;
    ASSERT_EQ(test.bindings.bind("session-1", test.identity()).status, BindingStatus::bound);
    ASSERT_EQ(test.bindings.bind("session-2", test.identity()).status, BindingStatus::bound);
    // A user number with a leading zero and a block without a reason are both refused with false.
    // The check after them shows that the binding is still active.
    EXPECT_FALSE(test.bindings.blockRemoteDevice("0123", kSenderDeviceId, BindingBlockReason::identityRevoked));
    EXPECT_FALSE(test.bindings.blockRemoteDevice(kSenderSecurityId, kSenderDeviceId, BindingBlockReason::none));
    EXPECT_EQ(test.stored("session-1"), "0/0@1");
    EXPECT_TRUE(test.bindings.blockRemoteDevice(kSenderSecurityId, kSenderDeviceId, BindingBlockReason::identityRevoked));
    EXPECT_EQ(test.stored("session-1"), "1/3@1");
    EXPECT_EQ(test.stored("session-2"), "1/3@1");
}

}  // namespace
}  // namespace vesk::runtime::testing
