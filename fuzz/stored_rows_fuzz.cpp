// Account inbox and account outbox rows of a damaged or tampered runtime database, read back
// through the store. One real database (migrated by SqliteRuntimeStore::open) lives in a temporary
// folder for the whole process; each input empties account_security_inbox and
// account_security_outbox, writes fuzzer-chosen column values into them on a second connection
// with CHECK constraints ignored (every column's type and value is the input's), then reads them
// through the account-security transaction: loadInboxEntry, pendingInboxEntries (both lists),
// findOutboxById, findOutboxBySubmission and pendingOutbox.
// Properties: no crash, sanitizer report or hang; a corrupt row fails the transaction (status 7)
// and never comes back as a record: an inbox entry answered holds a valid envelope
// (AccountInboundEnvelopeV2::isValid, re-encodable) under the id and seq asked for, a state 1..6
// with a reason the state allows; a page holds only the states it lists, in seq order after the
// cursor, within the limit; an outbox record answered passes isValidOutboundRecord, re-encodes,
// and carries the id asked for; the pending page holds unfinished records in outbox id order
// after the cursor, within the limit.
#include "account/account_inbound_envelope.h"
#include "account/account_outbound_rules.h"
#include "account/account_outbox_record_codec.h"
#include "ports/account_inbound_record.h"
#include "ports/account_limits.h"
#include "ports/account_outbound_record.h"
#include "ports/account_security_transaction.h"
#include "store/sqlite_runtime_store.h"

#include "fuzz_cells.h"
#include "fuzz_damaged_store.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "fuzz_temp_folder.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace vesk::runtime;

namespace {

constexpr std::string_view kProfile = "fuzz-profile";
constexpr std::string_view kOtherProfile = "other-profile";
constexpr int kInboxColumns = 8;   // after the profile
constexpr int kOutboxColumns = 7;  // after the profile
constexpr std::size_t kMaxRows = 4;

// The writer's two inserts, in the order it prepares them.
constexpr std::size_t kInboxInsert = 0;
constexpr std::size_t kOutboxInsert = 1;

class Harness {
public:
    Harness() {
        // The first account transaction binds the database to the profile.
        FUZZ_SET_UP(store_->accountTransaction(kProfile, [](AccountSecurityTransaction&) { return true; }) ==
                    AccountSecurityStatus::ok,
                "bind profile");

        damaged_.openWriter({insertEveryColumn("account_security_inbox", 9),
                             insertEveryColumn("account_security_outbox", 8)});
    }

    void run(FuzzInput& input);

private:
    // Writes one row under this profile or another one, the input's cells after it.
    void insert(std::size_t which, bool ownProfile, const std::vector<Cell>& cells) {
        std::vector<Cell> row{Cell{SQLITE_TEXT, std::string(ownProfile ? kProfile : kOtherProfile)}};
        row.insert(row.end(), cells.begin(), cells.end());
        writer_.insert(which, row);
    }

    // Runs `work` in one account transaction; true when it committed.
    template <typename Work>
    bool read(Work&& work) {
        const AccountSecurityStatus outcome = store_->accountTransaction(
            kProfile, [&](AccountSecurityTransaction& transaction) {
                work(transaction);
                return true;
            });
        // Only a corrupt row or a storage failure stops a read, and that is status 7.
        FUZZ_CHECK(outcome == AccountSecurityStatus::ok || outcome == AccountSecurityStatus::unavailable);
        return outcome == AccountSecurityStatus::ok;
    }

