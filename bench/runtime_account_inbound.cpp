// Receiving account text messages: 10,000 sealed copies from one trusted sender, each adopted,
// processed (checked, opened, decoded and applied to the conversation) and its acknowledgement
// confirmed, one account transaction per step, on a database file on the machine's disk.
// BM_BareInsertTransactions runs the same number of one-row INSERT transactions with
// synchronous=FULL on a plain table in the same folder: the floor that durable commits set.
// Run by hand: build/bench/bench_runtime --benchmark_filter='Inbound|BareInsert'.
#include "account/account_inbound_envelope.h"
#include "account_runtime/account_key_ceremony.h"
#include "account_runtime/account_security_runtime.h"
#include "core/enum_number.h"
#include "crypto/account/account_keys.h"
#include "crypto/account/account_seal.h"
#include "crypto/base64.h"
#include "crypto/capability_bundle.h"
#include "crypto/message_container.h"
#include "crypto/sender_header.h"
#include "crypto_engine/crypto_core_handle.h"
#include "lifecycle_runtime/runtime_lifecycle.h"
#include "runtime/support/temp_database.h"
#include "store/account/account_security_runner.h"
#include "store/sqlite_runtime_store.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vesk::runtime;
namespace crypto = vesk::crypto;

constexpr int kEnvelopes = 10000;
constexpr char kProfile[] = "bench-profile";
constexpr char kOwnUserId[] = "b0000000-0000-4000-8000-00000000000b";
constexpr char kOwnSecurityId[] = "2002";
constexpr char kSenderUserId[] = "a0000000-0000-4000-8000-00000000000a";
constexpr char kSenderSecurityId[] = "1001";
constexpr char kSenderDeviceId[] = "ad000000-0000-4000-8000-00000000000a";
constexpr char kChatId[] = "c0000000-0000-4000-8000-00000000000c";

class MemoryKeys final : public SecureKeyStoragePort {
public:
    AccountMasterLoad loadAccountMaster(std::int32_t generation) override {
        AccountMasterLoad load;
        const auto found = masters.find(generation);
        load.status = found == masters.end() ? RecordLoadStatus::none : RecordLoadStatus::found;
        if (found != masters.end()) load.bytes = SensitiveBytes(std::vector<std::uint8_t>(found->second));
        return load;
    }
    AccountMasterStore storeAccountMaster(std::int32_t generation, std::span<const std::uint8_t> master) override {
        const auto [found, inserted] = masters.emplace(generation, std::vector<std::uint8_t>(master.begin(), master.end()));
        return inserted || found->second == std::vector<std::uint8_t>(master.begin(), master.end())
                   ? AccountMasterStore::stored
                   : AccountMasterStore::differs;
    }
    std::optional<DeviceKeySet> loadDeviceKeySet() override { return std::nullopt; }
    DeviceKeySetReplace replaceDeviceKeySet(std::uint64_t, const DeviceKeySet&) override {
        return DeviceKeySetReplace::failed;
    }

    std::map<std::int32_t, std::vector<std::uint8_t>> masters;
};

std::string uuid(char prefix, int index) {
    char text[40];
    std::snprintf(text, sizeof text, "%c0000000-0000-4000-8000-%012d", prefix, index);
    return text;
}

std::string bundleOf(const crypto::AccountKeyPairs& keys, const char* userId, const char* securityId) {
    crypto::CapabilityBundle bundle{};
    // The record is zeroed, so copying the texts without their terminators leaves them terminated.
    std::memcpy(bundle.subjectUserId, userId, std::strlen(userId));
    std::memcpy(bundle.subjectSecurityAccountId, securityId, std::strlen(securityId));
    std::memcpy(bundle.scheme, "vesk-account-v2", 15);
    bundle.cryptoVersion = 2;
    bundle.generation = 1;
    std::memcpy(bundle.encryptionPublicKey, keys.encryption.publicKey, sizeof bundle.encryptionPublicKey);
    std::memcpy(bundle.signingPublicKey, keys.signing.publicKey, sizeof bundle.signingPublicKey);
    const CryptoCoreHandle handle;
    if (crypto::capabilityBundleSign(handle.context(), &bundle,
                                     {keys.signing.privateKey, crypto::kAccountPrivateKeyLength}) != crypto::kCryptoOk) {
        return {};
    }
    char text[crypto::kCapabilityBundleTextCapacity] = {};
    std::size_t length = 0;
    if (crypto::capabilityBundleWrite(&bundle, text, &length) != crypto::kCryptoOk) return {};
    return std::string(text, length);
}

