// Two profiles, each opened by a host of its own through the C interface alone, register their
// accounts, trust each other's published keys and exchange a text, an edit and a revoke through
// the account entries, with a stand-in for the service between them that carries the sealed copies
// verbatim. Only C entries are called and only their results are read, except that the revoke
// case then reads each profile's files from the disk, as anyone holding the disk could. The chat
// summaries of both sides name a revoked newest text's time, also after each runtime is reopened.
#include "account_c_road.h"
#include "runtime/handle/account_structs.h"
#include "runtime/support/runtime_test_host.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vesk::runtime::testing {
namespace {

class AccountCRoadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(road_.open()); }

    // The service takes Alice's dispatched record and delivers it to Bob and back to Alice's own
    // inbox; checks that Bob applied it under `messageId` and that Alice's record completed.
    void deliver(const RoadOutboundResult& dispatched, const std::string& messageId) {
        const std::optional<DeliveredCopy> own = deliverToBob(dispatched, messageId);
        ASSERT_TRUE(own.has_value());
        receiveOwnCopy(*own);
    }

    // deliver() up to Alice's own copy, which is answered for a later delivery.
    std::optional<DeliveredCopy> deliverToBob(const RoadOutboundResult& dispatched, const std::string& messageId) {
        const std::optional<CDelivery> delivery = road_.deliverToBob(dispatched, messageId);
        if (!delivery) return std::nullopt;
        rememberSealed(dispatched, *delivery);
        return delivery->senderCopy;
    }

    void receiveOwnCopy(const DeliveredCopy& copy) { road_.receiveOwnCopy(copy); }

    // What a delivery sealed: both copies' ciphertexts and the notification box, if any.
    void rememberSealed(const RoadOutboundResult& dispatched, const CDelivery& delivery) {
        sealed_.push_back(delivery.recipientCopy.ciphertext);
        sealed_.push_back(delivery.senderCopy.ciphertext);
        const nlohmann::json submission = nlohmann::json::parse(
            std::string(reinterpret_cast<const char*>(dispatched.submission), dispatched.submissionLength), nullptr,
            false);
        if (submission.is_object() && submission.contains("notificationEnvelope")) {
            sealed_.push_back(submission.value("notificationEnvelope", ""));
        }
    }

    CRoad road_{[](const std::string& failure) { ADD_FAILURE() << failure; }};
    CProfile& alice_ = road_.alice;
    CProfile& bob_ = road_.bob;
    std::vector<std::string> sealed_;  // every sealed artifact delivered so far
};

TEST_F(AccountCRoadTest, TextEditAndRevokeTravelThroughTheCInterfaceAlone) {
    ASSERT_FALSE(HasFatalFailure());
    const auto text = alice_.sendText(bob_, "hello, Bob");
    const std::string messageId = text->messageId;
    ASSERT_EQ(messageId.size(), 36u);
    deliver(*text, messageId);
    ASSERT_FALSE(HasFatalFailure());
    // Both sides keep the one message under the id the service gave it.
    const std::vector<std::pair<std::string, std::string>> sent{{messageId, "hello, Bob"}};
    EXPECT_EQ(alice_.history(), sent);
    EXPECT_EQ(bob_.history(), sent);

    const auto edit = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_EDIT, messageId, 1, "hello again, Bob");
    deliver(*edit, messageId);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::pair<std::string, std::string>> edited{{messageId, "hello again, Bob"}};
    EXPECT_EQ(alice_.history(), edited);
    EXPECT_EQ(bob_.history(), edited);

    const auto revoke = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE, messageId, 0, "");
    deliver(*revoke, messageId);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(alice_.history().empty()) << "a revoked message leaves the timeline";
    EXPECT_TRUE(bob_.history().empty());
}