    DamagedStore damaged_;
    SqliteRuntimeStore* store_ = &damaged_.store();
    DamagedRowWriter& writer_ = damaged_.writer();
};

bool reasonFitsState(const AccountInboundRecord& record) {
    switch (record.state) {
        case AccountInboxState::admitted:
        case AccountInboxState::applied:
        case AccountInboxState::acknowledged:
            return record.reason.empty();
        case AccountInboxState::blocked:
            return !record.reason.empty();
        case AccountInboxState::rejected:
        case AccountInboxState::rejectConfirmed:
            return record.reason == "signature_rejected" || record.reason == "authentication_rejected" ||
                   record.reason == "content_rejected" || record.reason == "mutation_rejected";
    }
    return false;
}

void checkInboxRecord(const AccountInboundRecord& record) {
    FUZZ_CHECK(record.envelope.isValid());
    FUZZ_CHECK(!encodeAccountInboundEnvelope(record.envelope).empty());
    const auto state = static_cast<std::int32_t>(record.state);
    FUZZ_CHECK(state >= 1 && state <= 6);
    FUZZ_CHECK(record.reason.size() <= account_store::kReasonMaxBytes);
    FUZZ_CHECK(reasonFitsState(record));
}

void checkOutboxRecord(const AccountOutboundRecord& record) {
    FUZZ_CHECK(isValidOutboundRecord(record));
    FUZZ_CHECK(!encodeOutboxRecord(record).empty());
}

void Harness::run(FuzzInput& input) {
    // Every input starts from empty tables.
    FUZZ_SET_UP(writer_.exec("BEGIN IMMEDIATE; DELETE FROM account_security_inbox; DELETE FROM account_security_outbox; "
                 "COMMIT;"),
            "reset");

    std::vector<std::vector<Cell>> inboxRows(input.u8() % (kMaxRows + 1));
    std::vector<std::vector<Cell>> outboxRows(input.u8() % (kMaxRows + 1));
    FUZZ_SET_UP(writer_.exec("BEGIN IMMEDIATE"), "begin");
    for (auto& row : inboxRows) {
        const bool own = (input.u8() & 1) == 0;
        for (int i = 0; i < kInboxColumns; ++i) row.push_back(readCell(input));
        insert(kInboxInsert, own, row);
    }
    for (auto& row : outboxRows) {
        const bool own = (input.u8() & 1) == 0;
        for (int i = 0; i < kOutboxColumns; ++i) row.push_back(readCell(input));
        insert(kOutboxInsert, own, row);
    }
    FUZZ_SET_UP(writer_.exec("COMMIT"), "commit");

    const std::uint64_t inboxLimit = input.u8() % 102;  // 0 and 101 are refused
    const std::int64_t afterSeq = input.i64();
    const std::uint64_t outboxLimit = input.u8() % 102;
    const std::string cursor = input.bytes(64);

    // Each entry by its own envelope id.
    for (const auto& row : inboxRows) {
        const std::optional<std::string> id = keyOf(row[0]);
        if (!id) continue;
        AccountInboundEnvelopeV2 asked;
        asked.accountEnvelopeId = *id;
        AccountSecurityStatus status = AccountSecurityStatus::unavailable;
        AccountInboundRecord record;
        if (!read([&](AccountSecurityTransaction& t) { status = t.loadInboxEntry(asked, record); })) continue;
        FUZZ_CHECK(status == AccountSecurityStatus::ok || status == AccountSecurityStatus::notFound ||
                   status == AccountSecurityStatus::invalid);
        if (status != AccountSecurityStatus::ok) continue;
        checkInboxRecord(record);
        FUZZ_CHECK(record.envelope.accountEnvelopeId == *id);
    }

    // Both pending lists.
    for (const bool settled : {false, true}) {
        AccountSecurityStatus status = AccountSecurityStatus::unavailable;
        std::vector<AccountInboundRecord> page;
        if (!read([&](AccountSecurityTransaction& t) {
                status = t.pendingInboxEntries(settled, inboxLimit, page, afterSeq);
            })) {
            continue;
        }
        FUZZ_CHECK(status == AccountSecurityStatus::ok || status == AccountSecurityStatus::invalid);
        if (status != AccountSecurityStatus::ok) {
            FUZZ_CHECK(page.empty());
            continue;
        }
        FUZZ_CHECK(page.size() <= inboxLimit);
        std::int64_t previous = afterSeq;
        for (const auto& record : page) {
            checkInboxRecord(record);
            FUZZ_CHECK(record.envelope.seq > previous);
            previous = record.envelope.seq;
            if (settled) {
                FUZZ_CHECK(record.state == AccountInboxState::applied || record.state == AccountInboxState::rejected);
            } else {
                FUZZ_CHECK(record.state == AccountInboxState::admitted || record.state == AccountInboxState::blocked);
            }
        }
    }

    // Each outbox record by its outbox id and by its submission id.
    for (const auto& row : outboxRows) {
        for (const bool bySubmission : {false, true}) {
            const std::optional<std::string> id = keyOf(row[bySubmission ? 1 : 0]);
            if (!id) continue;
            AccountSecurityStatus status = AccountSecurityStatus::unavailable;
            AccountOutboundRecord record;
            if (!read([&](AccountSecurityTransaction& t) {
                    status = bySubmission ? t.findOutboxBySubmission(*id, record) : t.findOutboxById(*id, record);
                })) {
                continue;
            }
            FUZZ_CHECK(status == AccountSecurityStatus::ok || status == AccountSecurityStatus::notFound ||
                       status == AccountSecurityStatus::invalid);
            if (status != AccountSecurityStatus::ok) continue;
            checkOutboxRecord(record);
            FUZZ_CHECK((bySubmission ? record.intent.submissionId : record.outboxId) == *id);
        }
    }

    // The pending outbox page.
    {
        AccountSecurityStatus status = AccountSecurityStatus::unavailable;
        std::vector<AccountOutboundRecord> page;
        if (read([&](AccountSecurityTransaction& t) { status = t.pendingOutbox(outboxLimit, cursor, page); })) {
            FUZZ_CHECK(status == AccountSecurityStatus::ok || status == AccountSecurityStatus::invalid);
            if (status == AccountSecurityStatus::ok) {
                FUZZ_CHECK(page.size() <= outboxLimit);
                std::string previous = cursor;
                for (const auto& record : page) {
                    checkOutboxRecord(record);
                    FUZZ_CHECK(record.state != AccountOutboxState::accepted);
                    FUZZ_CHECK(previous.empty() || record.outboxId > previous);
                    previous = record.outboxId;
                }
            } else {
                FUZZ_CHECK(page.empty());
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    FuzzInput input(data, size);
    harness.run(input);
    return 0;
}
