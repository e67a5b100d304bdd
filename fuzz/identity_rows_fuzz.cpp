// Remote identity trust rows, session identity bindings and the device enrolment record of a
// damaged or tampered runtime database, read back and changed through the store. One real
// database (migrated by SqliteRuntimeStore::open) lives in a temporary folder for the whole
// process; each input empties remote_identity_trust, session_identity_binding and
// runtime_device_enrollment, writes fuzzer-chosen column values into them on a second connection
// with CHECK constraints (and foreign keys) off, then loads each row by the key it carries and
// runs the compare-and-set writes over them.
// Properties: no crash, sanitizer report or hang; a row out of shape is answered as a failure and
// never comes back, not even in part: a trust row answered is valid under the key asked for; a
// binding answered is valid, its state and reason paired, under the session key asked for; an
// enrolment answered has its texts, a positive revision and a code that fits its state, and is
// the account's asked for. A replacement that answers replaced reads back as the new record; an
// advanced binding that reads back carries the revision asked for or more; after a device's
// bindings are blocked every one that reads back is blocked with that reason; an intent save
// answers the stored record only where its status says so, and the same intent for statuses 0..3.
#include "enrollment/device_enrollment_error.h"
#include "ports/device_enrollment_record.h"
#include "ports/remote_identity_record.h"
#include "ports/session_identity_binding.h"
#include "store/sqlite_runtime_store.h"

#include "fuzz_cells.h"
#include "fuzz_damaged_store.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "fuzz_temp_folder.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace vesk::runtime;

namespace {

constexpr std::size_t kMaxRows = 4;

using Table = DamagedTable;
constexpr Table kTrust{"remote_identity_trust", 5};
constexpr Table kBindings{"session_identity_binding", 7};
constexpr Table kEnrollment{"runtime_device_enrollment", 6};
constexpr Table kTables[] = {kTrust, kBindings, kEnrollment};

using Row = std::vector<Cell>;

class Harness {
public:
    Harness() {
        damaged_.openWriter(kTables);
    }

    void run(FuzzInput& input);

private:
    std::optional<RemoteIdentityRecord> checkTrust(const std::string& user, const std::string& device);
    std::optional<SessionIdentityBinding> checkBinding(const std::string& sessionKey);
    std::optional<DeviceEnrollmentRecord> checkEnrollment(const std::string& account);
    void changeTrust(FuzzInput& input, const Row& row);
    void changeBindings(FuzzInput& input, const Row& row, const std::vector<Row>& bindings);
    void changeEnrollment(FuzzInput& input, const Row& row);