// After a revoke of the newest text, both sides' chat summaries end with the text before it and
// name the revoked text's time as the newest revoked one (the service still reports that time as
// the chat's last message), also once each runtime is opened again; a text sent afterwards is
// newer than the revoked one, which then no longer counts, and a revoke of the only text left
// names its time beside no item.
TEST_F(AccountCRoadTest, ChatSummariesNameTheNewestRevokedTimeAlsoAfterReopening) {
    ASSERT_FALSE(HasFatalFailure());
    const auto kept = alice_.sendText(bob_, "words kept");
    const std::string keptId = kept->messageId;
    deliver(*kept, keptId);
    const auto revoked = alice_.sendText(bob_, "words revoked");
    const std::string revokedId = revoked->messageId;
    deliver(*revoked, revokedId);
    ASSERT_FALSE(HasFatalFailure());
    const CProfile::ChatSummary before = bob_.chatSummary();
    ASSERT_EQ(before.itemMessageId, revokedId);
    EXPECT_EQ(before.revokedAt, "");
    EXPECT_EQ(alice_.chatSummary(), before);
    const std::string revokedTime = before.itemCreatedAt;

    const auto revoke = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE, revokedId, 0, "");
    deliver(*revoke, revokedId);
    ASSERT_FALSE(HasFatalFailure());
    const CProfile::ChatSummary afterRevoke = bob_.chatSummary();
    EXPECT_EQ(afterRevoke.itemMessageId, keptId);
    EXPECT_LT(afterRevoke.itemCreatedAt, revokedTime);
    EXPECT_EQ(afterRevoke.revokedAt, revokedTime);
    EXPECT_EQ(alice_.chatSummary(), afterRevoke);
    for (CProfile* profile : {&alice_, &bob_}) {
        ASSERT_TRUE(profile->reopen());
        EXPECT_EQ(profile->chatSummary(), afterRevoke) << profile->databaseFile();
    }

    const auto later = alice_.sendText(bob_, "words after");
    const std::string laterId = later->messageId;
    deliver(*later, laterId);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(bob_.chatSummary().itemMessageId, laterId);
    EXPECT_EQ(bob_.chatSummary().revokedAt, "");

    for (const std::string& id : {keptId, laterId}) {
        const auto gone = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE, id, 0, "");
        deliver(*gone, id);
        ASSERT_FALSE(HasFatalFailure());
    }
    const CProfile::ChatSummary empty = bob_.chatSummary();
    EXPECT_EQ(empty.itemMessageId, "");
    EXPECT_GT(empty.revokedAt, revokedTime);
    EXPECT_EQ(alice_.chatSummary(), empty);
}

// The two integer columns of the row `sql` reads for `id` (?1) from the database file, as
// anyone holding the disk could read them; {-1, -1} without one.
using RowMark = std::pair<std::int64_t, std::int64_t>;
RowMark markOnDisk(const std::string& database, const char* sql, const std::string& id) {
    sqlite3* connection = nullptr;
    RowMark mark{-1, -1};
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(statement, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            mark = {sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1)};
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return mark;
}

// The message's projection state and tombstone visibility.
RowMark deletedMark(const std::string& database, const std::string& messageId) {
    return markOnDisk(database,
                      "SELECT p.state,t.visibility FROM runtime_projections AS p JOIN runtime_message_tombstones AS t"
                      " ON t.message_id=p.message_id WHERE p.message_id=?1;",
                      messageId);
}

// The outbox record's state and revision.
RowMark outboxMark(const std::string& database, const std::string& outboxId) {
    return markOnDisk(database, "SELECT state,revision FROM account_security_outbox WHERE outbox_id=?1;", outboxId);
}

