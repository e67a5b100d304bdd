// Trust records, keys and notices of the accounts the profile has met.
//
// A record starts at revision 1 and each accepted save advances it by exactly one. The high water
// never falls, a stored active key keeps its generation and bytes for good (only its state may
// change), and a stored pending key cannot be swapped for another in one save. Every check runs
// before the first write, so a refused save writes nothing.
#include "account/account_trust.h"

#include "account/account_identifiers.h"
#include "core/enum_number.h"
#include "store/account/account_sql.h"
#include "store/account/account_transaction.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <unordered_set>

namespace vesk::runtime {
namespace account_store {
namespace {

// Expects the column order of loadTrust's key query. The generation and state come in already
// range-checked; only the two blobs are checked here.
AccountSecurityKey readKeyRow(const Query& query, std::int32_t generation, AccountKeyState state) {
    AccountSecurityKey key;
    key.generation = generation;
    key.state = state;
    // The position picks the column: entry 0 is filled from column 3 (encryption), entry 1 from
    // column 4 (signing).
    SensitiveBytes* targets[] = {&key.encryptionKey, &key.signingKey};
    for (int i = 0; i < 2; ++i) {
        const int column = 3 + i;
        // SQLite can hand out a text value's bytes as a blob, so a text of the right length would
        // pass the size check alone.
        if (query.columnType(column) != SQLITE_BLOB) raise("trust key");
        const Query::Bytes bytes = query.bytes(column);
        if (bytes.size != kAccountPublicKeyBytes) raise("trust key");
        // The size is already known to be that of a key, so a null pointer cannot stand for an
        // empty blob here.
        if (bytes.data == nullptr) raise("trust key allocation");
        // Copied because SQLite's column memory lasts only until the statement steps again or is
        // finalized.
        targets[i]->replace(std::vector<std::uint8_t>(bytes.data, bytes.data + bytes.size));
    }
    return key;
}

// The insert in saveTrust names no columns, so these numbers must follow the column order of
// account_security_keys.
void bindKey(Query& query, std::string_view profile, std::string_view securityId, const AccountSecurityKey& key,
             bool pending) {
    query.bindText(1, profile);
    query.bindText(2, securityId);
    query.bindInt(3, key.generation);
    query.bindInt(4, pending ? 1 : 0);
    query.bindInt(5, numberOf(key.state));
    query.bindBlob(6, key.encryptionKey.bytes());
    query.bindBlob(7, key.signingKey.bytes());
}

}  // namespace

// Collects the record from three tables into a local snapshot and hands it out only when complete.
// The trust row is read first because its high water bounds the notice numbers, and it alone
// decides notFound; a missing notice row leaves the defaults.
AccountSecurityStatus Transaction::loadTrust(std::string_view securityId, AccountTrustSnapshot& out) {
    out = AccountTrustSnapshot{};
    if (!isCanonicalDecimalId(securityId)) return AccountSecurityStatus::invalid;

    AccountTrustSnapshot s;
    s.securityId = std::string(securityId);
    {
        Query query(connection_,
                    "SELECT user_id,revision,high_water,revoked FROM account_security_trust "
                    "WHERE profile=?1 AND security_id=?2");
        query.bindText(1, profile_);
        query.bindText(2, securityId);
        if (!query.step()) return AccountSecurityStatus::notFound;
        s.userId = query.text(0, kIdMaxBytes);
        s.revision = query.integer(1, 1, std::numeric_limits<std::int64_t>::max());
        s.highWater = static_cast<std::uint32_t>(query.integer(2, 0, kTrustMaxGeneration));
        s.revoked = query.integer(3, 0, 1) == 1;
    }
    {
        Query query(connection_,
                    "SELECT baseline,notice,dismissed FROM account_security_notices "
                    "WHERE profile=?1 AND security_id=?2");
        query.bindText(1, profile_);
        query.bindText(2, securityId);
        if (query.step()) {
            // Each number is bounded by the one read before it, which enforces dismissed <= notice
            // <= baseline <= high water. With a baseline of 4, a stored notice of 5 raises.
            s.noticeBaseline = static_cast<std::uint32_t>(query.integer(0, 0, s.highWater));
            s.notice = static_cast<std::uint32_t>(query.integer(1, 0, s.noticeBaseline));
            s.dismissed = static_cast<std::uint32_t>(query.integer(2, 0, s.notice));
        }
    }
    {
        // Active keys come first, ascending; 66 rows are enough to meet a 65th active key or a
        // second pending one.
        Query query(connection_,
                    "SELECT generation,pending,state,encryption,signing FROM account_security_keys "
                    "WHERE profile=?1 AND security_id=?2 ORDER BY pending,generation LIMIT 66");
        query.bindText(1, profile_);
        query.bindText(2, securityId);
        while (query.step()) {
            const auto generation = static_cast<std::int32_t>(query.integer(0, 1, kTrustMaxGeneration));
            const bool pending = query.integer(1, 0, 1) == 1;
            const auto state = static_cast<AccountKeyState>(
                query.integer(2, numberOf(AccountKeyState::accepted), numberOf(AccountKeyState::revoked)));
            AccountSecurityKey key = readKeyRow(query, generation, state);
            if (pending) {
                // Pending rows sort last: after 64 active keys, row 65 may be the pending key, and
                // row 66 would be a second one and raise here.
                if (s.pendingKey) raise("multiple pending");
                s.pendingKey = std::move(key);
            } else {
                if (s.keys.size() == kTrustMaxActiveKeys) raise("too many keys");
                s.keys.push_back(std::move(key));
            }
        }
    }
    // The reads above check single values; this judges them together, by the same rule saveTrust
    // applies before writing.
    if (!isValidTrustSnapshot(s)) raise("trust corrupt");
    out = std::move(s);
    return AccountSecurityStatus::ok;
}

// Compares the new snapshot with the stored one, then writes the trust row, the keys and the
// notice row. The stored record is read through loadTrust, so a corrupt one raises instead of
// being overwritten.
AccountSecurityStatus Transaction::saveTrust(const AccountTrustSnapshot& s) {
    if (!isValidTrustSnapshot(s)) return AccountSecurityStatus::invalid;

    AccountTrustSnapshot old;
    const AccountSecurityStatus found = loadTrust(s.securityId, old);
    if (found == AccountSecurityStatus::ok) {
        // revision - 1 cannot overflow: a valid snapshot has revision >= 1.
        if (old.userId != s.userId || s.revision - 1 != old.revision || s.highWater < old.highWater) {
            // With revision 4 stored, only 5 passes. Saving 4 again or jumping to 6 conflicts, so
            // repeating a save that already succeeded is refused too.
            return AccountSecurityStatus::conflict;
        }
        // Searches the new active keys only, so an active key moved to pending counts as missing.
        // Additional active keys are allowed.
        for (const AccountSecurityKey& kept : old.keys) {
            const bool stillThere = std::ranges::any_of(
                s.keys, [&](const AccountSecurityKey& key) { return sameKeyMaterial(key, kept); });
            if (!stillThere) return AccountSecurityStatus::conflict;
        }
        // Conflicts only when both snapshots have a pending key. This check lets one save drop it
        // or move it to the active keys, so replacing it takes two saves.
        if (old.pendingKey && s.pendingKey && !sameKeyMaterial(*old.pendingKey, *s.pendingKey)) {
            return AccountSecurityStatus::conflict;
        }
    } else if (found == AccountSecurityStatus::notFound) {
        if (s.revision != 1) return AccountSecurityStatus::conflict;
        const std::int64_t records =
            countForProfile(connection_, "SELECT count(*) FROM account_security_trust WHERE profile=?1", profile_);
        // Counted only for a new record, so a full profile can still update the ones it has. The
        // count precedes the insert, hence >=: at one below the limit, one more fits.
        if (records >= kTrustMaxRecords) return AccountSecurityStatus::exhausted;
    } else {
        return found;
    }
    {
        // One user id maps to one security id per profile.
        Query query(connection_, "SELECT security_id FROM account_security_trust WHERE profile=?1 AND user_id=?2");
        query.bindText(1, profile_);
        query.bindText(2, s.userId);
        // A row with the same security id is the record being saved. The upsert below resolves
        // conflicts on the security id only, so a user id held by another record is refused here.
        if (query.step() && query.text(0, kSecurityIdMaxBytes) != s.securityId) {
            return AccountSecurityStatus::conflict;
        }
    }

    {
        // The user id of an existing row is never rewritten.
        Query upsert(connection_,
                     "INSERT INTO account_security_trust VALUES(?1,?2,?3,?4,?5,?6) "
                     "ON CONFLICT(profile,security_id) DO UPDATE SET revision=excluded.revision,"
                     "high_water=excluded.high_water,revoked=excluded.revoked");
        upsert.bindText(1, profile_);
        upsert.bindText(2, s.securityId);
        upsert.bindText(3, s.userId);
        upsert.bindInt(4, s.revision);
        upsert.bindInt(5, s.highWater);
        upsert.bindInt(6, s.revoked ? 1 : 0);
        upsert.run();
    }
    {
        // Replacing all key rows covers state changes, additions and a pending key turned active
        // in one way. The checks above ensure that each stored active key is inserted again, and a
        // failed insert raises, so the runner's rollback restores the deleted rows.
        Query erase(connection_, "DELETE FROM account_security_keys WHERE profile=?1 AND security_id=?2");
        erase.bindText(1, profile_);
        erase.bindText(2, s.securityId);
        erase.run();
    }
    const auto insertKey = [&](const AccountSecurityKey& key, bool pending) {
        Query insert(connection_, "INSERT INTO account_security_keys VALUES(?1,?2,?3,?4,?5,?6,?7)");
        bindKey(insert, profile_, s.securityId, key, pending);
        insert.run();
    };
    for (const AccountSecurityKey& key : s.keys) insertKey(key, false);
    if (s.pendingKey) insertKey(*s.pendingKey, true);
    {
        // Runs on each save, even with all numbers zero, so a saved record has a row for
        // dismissNotice to match.
        Query upsert(connection_,
                     "INSERT INTO account_security_notices VALUES(?1,?2,?3,?4,?5) "
                     "ON CONFLICT(profile,security_id) DO UPDATE SET baseline=excluded.baseline,"
                     "notice=excluded.notice,dismissed=excluded.dismissed");
        upsert.bindText(1, profile_);
        upsert.bindText(2, s.securityId);
        upsert.bindInt(3, s.noticeBaseline);
        upsert.bindInt(4, s.notice);
        upsert.bindInt(5, s.dismissed);
        upsert.run();
    }
    return AccountSecurityStatus::ok;
}

// One conditional update both tests and writes, with no read before it. Conflict covers an unknown
// account as well as a notice that has been replaced.
AccountSecurityStatus Transaction::dismissNotice(std::string_view securityId, std::uint32_t notice) {
    if (!isCanonicalDecimalId(securityId) || notice == 0) return AccountSecurityStatus::invalid;
    // Dismisses only the notice that is still current.
    Query update(connection_,
                 "UPDATE account_security_notices SET dismissed=?3 "
                 "WHERE profile=?1 AND security_id=?2 AND notice=?3");
    update.bindText(1, profile_);
    update.bindText(2, securityId);
    update.bindInt(3, notice);
    update.run();
    // SQLite counts a matched row as changed even if its value stays the same, so dismissing the
    // current notice twice answers ok both times.
    return changedRows(connection_) == 1 ? AccountSecurityStatus::ok : AccountSecurityStatus::conflict;
}

}  // namespace account_store
}  // namespace vesk::runtime