// A recipient copy of text message `index`, sealed by the sender to the own encryption key.
std::optional<AccountInboundEnvelopeV2> sealedCopy(const CryptoCoreHandle& handle, const crypto::AccountKeyPairs& sender,
                                                   const std::uint8_t* ownEncryptionKey, int index) {
    AccountInboundEnvelopeV2 e;
    e.accountEnvelopeId = uuid('e', index);
    e.messageId = uuid('7', index);
    e.clientMessageId = uuid('d', index);
    e.chatId = kChatId;
    e.kind = "text";
    e.senderUserId = kSenderUserId;
    e.senderSecurityAccountId = kSenderSecurityId;
    e.senderDeviceId = kSenderDeviceId;
    e.logicalRecipientUserId = e.copyOwnerUserId = kOwnUserId;
    e.logicalRecipientSecurityAccountId = e.copyOwnerSecurityAccountId = kOwnSecurityId;
    e.copyRole = numberOf(AccountCopyRole::recipient);
    e.senderSigningGeneration = 1;
    e.generation = 1;
    e.seq = index + 1;
    e.createdAt = "2026-12-17T10:00:00Z";
    const std::string body = "A message of ordinary length, number " + std::to_string(index);

    crypto::AccountSealRequest request{};
    accountMessageContextOf(e, request.context);
    request.recipientEncryptionPublicKey = {ownEncryptionKey, crypto::kP256PublicKeyLength};
    request.senderSigningPublicKey = {sender.signing.publicKey, crypto::kP256PublicKeyLength};
    request.senderSigningPrivateKey = {sender.signing.privateKey, crypto::kAccountPrivateKeyLength};
    // Account texts travel in a message container bound to their conversation and client id.
    const crypto::MessageContainerRequest content{e.chatId.c_str(), e.clientMessageId.c_str(), nullptr,
                                                  reinterpret_cast<const std::uint8_t*>(body.data()), body.size()};
    crypto::ContainerBytes container = crypto::messageContainerEncodeV1(&content);
    if (container.status != crypto::kCryptoOk) {
        crypto::containerBytesFree(&container);
        return std::nullopt;
    }
    request.plaintext = {container.bytes, container.length};
    const auto sealed = std::make_unique<crypto::AccountSealResult>(crypto::accountMessageSeal(handle.context(), &request));
    crypto::containerBytesFree(&container);
    if (sealed->status != crypto::kCryptoOk) return std::nullopt;
    crypto::SenderHeader header{};
    std::memcpy(header.ephemeralPublicKey, sealed->ephemeralPublicKey, sizeof header.ephemeralPublicKey);
    std::memcpy(header.senderSignature, sealed->signature, sealed->signatureLength);
    header.senderSignatureLength = sealed->signatureLength;
    char text[crypto::kSenderHeaderTextCapacity] = {};
    std::size_t length = 0;
    if (crypto::senderHeaderWrite(&header, text, &length) != crypto::kCryptoOk) return std::nullopt;
    e.header.assign(text, length);
    e.ciphertext = crypto::base64Encode(sealed->ciphertext, sealed->ciphertextLength);
    e.nonce = crypto::base64Encode(sealed->nonce, crypto::kAccountNonceLength);
    return e;
}

// A registered profile that trusts the sender, and the copies waiting for it. Built per run of
// the benchmark (outside the timing) so every run starts from an empty inbox.
struct InboundFixture {
    testing::TempFolder folder;
    std::unique_ptr<SqliteRuntimeStore> store;
    MemoryKeys keys;
    RuntimeLifecycle lifecycle;
    RuntimeGeneration generation = 0;
    std::vector<AccountInboundEnvelopeV2> copies;
    std::string error;