// A revoke that has settled on both sides leaves the words nowhere on either disk, in the
// database file or its write-ahead log, while both keep the message as deleted; the sender's own
// copies of the message and of its edit, delivered only after the revoke, are settled and change
// nothing.
TEST_F(AccountCRoadTest, RevokeLeavesTheWordsOnNeitherDisk) {
    ASSERT_FALSE(HasFatalFailure());
    const std::string first = "first words that a revoke must wipe";
    const std::string second = "edited words that a revoke must wipe";
    const auto text = alice_.sendText(bob_, first);
    const std::string messageId = text->messageId;
    const std::optional<DeliveredCopy> lateText = deliverToBob(*text, messageId);
    ASSERT_TRUE(lateText.has_value());
    const auto edit = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_EDIT, messageId, 1, second);
    const std::optional<DeliveredCopy> lateEdit = deliverToBob(*edit, messageId);
    ASSERT_TRUE(lateEdit.has_value());
    const std::vector<std::pair<std::string, std::string>> edited{{messageId, second}};
    ASSERT_EQ(bob_.history(), edited);
    ASSERT_EQ(alice_.history(), edited);

    const auto revoke = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE, messageId, 0, "");
    deliver(*revoke, messageId);
    ASSERT_FALSE(HasFatalFailure());
    receiveOwnCopy(*lateText);
    receiveOwnCopy(*lateEdit);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(alice_.history().empty()) << "the late copies bring nothing back";
    EXPECT_TRUE(bob_.history().empty());

    for (const CProfile* profile : {&alice_, &bob_}) {
        for (const std::string suffix : {"", "-wal"}) {
            const std::string file = profile->databaseFile() + suffix;
            EXPECT_FALSE(fileHolds(file, first)) << file;
            EXPECT_FALSE(fileHolds(file, second)) << file;
        }
        EXPECT_TRUE(std::filesystem::exists(profile->databaseFile() + "-wal")) << "the log is truncated, not gone";
    }
    for (const CProfile* profile : {&alice_, &bob_}) {
        EXPECT_EQ(deletedMark(profile->databaseFile(), messageId), RowMark(3, 2)) << profile->databaseFile();
    }
}

// The texts of `needles` that the database file or its write-ahead log of `profile` holds.
std::vector<std::string> heldOnDisk(const CProfile& profile, const std::vector<std::string>& needles) {
    std::vector<std::string> held;
    for (const std::string suffix : {"", "-wal"}) {
        for (const std::string& needle : needles) {
            if (fileHolds(profile.databaseFile() + suffix, needle)) held.push_back(suffix + ": " + needle);
        }
    }
    return held;
}

