// Establish, live decrypt and outbound encrypt over a real store, the real OpenSSL provider and
// the crypto tests' initiator on the remote side. Every failure must leave the database exactly
// as it was: no trust row, no binding, no session state.
#include "direct_services_fixture.h"

#include <gtest/gtest.h>
#include "runtime/store/inbound_store_support.h"
#include "runtime/support/test_parties.h"

#include "attachment_runtime/attachment_crypto_adapters.h"
#include "core/enum_number.h"
#include "crypto/base64.h"

#include <barrier>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using SessionCryptoStatus = DirectSessionCryptoStatus;
using parties::kSenderDeviceId;
using parties::kSenderSecurityId;

std::string textOfBytes(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Takes one session through its three uses in the order they depend on each other: the first
// message creates it, a live message moves it on, and a reply shows that both sides still hold
// matching states. Each step commits through a port on an envelope of its own.
TEST(DirectSessionCrypto, EstablishAdmitsTheFirstContactWithTheSession) {
    DirectSession test;
    StoreCommitPort port(test.store(), "establish-1");
    const DirectDecryptOutcome outcome = test.crypto.establishInbound(test.establishRequest("hello"), port);
    ASSERT_EQ(outcome.status, SessionCryptoStatus::none) << outcome.reason;
    EXPECT_EQ(textOfBytes(outcome.plaintext), "hello");
    // With no trust row for the sender beforehand, the first contact is let in but not vouched
    // for: the outcome is admitted, the new row is unverified, and one binding and one session are
    // written along with it.
    EXPECT_EQ(outcome.identityOutcome, numberOf(RemoteIdentityOutcome::admitted));
    EXPECT_EQ(test.trustOf(kSenderDeviceId).state, RemoteIdentityTrustState::unverified);
    EXPECT_EQ(test.queryInt("SELECT count(*) FROM session_identity_binding WHERE state=0;"), 1);
    EXPECT_EQ(sessionCount(test.store()), 1);
    // Counted from the database file as well as through the store, so a session known to the store
    // alone would not pass.
    EXPECT_EQ(committedSessionCount(test.fixture_.file()), 1);
    EXPECT_EQ(test.crypto.cryptoStorageIdentity(), test.store().storageIdentity());
    // The call must give back both the in-flight mark and the lock. A key left in the set would
    // make the next establishment on it answer sessionBusy.
    EXPECT_FALSE(test.inFlight.contains(test.sessionKey));
    EXPECT_EQ(test.locks.size(), 0u);

    // A further message on the session, then a reply the initiator opens.
    test.admitLive("live-1");
    const std::string next = test.initiator.message(parties::kChatId, "client-1", "again");
    // "establish-1" already carries its record, so the live message needs a port on a fresh
    // envelope. The bytes to open come from the request, not from the admitted row.
    StoreCommitPort livePort(test.store(), "live-1");
    const DirectDecryptOutcome live =
        test.crypto.decryptLive({test.sessionKey, "message-live-1", "2026-12-17T10:01:00.000000Z",
                                 std::vector<std::uint8_t>(next.begin(), next.end())},
                                livePort);
    ASSERT_EQ(live.status, SessionCryptoStatus::none);
    EXPECT_EQ(textOfBytes(live.plaintext), "again");
    // Accepted, not admitted: the sender's trust row exists by now and is matched instead of
    // created.
    EXPECT_EQ(live.identityOutcome, numberOf(RemoteIdentityOutcome::accepted));

    // This port can record a ciphertext only on an admitted envelope, so even the send gets one.
    test.admitLive("out-1");
    StoreCommitPort sendPort(test.store(), "out-1");
    const DirectEncryptOutcome sent = test.crypto.encryptOutbound(
        {test.sessionKey, parties::kChatId, "client-2", "2026-12-17T10:02:00.000000Z", {'r', 'e', 'p', 'l', 'y'}},
        sendPort);
    ASSERT_EQ(sent.status, SessionCryptoStatus::none);
    EXPECT_EQ(test.initiator.open(textOfBytes(sent.ciphertext)), "reply");
}

// Every case starts from a valid request on a fresh store and spoils one thing. The database dump
// before and after the call must be identical, whether the call stops at a check or after the
// message has been opened.
TEST(DirectSessionCrypto, FailuresWriteNothing) {
    struct Case {
        const char* name;
        // May alter the services, the request or the port; it runs before the first dump.
        std::function<void(DirectSession&, InboundEstablishRequest&, StoreCommitPort&)> change;
        SessionCryptoStatus status;
        std::uint32_t bindingStatus;
    };
    // The cases reach different depths. A busy key is planted in the in-flight set by the test
    // itself. A refused plaintext has already been decrypted when the port says no. A refused
    // commit leaves the store's transaction open, so the dump can match only if the crypto rolls
    // back. For the foreign store the port answers its own address, because a null identity would
    // mean the real store's. The last case asks for one-time prekey 42 although the local party
    // was made with 41.
    const std::vector<Case> cases = {
        {"bad prekey signature",
         [](DirectSession& t, InboundEstablishRequest& r, StoreCommitPort&) {
             // The local party's signature is well formed, but it was made with another identity
             // key over another prekey, so it cannot verify for the sender.
             r.senderSignedPrekeySignature = t.local.signature;
         },
         SessionCryptoStatus::sessionIdentityValidationFailed, 0},
        {"busy session key",
         [](DirectSession& t, InboundEstablishRequest&, StoreCommitPort&) { t.inFlight.tryInsert(t.sessionKey); },
         SessionCryptoStatus::sessionBusy, 0},
        {"plaintext refused", [](DirectSession&, InboundEstablishRequest&, StoreCommitPort& p) { p.refusePlaintext = true; },
         SessionCryptoStatus::cryptoProjectionRejected, 0},
        {"commit refused", [](DirectSession&, InboundEstablishRequest&, StoreCommitPort& p) { p.failCommit = true; },
         SessionCryptoStatus::cryptoOutcomeCommitFailed, 0},
        {"commit port on another store",
         [](DirectSession&, InboundEstablishRequest&, StoreCommitPort& p) { p.identity = &p; },
         SessionCryptoStatus::cryptoOutcomeCommitFailed, 0},
        {"envelope naming another one-time prekey",
         [](DirectSession&, InboundEstablishRequest& r, StoreCommitPort&) { r.localOneTimePrekeyId = 42; },
         SessionCryptoStatus::cryptoInputRejected, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectSession test;
        InboundEstablishRequest request = test.establishRequest();
        StoreCommitPort port(test.store(), "establish-1");
        c.change(test, request, port);
        const std::string before = test.dump();
        const DirectDecryptOutcome outcome = test.crypto.establishInbound(request, port);
        EXPECT_EQ(outcome.status, c.status) << outcome.reason;
        EXPECT_EQ(outcome.bindingStatus, c.bindingStatus);
        // Must hold for the cases that did decrypt as well: text whose commit failed is not handed
        // out.
        EXPECT_TRUE(outcome.plaintext.empty());
        EXPECT_EQ(test.dump(), before);
        // Failing paths have to release the session lock too, or the table would keep an entry for
        // the key.
        EXPECT_EQ(test.locks.size(), 0u);
    }
}

// Passing failures (the provider, the store) are marked with binding status 5 so the pipelines
// retry them; only refusals of the bundle or the identity are final.
TEST(DirectSessionCrypto, TransientFailuresAreNotIdentityRefusals) {
    struct Case {
        const char* name;
        std::function<void(DirectSession&, InboundEstablishRequest&)> change;
        SessionCryptoStatus status;
        // Together the two numbers tell a caller whether to try again: binding status failed marks
        // a passing fault, while 0 beside a refusing identity outcome means the answer will stay
        // the same.
        std::uint32_t identityOutcome;
        std::uint32_t bindingStatus;
    };
    // The first two cases are faults in checking the identity and expect binding status failed;
    // the last two are real refusals and expect 0. The status alone does not separate them:
    // sessionIdentityValidationFailed appears both for the unreadable row and for the invalid
    // candidate with user number "0".
    const std::vector<Case> cases = {
        {"identity key that is no curve point",
         [](DirectSession&, InboundEstablishRequest& r) {
             // The key has the form of an uncompressed point, a 0x04 marker and two 32-byte
             // coordinates, and is valid base64. What is wrong is that the coordinates do not lie
             // on the curve, so the fault shows when the key is used, not when its form is looked
             // at.
             std::vector<std::uint8_t> point(65, 0x01);
             point[0] = 0x04;
             r.senderIdentityPublicKey = crypto::base64Encode(point.data(), point.size());
         },
         SessionCryptoStatus::sessionIdentityValidationFailed, 0, numberOf(SessionIdentityStatus::failed)},
        {"trust row that cannot be read",
         [](DirectSession& t, InboundEstablishRequest&) {
             // The row is written with plain SQL because its state, 9, is meant to be one the
             // store cannot load. The admission then reports failed, which says nothing about the
             // sender and so must stay open to a retry.
             ASSERT_EQ(execUnchecked(t.store(), "INSERT INTO remote_identity_trust VALUES('1001', '" +
                                                    std::string(kSenderDeviceId) + "', 'key', 9, 1);"),
                       SQLITE_OK);
         },
         SessionCryptoStatus::sessionIdentityValidationFailed, numberOf(RemoteIdentityOutcome::failed),
         numberOf(SessionIdentityStatus::failed)},
        {"revoked identity (final)",
         [](DirectSession& t, InboundEstablishRequest& r) {
             // The stored key is the one the request carries, so the refusal comes from the
             // revoked state and not from a changed key.
             t.storeTrust(kSenderDeviceId, r.senderIdentityPublicKey, RemoteIdentityTrustState::revoked, 2);
         },
         SessionCryptoStatus::sessionIdentityBlocked, numberOf(RemoteIdentityOutcome::revoked), 0},
        {"candidate invalid (final)",
         [](DirectSession&, InboundEstablishRequest& r) { r.senderUserNumber = "0"; },
         SessionCryptoStatus::sessionIdentityValidationFailed, numberOf(RemoteIdentityOutcome::candidateInvalid), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectSession test;
        InboundEstablishRequest request = test.establishRequest();
        c.change(test, request);
        // Taken after the change, because two of the cases insert a trust row themselves; a dump
        // taken earlier would count that row as a write of the call.
        const std::string before = test.dump();
        StoreCommitPort port(test.store(), "establish-1");
        const DirectDecryptOutcome outcome = test.crypto.establishInbound(request, port);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.identityOutcome, c.identityOutcome);
        EXPECT_EQ(outcome.bindingStatus, c.bindingStatus);
        EXPECT_EQ(test.dump(), before);
    }
}

// A block that does write something, unlike the failures above: the new device gets a trust row to
// be verified later, but neither a binding nor a session.
TEST(DirectSessionCrypto, FurtherDeviceWaitsForVerificationWithoutASession) {
    DirectSession test;
    // Another device of the same user is already verified, so the sender is no first contact.
    // Without this row the same request would be admitted as unverified.
    test.storeTrust(parties::numberedUuid('4', 6), "key-o", RemoteIdentityTrustState::verified, 1);
    StoreCommitPort port(test.store(), "establish-1");
    const DirectDecryptOutcome outcome = test.crypto.establishInbound(test.establishRequest(), port);
    EXPECT_EQ(outcome.status, SessionCryptoStatus::sessionIdentityBlocked);
    EXPECT_EQ(outcome.identityOutcome, numberOf(RemoteIdentityOutcome::newDeviceRequiresVerification));
    EXPECT_EQ(test.trustOf(kSenderDeviceId).state, RemoteIdentityTrustState::pendingVerification);
    EXPECT_EQ(test.queryInt("SELECT count(*) FROM session_identity_binding;"), 0);
    EXPECT_EQ(sessionCount(test.store()), 0);
}

// One live request is tried twice, first against a port that refuses the plaintext and then
// against a blocked binding; a send on an unknown key follows.
TEST(DirectSessionCrypto, UsesOfASessionCheckItsBinding) {
    DirectSession test;
    test.establish();
    test.admitLive("live-1");
    const std::string next = test.initiator.message(parties::kChatId, "client-1", "again");
    const LiveDecryptRequest request{test.sessionKey, "message-live-1", "2026-12-17T10:01:00.000000Z",
                                     std::vector<std::uint8_t>(next.begin(), next.end())};

    // A refused commit leaves the session state as it was.
    std::vector<std::uint8_t> stateBefore;
    // Decrypting moves the session state on, so the stored record is compared byte for byte. If a
    // refused commit saved the new state, the same message could not be opened again on a retry.
    ASSERT_EQ(test.store().loadCryptoSession(test.sessionKey, stateBefore), RecordLoadStatus::found);
    StoreCommitPort refusing(test.store(), "live-1");
    refusing.refusePlaintext = true;
    EXPECT_EQ(test.crypto.decryptLive(request, refusing).status, SessionCryptoStatus::cryptoProjectionRejected);
    std::vector<std::uint8_t> stateAfter;
    ASSERT_EQ(test.store().loadCryptoSession(test.sessionKey, stateAfter), RecordLoadStatus::found);
    EXPECT_EQ(stateAfter, stateBefore);

    // The block is laid on the sender's device, and the session is stopped through its binding.
    // The message and the envelope "live-1" are both still usable, so the refusal below can come
    // from the block alone.
    ASSERT_TRUE(test.bindings.blockRemoteDevice(kSenderSecurityId, kSenderDeviceId,
                                                BindingBlockReason::identityRevoked));
    StoreCommitPort port(test.store(), "live-1");
    const DirectDecryptOutcome blocked = test.crypto.decryptLive(request, port);
    EXPECT_EQ(blocked.status, SessionCryptoStatus::sessionIdentityBlocked);
    EXPECT_EQ(blocked.bindingStatus, numberOf(SessionIdentityStatus::securityBlocked));

    // Neither a binding nor a session exists under this key, and the missing binding is what gets
    // reported. It counts as a failed validation, not as a block.
    const DirectEncryptOutcome unbound =
        test.crypto.encryptOutbound({"no-such-session", parties::kChatId, "client-2", "ctx", {'x'}}, port);
    EXPECT_EQ(unbound.status, SessionCryptoStatus::sessionIdentityValidationFailed);
    EXPECT_EQ(unbound.bindingStatus, numberOf(SessionIdentityStatus::bindingMissing));
}

// The composition's one crypto context serves every session and the attachment services at once:
// a decryption and a send on a live session, the establishment of further sessions and an
// attachment chunk, each from its own thread (run under ThreadSanitizer too). An establishment
// checks its sender's signed prekey before it takes any lock, so the two establishing threads use
// the context's key cache at the same moments, outside the store lock that orders the live
// session's calls; between them they name more senders than the cache holds, so every check
// replaces an entry. Every commit is refused, so each round repeats the same crypto work on
// unchanged states.
TEST(DirectSessionCrypto, SessionsAndAnAttachmentChunkShareTheContextFromFourThreads) {
    DirectSession test;
    test.establish();

    // Further remote users' devices, each with a first envelope that establishes a session of its own.
    const auto arrivals = [&test](int firstOwner, char digit) {
        // Builds five complete arrivals, numbered from firstOwner. All of this happens before the
        // threads start, so the concurrent part does nothing but the calls under test.
        std::vector<std::pair<InboundEstablishRequest, std::string>> requests;
        for (int owner = firstOwner; owner < firstOwner + 5; ++owner) {
            const std::string ownerId = std::to_string(owner);
            crypto::test::Party remote = crypto::test::makeParty(test.context(), "remote-" + ownerId, 0);
            remote.ownerId = ownerId;
            remote.deviceId = parties::numberedUuid(digit, static_cast<std::uint64_t>(owner));
            // Each arrival has local keys of its own under the test device's ids. The request
            // takes its private keys from this party, so they fit the envelope the initiator wrote
            // for it.
            crypto::test::Party local = crypto::test::makeParty(test.context(), "local-" + ownerId, 42);
            local.ownerId = test.local.ownerId;
            local.deviceId = test.local.deviceId;
            crypto::test::Initiator initiator{test.context(), remote, local, {}, {}, {}, {}};
            EXPECT_TRUE(initiator.establish());
            InboundEstablishRequest request = test.establishRequestBetween(
                local, remote, initiator.firstMessage(parties::kChatId, "client-" + ownerId, "hello from " + ownerId));
            // Replaces the fixture's shared session key. With one key for all, the establishing
            // threads would meet in the in-flight set and get sessionBusy instead of running side
            // by side.
            request.sessionKey = "direct:v1:session-of-" + ownerId;
            const std::string envelopeId = "establish-" + ownerId;
            InboundEnvelopeRecord establishing = inbound_store::establishEnvelope(envelopeId);
            // The envelope is admitted under the same session key as the request. The key is
            // copied here, before the request is moved into the list below.
            establishing.sessionKey = std::vector<std::uint8_t>(request.sessionKey.begin(), request.sessionKey.end());
            EXPECT_EQ(test.store().admitInboundEnvelope(establishing), InboundAdmission::admitted);
            requests.emplace_back(std::move(request), envelopeId);
        }
        return requests;
    };
    // The owners are 1003 to 1007 here and 1008 to 1012 in the next list, ten different senders
    // and none of them the fixture's "1001".
    const auto second = arrivals(1003, '7');
    const auto third = arrivals(1008, '8');

    // Both attachment services use the test's handle, and so the same crypto context as the
    // sessions.
    AttachmentCryptoMaterialCreator creator(&test.handle);
    AttachmentCryptoChunkEncryptor encryptor(&test.handle);
    const AttachmentMaterialResult material = creator.createMaterial(1000, {});
    ASSERT_EQ(material.status, AttachmentMaterialStatus::kCreated);
    const std::vector<std::uint8_t> chunk(1000, 0x5a);

    // Sealed once and opened in every round. That works because the refused commits leave the
    // stored session state where it was.
    const std::string next = test.initiator.message(parties::kChatId, "client-1", "again");
    const LiveDecryptRequest live{test.sessionKey, "message-live-1", "2026-12-17T10:01:00.000000Z",
                                  std::vector<std::uint8_t>(next.begin(), next.end())};

    // With five requests per list, twelve rounds go through the list twice and then repeat its
    // first two.
    constexpr int kRounds = 12;
    // The four threads begin each round together, so the establishments' checks meet in the cache.
    std::barrier roundStart(4);
    // The loops use EXPECT and not ASSERT: a thread that returned early would stop arriving at the
    // barrier, and the other three would wait for it forever.
    std::thread liveSession([&] {
        for (int round = 0; round < kRounds; ++round) {
            roundStart.arrive_and_wait();
            StoreCommitPort refusing(test.store(), "establish-1");
            refusing.refusePlaintext = true;
            EXPECT_EQ(test.crypto.decryptLive(live, refusing).status, SessionCryptoStatus::cryptoProjectionRejected);
            // The port's refusePlaintext flag does not reach a send, so this one is stopped by the
            // store: establish() has used up "establish-1", and a second record on it fails once
            // the text is encrypted.
            StoreCommitPort refused(test.store(), "establish-1");  // processed: the record is refused
            const DirectEncryptOutcome sent = test.crypto.encryptOutbound(
                {test.sessionKey, parties::kChatId, "client-2", "2026-12-17T10:02:00.000000Z", {'h', 'i'}}, refused);
            EXPECT_EQ(sent.status, SessionCryptoStatus::cryptoOutcomeCommitFailed);
        }
    });
    const auto establishing = [&](const std::vector<std::pair<InboundEstablishRequest, std::string>>& requests) {
        for (int round = 0; round < kRounds; ++round) {
            roundStart.arrive_and_wait();
            // The lists are only read while the threads run, so handing out references needs no
            // lock.
            const auto& [request, envelopeId] = requests[static_cast<std::size_t>(round) % requests.size()];
            StoreCommitPort refusing(test.store(), envelopeId);
            refusing.refusePlaintext = true;
            const DirectDecryptOutcome opened = test.crypto.establishInbound(request, refusing);
            EXPECT_EQ(opened.status, SessionCryptoStatus::cryptoProjectionRejected) << opened.reason;
        }
    };
    // std::thread copies its arguments; std::cref passes the list itself, which outlives the
    // threads because they are joined below.
    std::thread secondEstablisher(establishing, std::cref(second));
    std::thread thirdEstablisher(establishing, std::cref(third));
    std::thread attachment([&] {
        for (int round = 0; round < kRounds; ++round) {
            roundStart.arrive_and_wait();
            // Every round seals chunk 0 under the same material, so a differing status could only
            // come from the work going on beside it.
            const AttachmentCryptoBytesResult sealed =
                encryptor.encryptChunk(material.opaqueCryptoRecord.bytes(), 0, chunk);
            EXPECT_EQ(sealed.status, numberOf(AttachmentChunkEncryptStatus::kEncrypted));
        }
    });
    // The threads hold references to this test's locals, so all four must have ended before the
    // final checks and before the function returns.
    liveSession.join();
    secondEstablisher.join();
    thirdEstablisher.join();
    attachment.join();
    // The one session is the one made by establish(); the ten further senders left none, since
    // each of their commits was refused.
    EXPECT_EQ(sessionCount(test.store()), 1);
    EXPECT_EQ(test.locks.size(), 0u);
}

}  // namespace
}  // namespace vesk::runtime::testing