    InboundFixture() {
        store = SqliteRuntimeStore::open(folder.databaseFile().string(), &error);
        if (store == nullptr) return;
        generation = lifecycle.openGeneration().generation;
        AccountBootstrap bootstrap;
        bootstrap.userId = kOwnUserId;
        bootstrap.securityId = kOwnSecurityId;
        bootstrap.mode = AccountBootstrapMode::registering;
        const std::vector<std::uint8_t> secret = {'b', 'e', 'n', 'c', 'h', 'm', 'a', 'r', 'k', '!'};
        const AccountKeyCeremonyResult registered =
            AccountKeyCeremony(*store, keys, lifecycle, kProfile).prepareRegistration(bootstrap, secret, 2, generation);
        if (registered.status != AccountSecurityStatus::ok) {
            fail("registration failed: " + registered.reason);
            return;
        }

        const CryptoCoreHandle handle;
        const std::vector<std::uint8_t> senderMaster(32, 0x5a);
        crypto::AccountKeyPairs sender = crypto::accountKeysDerive(handle.context(), {senderMaster.data(), 32});
        crypto::AccountKeyPairs own = crypto::accountKeysDerive(handle.context(), {keys.masters[1].data(), 32});
        AccountTrustCommand observe;
        observe.action = AccountTrustAction::observe;
        observe.subjectUserId = kSenderUserId;
        observe.subjectSecurityAccountId = kSenderSecurityId;
        observe.capabilityBundle = bundleOf(sender, kSenderUserId, kSenderSecurityId);
        const AccountSecurityResult trusted =
            AccountSecurityRuntime(*store, keys, lifecycle, kProfile).trust(observe, generation);
        if (trusted.status != AccountSecurityStatus::ok) {
            crypto::accountKeysWipe(&sender);
            crypto::accountKeysWipe(&own);
            fail("trust failed: " + trusted.reason);
            return;
        }
        copies.reserve(kEnvelopes);
        for (int index = 0; index < kEnvelopes; ++index) {
            std::optional<AccountInboundEnvelopeV2> copy = sealedCopy(handle, sender, own.encryption.publicKey, index);
            if (!copy) break;
            copies.push_back(std::move(*copy));
        }
        crypto::accountKeysWipe(&sender);
        crypto::accountKeysWipe(&own);
        if (copies.size() != kEnvelopes) fail("sealing failed");
    }

    void fail(std::string why) {
        error = std::move(why);
        store.reset();
    }
};

void BM_InboundTextAdoptProcessConfirm(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto fixture = std::make_unique<InboundFixture>();
        if (fixture->store == nullptr) {
            state.SkipWithError(fixture->error.c_str());
            return;
        }
        AccountSecurityRuntime runtime(*fixture->store, fixture->keys, fixture->lifecycle, kProfile);
        state.ResumeTiming();
        for (const AccountInboundEnvelopeV2& copy : fixture->copies) {
            const AccountSecurityResult adopted = runtime.adopt(copy, fixture->generation, 1000, false);
            const AccountSecurityResult processed = runtime.process(copy.accountEnvelopeId, fixture->generation);
            const AccountSecurityResult confirmed =
                runtime.confirmAck(copy.accountEnvelopeId, copy.messageId, copy.seq, fixture->generation);
            if (adopted.status != AccountSecurityStatus::ok || !processed.applied ||
                confirmed.status != AccountSecurityStatus::ok) {
                const std::string why = "envelope " + copy.accountEnvelopeId + " not applied: adopt " +
                                        std::to_string(static_cast<unsigned>(adopted.status)) + " " + adopted.reason +
                                        ", process " + std::to_string(static_cast<unsigned>(processed.status)) + " " +
                                        processed.reason + ", confirm " +
                                        std::to_string(static_cast<unsigned>(confirmed.status));
                state.SkipWithError(why.c_str());
                return;
            }
        }
        state.PauseTiming();
        fixture.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEnvelopes);
}
BENCHMARK(BM_InboundTextAdoptProcessConfirm)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BareInsertTransactions(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        testing::TempFolder folder;
        sqlite3* db = nullptr;
        const std::string file = (folder.path() / "bare.sqlite").string();
        bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db,
                               "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                               "CREATE TABLE t(id INTEGER PRIMARY KEY, body BLOB NOT NULL);",
                               nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_stmt* insert = nullptr;
        ok = ok && sqlite3_prepare_v2(db, "INSERT INTO t(body) VALUES(?1);", -1, &insert, nullptr) == SQLITE_OK;
        const std::string body(300, 'x');
        state.ResumeTiming();
        for (int index = 0; ok && index < kEnvelopes; ++index) {
            ok = sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK &&
                 sqlite3_bind_blob(insert, 1, body.data(), static_cast<int>(body.size()), SQLITE_STATIC) == SQLITE_OK &&
                 sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK &&
                 sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
        state.PauseTiming();
        sqlite3_finalize(insert);
        sqlite3_close(db);
        if (!ok) {
            state.SkipWithError("bare insert failed");
            return;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEnvelopes);
}
BENCHMARK(BM_BareInsertTransactions)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