// Runs one SQL statement on the profile's database file through a connection of its own.
void execOnFile(const CProfile& profile, const char* sql) {
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open_v2(profile.databaseFile().c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(connection, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(connection);
    sqlite3_close(connection);
}

std::vector<std::string> inboxEnvelopeIds(const CProfile& profile) {
    std::vector<std::string> ids;
    sqlite3* connection = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(profile.databaseFile().c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(connection, "SELECT envelope_id FROM account_security_inbox ORDER BY seq;", -1, &statement,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return ids;
}

// A revoke takes the sealed forms of the words too, on both sides: no copy of the message, of its
// edit or of the revoke, settled before the revoke or delivered after it, and no final record of
// the sender still holds what was sealed; a history fetch that delivers an erased copy again is
// still answered as that copy, and every copy set back to admitted and processed once more opens
// for nobody and brings nothing back.
TEST_F(AccountCRoadTest, RevokeLeavesNoSealedCopyThatOpens) {
    ASSERT_FALSE(HasFatalFailure());
    const auto text = alice_.sendText(bob_, "sealed words that a revoke must wipe");
    const std::string messageId = text->messageId;
    const std::optional<DeliveredCopy> lateText = deliverToBob(*text, messageId);
    ASSERT_TRUE(lateText.has_value());
    const auto edit = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_EDIT, messageId, 1, "sealed edit words");
    deliver(*edit, messageId);
    const auto revoke = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE, messageId, 0, "");
    deliver(*revoke, messageId);
    receiveOwnCopy(*lateText);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GE(sealed_.size(), 6u);

    for (const CProfile* profile : {&alice_, &bob_}) {
        EXPECT_EQ(heldOnDisk(*profile, sealed_), std::vector<std::string>{}) << profile->databaseFile();
    }

    // The service's history delivers the copy again, byte for byte as it first did.
    const VeskRuntimeAccountInboundRequestV2 again = lateText->request(alice_.generation());
    VeskRuntimeAccountInboxResultV2 readopted{};
    readopted.size = sizeof readopted;
    readopted.version = 2;
    ASSERT_EQ(vesk_runtime_handle_account_adopt_v2(alice_.handle(), &again, &readopted), VESK_RUNTIME_RETURN_RAN);
    EXPECT_EQ(readopted.status, VESK_RUNTIME_ACCOUNT_OK) << "the erased copy is still the copy delivered";
    EXPECT_EQ(readopted.inboxState, static_cast<std::uint32_t>(VESK_RUNTIME_INBOX_ACKNOWLEDGED));
    EXPECT_EQ(heldOnDisk(alice_, sealed_), std::vector<std::string>{}) << "the delivered bytes are not written back";

    for (CProfile* profile : {&alice_, &bob_}) {
        execOnFile(*profile, "UPDATE account_security_inbox SET state=1,reason='';");
        const std::vector<std::string> envelopes = inboxEnvelopeIds(*profile);
        EXPECT_EQ(envelopes.size(), 3u);
        for (const std::string& envelope : envelopes) {
            auto request = requestOf<VeskRuntimeAccountInboxRequestV2>(2);
            request.generation = profile->generation();
            request.accountEnvelopeId = viewOf(envelope);
            VeskRuntimeAccountInboxResultV2 processed{};
            processed.size = sizeof processed;
            processed.version = 2;
            ASSERT_EQ(vesk_runtime_handle_account_process_v2(profile->handle(), &request, &processed),
                      VESK_RUNTIME_RETURN_RAN);
            EXPECT_EQ(processed.status, VESK_RUNTIME_ACCOUNT_OK) << envelope;
            EXPECT_EQ(processed.inboxState, static_cast<std::uint32_t>(VESK_RUNTIME_INBOX_REJECTED))
                << envelope << ": no key opens an erased copy";
        }
        EXPECT_TRUE(profile->history().empty()) << profile->databaseFile();
    }
}

// An edit still waiting for its answer when the revoke of its message is accepted (the service
// took the edit first, its acknowledgement has not come back) ends with the revoke: failed for
// good, nothing left to send, and its words on neither file of the sender's disk at once, also
// after the runtime is opened again. Its acknowledgement, arriving late, changes nothing; its
// copies, delivered after the revoke, leave nothing of it on either disk.
TEST_F(AccountCRoadTest, AnEditWaitingWhenTheRevokeIsAcceptedEndsWithIt) {
    ASSERT_FALSE(HasFatalFailure());
    const std::string words = "waiting edit words that a revoke must wipe";
    const auto text = alice_.sendText(bob_, "words of the message");
    const std::string messageId = text->messageId;
    deliver(*text, messageId);
    const auto edit = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_EDIT, messageId, 1, words);
    const std::string editOutboxId = edit->outboxId;
    const std::optional<CDelivery> editTaken = road_.service().accept(*edit);
    ASSERT_TRUE(editTaken.has_value());
    rememberSealed(*edit, *editTaken);
    ASSERT_NE(heldOnDisk(alice_, {words}), std::vector<std::string>{}) << "the waiting edit keeps its words";

    const auto revoke = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE, messageId, 0, "");
    deliver(*revoke, messageId);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(alice_.pendingStatus(), static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_NOT_FOUND))
        << "nothing is left to send";
    const RowMark ended = outboxMark(alice_.databaseFile(), editOutboxId);
    EXPECT_EQ(ended.first, 4) << "the edit failed for good";
    EXPECT_EQ(heldOnDisk(alice_, {words}), std::vector<std::string>{}) << "before any late answer";

    const auto late = alice_.complete(*edit, editTaken->acceptance);
    EXPECT_EQ(late->status, static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_CONFLICT));
    EXPECT_EQ(outboxMark(alice_.databaseFile(), editOutboxId), ended) << "the late acknowledgement changes nothing";

    const auto bobs = bob_.receive(editTaken->recipientCopy);
    EXPECT_EQ(bobs->status, VESK_RUNTIME_ACCOUNT_OK);
    receiveOwnCopy(editTaken->senderCopy);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(alice_.history().empty());
    EXPECT_TRUE(bob_.history().empty());
    std::vector<std::string> needles = sealed_;
    needles.push_back(words);
    for (const CProfile* profile : {&alice_, &bob_}) {
        EXPECT_EQ(heldOnDisk(*profile, needles), std::vector<std::string>{}) << profile->databaseFile();
    }

    ASSERT_TRUE(alice_.reopen());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(alice_.pendingStatus(), static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_NOT_FOUND));
    EXPECT_EQ(outboxMark(alice_.databaseFile(), editOutboxId), ended);
    EXPECT_EQ(heldOnDisk(alice_, needles), std::vector<std::string>{});
}

