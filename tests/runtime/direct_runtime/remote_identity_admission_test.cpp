// Trust-on-first-use admission of remote devices, as one table over a real store: each case
// stores its rows, asks once, and checks the answer and the row the device has afterwards.
#include "direct_services_fixture.h"

#include <gtest/gtest.h>
#include "core/enum_number.h"
#include "runtime/support/test_parties.h"

#include <functional>
#include <vector>

#include <functional>

namespace vesk::runtime::testing {
namespace {

using Outcome = RemoteIdentityOutcome;
using Trust = RemoteIdentityTrustState;
using parties::kSenderDeviceId;
using parties::kSenderSecurityId;

// A device other than the candidate's. Storing it first makes the candidate a further device,
// which has to be verified and is not admitted on first use. The row checks filter on
// kSenderDeviceId, so this device's row does not appear in them.
const std::string kFurtherDevice = parties::numberedUuid('4', 6);

// The defaults form a candidate that is admitted into an empty store. A case overrides the one
// argument it is about and repeats those before it, since default arguments can be left out from
// the end only.
RemoteIdentityRecord candidate(std::string user = kSenderSecurityId, std::string device = kSenderDeviceId,
                               std::string key = "key-a", Trust state = Trust::unverified,
                               std::uint64_t revision = 1) {
    return {std::move(user), std::move(device), std::move(key), state, revision};
}

// Two rules show in the order of the answers. A revoked row answers revoked whether the key
// matches or not, so a new key does not get round a revocation. Refused candidates write no row,
// and a changed key leaves the stored row as it was.
TEST(RemoteIdentityAdmission, AnswersByStoredTrust) {
    struct Case {
        const char* name;
        // Puts the store into its starting state. It runs before ask, on a fixture made for this
        // case.
        std::function<void(DirectServices&)> arrange;
        std::function<RemoteIdentityAdmissionResult(RemoteIdentityAdmission&)> ask;
        Outcome outcome;
        // Compared even on success, where the reason has to be empty.
        const char* reason;
        // The device's row afterwards ("" for none): state and revision.
        std::string row;
    };
    // Returns a deferred call, because the table is built before any fixture exists. The record is
    // captured by value, as the parameter is gone by the time the case runs.
    const auto load = [](RemoteIdentityRecord record) {
        return [record](RemoteIdentityAdmission& admission) { return admission.loadRemoteIdentity(record); };
    };
    // Unlike load, a recheck does not admit: with no row it answers missing and the table stays
    // empty. It also compares revisions, which load does not do in the cases here.
    const auto recheck = [](RemoteIdentityRecord record) {
        return [record](RemoteIdentityAdmission& admission) { return admission.recheckRemoteIdentity(record); };
    };
    // Captures by copy for the same reason as load, so a case can be stored and run later.
    const auto stored = [](std::string device, std::string key, Trust state, std::uint64_t revision) {
        return [=](DirectServices& test) { test.storeTrust(device, key, state, revision); };
    };
    const auto nothing = [](DirectServices&) {};
    // A recheck may carry an older revision than the row but not a newer one: 4 against a stored 5
    // is accepted, while 5 against a stored 4 fails as a rollback. The user number cases try each
    // limit alone. 9223372036854775808 has 19 digits, so its length is allowed, but it is one
    // above the largest signed 64-bit value, while 10000000000000000000 already has 20 digits.
    const std::vector<Case> cases = {
        {"first device", nothing, load(candidate()), Outcome::admitted, "", "0/1"},
        {"further device", stored(kFurtherDevice, "key-o", Trust::verified, 1), load(candidate()),
         Outcome::newDeviceRequiresVerification, "remote_identity_new_device_requires_verification", "3/1"},
        {"further device again", stored(kSenderDeviceId, "key-a", Trust::pendingVerification, 1), load(candidate()),
         Outcome::newDeviceRequiresVerification, "remote_identity_new_device_requires_verification", "3/1"},
        {"further device once verified", stored(kSenderDeviceId, "key-a", Trust::verified, 2), load(candidate()),
         Outcome::accepted, "", "1/2"},
        {"changed key", stored(kSenderDeviceId, "key-a", Trust::unverified, 1), load(candidate(kSenderSecurityId, kSenderDeviceId, "key-b")),
         Outcome::changed, "remote_identity_changed", "0/1"},
        {"revoked, old key", stored(kSenderDeviceId, "key-a", Trust::revoked, 2), load(candidate()), Outcome::revoked,
         "remote_identity_revoked", "2/2"},
        {"revoked, new key", stored(kSenderDeviceId, "key-a", Trust::revoked, 2), load(candidate(kSenderSecurityId, kSenderDeviceId, "key-b")),
         Outcome::revoked, "remote_identity_revoked", "2/2"},
        {"recheck above the stored revision", stored(kSenderDeviceId, "key-a", Trust::verified, 4),
         recheck(candidate(kSenderSecurityId, kSenderDeviceId, "key-a", Trust::unverified, 5)), Outcome::failed,
         "remote_identity_revision_rollback", "1/4"},
        {"recheck below the stored revision", stored(kSenderDeviceId, "key-a", Trust::verified, 5),
         recheck(candidate(kSenderSecurityId, kSenderDeviceId, "key-a", Trust::unverified, 4)), Outcome::accepted, "", "1/5"},
        {"recheck of a missing row", nothing, recheck(candidate()), Outcome::missing, "remote_identity_missing", ""},
        {"user number 0", nothing, load(candidate("0")), Outcome::candidateInvalid,
         "remote_identity_candidate_invalid", ""},
        {"leading zero", nothing, load(candidate("01001")), Outcome::candidateInvalid,
         "remote_identity_candidate_invalid", ""},
        {"20 digits", nothing, load(candidate("10000000000000000000")), Outcome::candidateInvalid,
         "remote_identity_candidate_invalid", ""},
        {"above the largest", nothing, load(candidate("9223372036854775808")), Outcome::candidateInvalid,
         "remote_identity_candidate_invalid", ""},
        {"empty device", nothing, load(candidate(kSenderSecurityId, "")), Outcome::candidateInvalid,
         "remote_identity_candidate_invalid", ""},
        {"empty key", nothing, load(candidate(kSenderSecurityId, kSenderDeviceId, "")), Outcome::candidateInvalid,
         "remote_identity_candidate_invalid", ""},
        {"revoked candidate", nothing, load(candidate(kSenderSecurityId, kSenderDeviceId, "key-a", Trust::revoked)), Outcome::candidateInvalid,
         "remote_identity_candidate_invalid", ""},
        {"pending candidate", nothing, load(candidate(kSenderSecurityId, kSenderDeviceId, "key-a", Trust::pendingVerification)),
         Outcome::candidateInvalid, "remote_identity_candidate_invalid", ""},
        {"invalid recheck", nothing, recheck(candidate(kSenderSecurityId, kSenderDeviceId, "key-a", Trust::unverified, 0)),
         Outcome::candidateInvalid, "remote_identity_binding_invalid", ""},
        {"corrupt stored row",
         [](DirectServices& test) {
             // Plain SQL is used because storeTrust takes a Trust value and this row needs a state
             // number that is not one. The load has to fail and leave the row at 9/1, neither
             // repairing it nor admitting the device over it.
             ASSERT_EQ(execUnchecked(test.store(), "INSERT INTO remote_identity_trust VALUES('1001', '" +
                                                       std::string(kSenderDeviceId) + "', 'key-a', 9, 1);"),
                       SQLITE_OK);
         },
         load(candidate()), Outcome::failed, "corrupt_trust_record", "9/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own store, so the rows of one cannot make the next candidate a
        // further device.
        DirectServices test;
        c.arrange(test);
        const RemoteIdentityAdmissionResult result = c.ask(test.admission);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.reason, c.reason);
        // The identity is filled in exactly when the result is usable. A caller that reads the
        // identity of a refused result finds an empty user number.
        EXPECT_EQ(result.usable(), !result.identity.remoteUserNumber.empty());
        // Read from the table and not from the result, so a refusal that still wrote something
        // would show.
        const auto state = test.queryInt("SELECT state FROM remote_identity_trust WHERE remote_device_id='" +
                                         std::string(kSenderDeviceId) + "';");
        const auto revision = test.queryInt("SELECT revision FROM remote_identity_trust WHERE remote_device_id='" +
                                            std::string(kSenderDeviceId) + "';");
        // The revision is read through its optional only after the state was found, as both come
        // from the same row. State 3 with revision 1 gives "3/1", and no row gives the empty text
        // that the rejected candidates expect.
        const std::string row = state ? std::to_string(*state) + "/" + std::to_string(*revision) : "";
        EXPECT_EQ(row, c.row);
    }
}

// Uses the same candidate that the first device case admits, so the different answer comes from
// the flag alone.
TEST(RemoteIdentityAdmission, UnknownDevicesAreMissingWhenNotAdmitted) {
    DirectServices test;
    // A second admission over the fixture's store. With false, an unknown device is answered
    // missing and is not stored on first use.
    RemoteIdentityAdmission closed(test.store(), false);
    const RemoteIdentityAdmissionResult result = closed.loadRemoteIdentity(candidate());
    EXPECT_EQ(result.outcome, Outcome::missing);
    EXPECT_EQ(result.reason, "remote_identity_missing");
    // The count covers the whole table, so a row stored under another device would be noticed as
    // well.
    EXPECT_EQ(test.queryInt("SELECT count(*) FROM remote_identity_trust;"), 0);
}

}  // namespace
}  // namespace vesk::runtime::testing