    DamagedStore damaged_;
    SqliteRuntimeStore* store_ = &damaged_.store();
    DamagedRowWriter& writer_ = damaged_.writer();
};

std::optional<RemoteIdentityRecord> Harness::checkTrust(const std::string& user, const std::string& device) {
    RemoteIdentityRecord key;
    key.remoteUserNumber = user;
    key.remoteDeviceId = device;
    const RemoteIdentityLoadResult result = store_->loadRemoteIdentityTrust(key);
    if (result.status != RecordLoadStatus::found) {
        FUZZ_CHECK(!result.record.has_value());
        FUZZ_CHECK((result.status == RecordLoadStatus::none) == result.reason.empty());
        FUZZ_CHECK(result.status == RecordLoadStatus::none || result.reason == "invalid_trust_key" ||
                   result.reason == "corrupt_trust_record" || result.reason == "trust_load_failed");
        return std::nullopt;
    }
    FUZZ_CHECK(result.record.has_value() && result.reason.empty());
    FUZZ_CHECK(result.record->isValid());
    FUZZ_CHECK(result.record->remoteUserNumber == user && result.record->remoteDeviceId == device);
    return result.record;
}

std::optional<SessionIdentityBinding> Harness::checkBinding(const std::string& sessionKey) {
    const SessionIdentityBindingLoadResult result = store_->loadSessionIdentityBinding(sessionKey);
    if (result.status != RecordLoadStatus::found) {
        FUZZ_CHECK(!result.binding.has_value());
        FUZZ_CHECK(result.status == RecordLoadStatus::none || result.reason == "invalid_session_key" ||
                   result.reason == "corrupt_binding_record" || result.reason == "binding_load_failed");
        return std::nullopt;
    }
    FUZZ_CHECK(result.binding.has_value() && result.reason.empty());
    FUZZ_CHECK(result.binding->isValid() && result.binding->sessionKey == sessionKey);
    return result.binding;
}

bool wellFormed(const DeviceEnrollmentRecord& record) {
    return !record.accountId.empty() && !record.deviceId.empty() && !record.requestBody.empty() &&
           record.revision > 0 &&
           enrollmentErrorFitsState(static_cast<std::uint32_t>(record.state),
                                    static_cast<std::uint32_t>(record.normalizedErrorCode));
}

std::optional<DeviceEnrollmentRecord> Harness::checkEnrollment(const std::string& account) {
    const DeviceEnrollmentResult<EnrollmentLoad> result = store_->loadDeviceEnrollment(account);
    if (result.status != EnrollmentLoad::found) {
        FUZZ_CHECK(!result.record.has_value());
        FUZZ_CHECK((result.status == EnrollmentLoad::none) == result.reason.empty());
        return std::nullopt;
    }
    FUZZ_CHECK(result.record.has_value() && result.reason.empty());
    FUZZ_CHECK(wellFormed(*result.record) && result.record->accountId == account);
    return result.record;
}

void Harness::changeTrust(FuzzInput& input, const Row& row) {
    const std::optional<std::string> user = keyOf(row[0]);
    const std::optional<std::string> device = keyOf(row[1]);
    const std::optional<std::string> key = keyOf(row[2]);
    if (!user || !device || !key) return;
    const std::uint64_t expected = input.u8() % 8 + 1;
    const RemoteIdentityRecord next{*user, *device, "replaced-key",
                                    static_cast<RemoteIdentityTrustState>(input.u8() % 4), expected + 1};
    if (store_->replaceRemoteIdentityKey(next, *key, expected) == RemoteIdentityKeyReplace::replaced) {
        const std::optional<RemoteIdentityRecord> stored = checkTrust(*user, *device);
        FUZZ_CHECK(stored.has_value() && *stored == next);
    }
}

void Harness::changeBindings(FuzzInput& input, const Row& row, const std::vector<Row>& bindings) {
    const std::optional<std::string> sessionKey = keyOf(row[0]);
    const std::optional<std::string> identityKey = keyOf(row[3]);
    if (sessionKey && identityKey) {
        const std::int64_t revision = input.u8() % 8 + 1;
        if (store_->advanceBindingTrustRevision(*sessionKey, *identityKey, revision)) {
            if (const auto stored = checkBinding(*sessionKey)) {
                FUZZ_CHECK(stored->authorizedTrustRevision >= static_cast<std::uint64_t>(revision));
                FUZZ_CHECK(stored->authorizedIdentityPublicKey == *identityKey);
            }
        }
    }
    const std::optional<std::string> user = keyOf(row[1]);
    const std::optional<std::string> device = keyOf(row[2]);
    if (!user || !device) return;
    const std::uint32_t reason = input.u8() % 7;  // 0 and 6 are refused
    if (!store_->blockRemoteDeviceBindings(*user, *device, reason)) return;
    FUZZ_CHECK(isBlockingReason(reason));
    for (const Row& other : bindings) {
        const std::optional<std::string> otherKey = keyOf(other[0]);
        if (!otherKey) continue;
        const std::optional<SessionIdentityBinding> stored = checkBinding(*otherKey);
        if (stored && stored->remoteUserNumber == *user && stored->remoteDeviceId == *device) {
            FUZZ_CHECK(stored->state == SessionBindingState::blocked &&
                       stored->blockReason == static_cast<BindingBlockReason>(reason));
        }
    }
}

void Harness::changeEnrollment(FuzzInput& input, const Row& row) {
    DeviceEnrollmentRecord intent;
    intent.accountId = keyOf(row[0]).value_or("account");
    intent.deviceId = keyOf(row[1]).value_or("device");
    intent.requestBody = keyOf(row[2]).value_or("{}");
    intent.revision = row[5].type == SQLITE_INTEGER ? row[5].integer : 1;
    using S = EnrollmentIntentSave;
    const DeviceEnrollmentResult<S> saved = store_->saveEnrollmentIntent(intent);
    switch (saved.status) {
        case S::pending:
        case S::completed:
        case S::refusedForDevice:
        case S::refusedForGood:
            FUZZ_CHECK(saved.record.has_value() && wellFormed(*saved.record));
            FUZZ_CHECK(saved.record->accountId == intent.accountId && saved.record->deviceId == intent.deviceId &&
                       saved.record->requestBody == intent.requestBody && saved.record->revision == intent.revision);
            FUZZ_CHECK(static_cast<std::uint32_t>(saved.record->state) == static_cast<std::uint32_t>(saved.status) + 1);
            break;
        case S::conflict:
            FUZZ_CHECK(saved.record.has_value() && wellFormed(*saved.record));
            FUZZ_CHECK(saved.reason == "enrollment_account_profile_mismatch" ||
                       saved.reason == "enrollment_intent_conflict");
            break;
        case S::failed:
            FUZZ_CHECK(!saved.record.has_value() && !saved.reason.empty());
            break;
    }
    const std::uint32_t state = input.u8() % 6;
    const auto code = static_cast<std::int32_t>(input.u8() % 17);
    if (store_->updateEnrollmentState(intent, state, code) == EnrollmentUpdate::updated) {
        FUZZ_CHECK(enrollmentErrorFitsState(state, static_cast<std::uint32_t>(code)));
        if (const auto stored = checkEnrollment(intent.accountId)) {
            FUZZ_CHECK(static_cast<std::uint32_t>(stored->state) == state &&
                       static_cast<std::int32_t>(stored->normalizedErrorCode) == code);
        }
    }
}

void Harness::run(FuzzInput& input) {
    // Every input starts from empty tables.
    FUZZ_SET_UP(writer_.exec("BEGIN IMMEDIATE; DELETE FROM session_identity_binding; DELETE FROM remote_identity_trust;"
                             " DELETE FROM runtime_device_enrollment; COMMIT;"),
                "reset");

    std::vector<std::vector<Row>> rows(std::size(kTables));
    FUZZ_SET_UP(writer_.exec("BEGIN IMMEDIATE"), "begin");
    for (std::size_t table = 0; table < std::size(kTables); ++table) {
        rows[table].resize(input.u8() % (kMaxRows + 1));
        for (Row& row : rows[table]) {
            for (int i = 0; i < kTables[table].columns; ++i) row.push_back(readCell(input, true, 256));
            writer_.insert(table, row);
        }
    }
    FUZZ_SET_UP(writer_.exec("COMMIT"), "commit");

    // Each row read back by the key it carries, then changed.
    for (const Row& row : rows[0]) {
        const std::optional<std::string> user = keyOf(row[0]);
        const std::optional<std::string> device = keyOf(row[1]);
        if (user && device) checkTrust(*user, *device);
    }
    for (const Row& row : rows[1]) {
        if (const std::optional<std::string> sessionKey = keyOf(row[0])) checkBinding(*sessionKey);
    }
    for (const Row& row : rows[2]) {
        if (const std::optional<std::string> account = keyOf(row[0])) checkEnrollment(*account);
    }
    for (const Row& row : rows[0]) changeTrust(input, row);
    for (const Row& row : rows[1]) changeBindings(input, row, rows[1]);
    for (const Row& row : rows[2]) changeEnrollment(input, row);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    FuzzInput input(data, size);
    harness.run(input);
    return 0;
}