// The sealed copies' ciphertexts of a dispatched record, as its submission carries them.
std::vector<std::string> sealedCiphertexts(const RoadOutboundResult& dispatched) {
    const nlohmann::json submission = nlohmann::json::parse(
        std::string(reinterpret_cast<const char*>(dispatched.submission), dispatched.submissionLength), nullptr, false);
    std::vector<std::string> sealed;
    for (const char* copy : {"senderCopy", "recipientCopy"}) {
        sealed.push_back(submission.value("accountArtifact", nlohmann::json::object())
                             .value(copy, nlohmann::json::object())
                             .value("ciphertext", ""));
    }
    return sealed;
}

// The record's stored bytes in the database file, as anyone holding the disk could read them.
std::vector<std::uint8_t> outboxRecordOnDisk(const std::string& database, const std::string& outboxId) {
    sqlite3* connection = nullptr;
    std::vector<std::uint8_t> record;
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "SELECT record FROM account_security_outbox WHERE outbox_id=?1;", -1,
                               &statement, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(statement, 1, outboxId.data(), static_cast<int>(outboxId.size()), SQLITE_STATIC) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 0));
            record.assign(bytes, bytes + sqlite3_column_bytes(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return record;
}

// An edit the service refused for good before the revoke (a REVISION_CONFLICT, which the client
// answers with the fail entry's invalid input) has no mutation recorded for it, yet the accepted
// revoke takes its words and its sealed copies off both files of the sender's disk. The revoke's
// own copy, arriving after, changes nothing of the erased record, nor does opening the runtime
// again.
TEST_F(AccountCRoadTest, AnEditRefusedBeforeTheRevokeLeavesItsWordsOnNeitherDisk) {
    ASSERT_FALSE(HasFatalFailure());
    constexpr std::uint32_t kRefusedAsInvalidInput = 4;  // the fail entry's INVALID_INPUT
    const std::string words = "refused edit words that a revoke must wipe";
    const auto text = alice_.sendText(bob_, "words of the message");
    const std::string messageId = text->messageId;
    deliver(*text, messageId);
    const auto edit = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_EDIT, messageId, 1, words);
    const std::string editOutboxId = edit->outboxId;
    const auto refused = alice_.fail(*edit, kRefusedAsInvalidInput);
    EXPECT_EQ(refused->status, static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_REFUSED));
    const RowMark given = outboxMark(alice_.databaseFile(), editOutboxId);
    ASSERT_EQ(given.first, 4) << "the edit failed for good";
    std::vector<std::string> needles = sealedCiphertexts(*edit);
    needles.push_back(words);
    ASSERT_EQ(heldOnDisk(alice_, needles).size(), needles.size()) << "kept while the message is shown";

    const auto revoke = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE, messageId, 0, "");
    const std::optional<DeliveredCopy> ownRevoke = deliverToBob(*revoke, messageId);
    ASSERT_TRUE(ownRevoke.has_value());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(heldOnDisk(alice_, needles), std::vector<std::string>{}) << "once the revoke is accepted";
    EXPECT_EQ(outboxMark(alice_.databaseFile(), editOutboxId), given) << "taken in place";
    const std::vector<std::uint8_t> erased = outboxRecordOnDisk(alice_.databaseFile(), editOutboxId);
    ASSERT_FALSE(erased.empty());

    receiveOwnCopy(*ownRevoke);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(outboxRecordOnDisk(alice_.databaseFile(), editOutboxId), erased);
    ASSERT_TRUE(alice_.reopen());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(outboxRecordOnDisk(alice_.databaseFile(), editOutboxId), erased);
    EXPECT_EQ(outboxMark(alice_.databaseFile(), editOutboxId), given);
    EXPECT_EQ(heldOnDisk(alice_, needles), std::vector<std::string>{});
    EXPECT_TRUE(alice_.history().empty());
}

// The row's state and ending as the read entry answers them.
std::pair<std::uint32_t, std::uint32_t> readEnding(const CProfile& profile, const std::string& outboxId) {
    auto request = requestOf<VeskRuntimeAccountOutboundRequestV2>(2);
    request.generation = profile.generation();
    request.outboxId = VeskRuntimeText{outboxId.data(), outboxId.size()};
    CallerStruct<VeskRuntimeAccountOutboundReadResultV1> read(1);
    EXPECT_EQ(vesk_runtime_handle_account_outbound_read_v2(profile.handle(), &request, read.get()),
              VESK_RUNTIME_RETURN_RAN);
    EXPECT_EQ(read->status, static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_OK));
    return {read->state, read->ending};
}

// An edit the service answers "its message is revoked" (fail_v3's failure 7) while the revoke of
// that message was taken by the service but its acknowledgement not read: the edit ends withdrawn,
// not refused; the words it carries stay while the message is shown here, and go off the disk
// with the revoke's acceptance. fail_v2 does not take failure 7 and leaves the edit waiting.
TEST_F(AccountCRoadTest, AnEditAnsweredRevokedWhileItsRevokeWaitsEndsWithdrawnAndLosesItsWordsWithIt) {
    ASSERT_FALSE(HasFatalFailure());
    constexpr std::uint32_t kAcceptanceUnknown = 1;
    constexpr std::uint32_t kMessageRevoked = 7;
    const std::string words = "edit words answered revoked that the revoke must wipe";
    const auto text = alice_.sendText(bob_, "words of the message");
    const std::string messageId = text->messageId;
    deliver(*text, messageId);
    const auto edit = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_EDIT, messageId, 1, words);
    const std::string editOutboxId = edit->outboxId;
    const auto revoke = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE, messageId, 0, "");
    const std::optional<CDelivery> revokeTaken = road_.service().accept(*revoke);
    ASSERT_TRUE(revokeTaken.has_value());
    rememberSealed(*revoke, *revokeTaken);
    EXPECT_EQ(alice_.fail(*revoke, kAcceptanceUnknown)->status, static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_OK));

    EXPECT_EQ(alice_.fail(*edit, kMessageRevoked)->status, static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_INVALID))
        << "version 2 takes 1..6";
    EXPECT_EQ(readEnding(alice_, editOutboxId), std::make_pair(3u, 0u)) << "the edit still waits";
    EXPECT_EQ(alice_.fail(*edit, kMessageRevoked, 3)->status, static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_REFUSED));
    EXPECT_EQ(readEnding(alice_, editOutboxId),
              std::make_pair(4u, static_cast<std::uint32_t>(VESK_RUNTIME_OUTBOUND_ENDING_WITHDRAWN)));
    std::vector<std::string> needles = sealedCiphertexts(*edit);
    needles.push_back(words);
    ASSERT_EQ(heldOnDisk(alice_, needles).size(), needles.size()) << "kept while the message is shown";

    EXPECT_EQ(alice_.complete(*revoke, revokeTaken->acceptance)->status,
              static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_OK));
    EXPECT_EQ(bob_.receive(revokeTaken->recipientCopy)->status, static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_OK));
    receiveOwnCopy(revokeTaken->senderCopy);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(alice_.pendingStatus(), static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_NOT_FOUND));
    EXPECT_EQ(heldOnDisk(alice_, needles), std::vector<std::string>{}) << "once the revoke is accepted";
    EXPECT_EQ(readEnding(alice_, editOutboxId),
              std::make_pair(4u, static_cast<std::uint32_t>(VESK_RUNTIME_OUTBOUND_ENDING_WITHDRAWN)));
    EXPECT_TRUE(alice_.history().empty());
    EXPECT_TRUE(bob_.history().empty());
}

}  // namespace
}  // namespace vesk::runtime::testing
