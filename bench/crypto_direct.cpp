// Direct messages on one core: a 1 KiB ping-pong in which every turn is one seal and one open
// with one DH step (the sender's sending step and the receiver's receiving step), next to the
// OpenSSL EVP primitives of the same turn measured in the same run. Goal: within 1.3x.
//
// Per turn the core does: the sender's ECDH and five HKDF calls (DH-step root, chain, root,
// message key, next chain key), AES-256-GCM of 1 KiB, the envelope; the receiver's envelope read,
// the next key pair check, ECDH, five HKDF calls and the decryption, plus both session records
// decoded and encoded. The reference does the two ECDH (parsing the DER private key and the peer
// point, as each turn's keys are new), the ten HKDF calls and the GCM encryption and decryption;
// a second reference does the same with the keys parsed beforehand (ratio_parsed).
// The receiver's next key pair is generated outside the timed region, as the runtime makes it in
// a call of its own.
//
// BM_DirectRecordDecodeEncode: decode and re-encode of a full record (sixteen closed chains of
// each kind, 64 skipped keys), next to a copy of the same bytes.
#include "crypto/base64.h"
#include "crypto/direct/message_seal.h"
#include "crypto/direct/ratchet.h"
#include "direct/direct_test_support.h"
#include "openssl_reference.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vesk::crypto;
using namespace vesk::crypto::test;

constexpr std::size_t kPingPongTextSize = 1024;
constexpr int kKeyPool = 64;

// An established session: both sides' states, and a pool of next key pairs.
struct PingPong {
    ContextPtr ctx = makeContext();
    std::string states[2];  // 0 responder, 1 initiator
    std::vector<KeyTexts> pool;
    int sender = 0;         // the side whose turn it is; kept across runs of the benchmark
    std::size_t next = 0;   // the pool's next key pair
    std::string plaintext = std::string(kPingPongTextSize, 'm');
    bool ready = false;

    PingPong() {
        const Party responder = makeParty(ctx.get(), "responder", 41);
        const Party initiatorParty = makeParty(ctx.get(), "initiator", 0);
        Initiator initiator{ctx.get(), initiatorParty, responder, {}, {}, {}, {}};
        MemoryStore store;
        store.install(ctx.get());
        ResponderRequest request;
        request.self = responder;
        request.initiatorBundle = initiatorParty.bundle(false);
        if (!initiator.establish()) return;
        request.envelope = initiator.firstMessage("conversation-1", "m-0", "hello");
        const DirectInboundEstablishRequest r = request.request();
        DirectDecryptResult opened = directInboundEstablish(ctx.get(), &r);
        ready = opened.failed == 0;
        directDecryptResultFree(&opened);
        states[0] = store.values[request.sessionKey];
        states[1] = initiator.state;
        for (int i = 0; i < kKeyPool; ++i) pool.push_back(freshKeys(ctx.get()));
    }
};

PingPong& session() {
    static PingPong instance;
    return instance;
}

// One turn: `sender` seals, the other side opens with a DH step.
bool turn(PingPong& p, int sender, const KeyTexts& next) {
    CryptoCoreContext* ctx = p.ctx.get();
    DirectOutboundEnvelope sealed(ctx);
    DirectPrepareStatus prepared{};
    const std::string& s = p.states[sender];
    if (!prepareOutboundEnvelope(ctx, byteSpan(s.data(), s.size()), "conversation-1", "m", "2026-12-17T11:00:00.000000Z",
                                 byteSpan(p.plaintext.data(), p.plaintext.size()), &prepared, &sealed) ||
        prepared != DirectPrepareStatus::kOk) {
        return false;
    }
    const std::string& r = p.states[1 - sender];
    DirectOpened opened(ctx);
    DirectReceiveStatus status{};
    if (!ratchetDecryptEnvelope(ctx, byteSpan(r.data(), r.size()), sealed.written.envelope, next.publicKey.c_str(),
                                next.privateKey.c_str(), "2026-12-17T11:00:00.000000Z", &status, &opened) ||
        status != DirectReceiveStatus::kOk || opened.plaintext.size() != kPingPongTextSize) {
        return false;
    }
    p.states[sender] = text(sealed.nextState);
    p.states[1 - sender] = text(opened.nextState);
    return true;
}

// ---- The OpenSSL reference -------------------------------------------------------------

namespace reference = vesk::crypto::test::reference;

bool derive(EVP_PKEY* own, EVP_PKEY* peer, std::uint8_t out[32]) {
    return reference::ecdhCheckedOnce(own, peer, out);
}

// From the serialized keys, as each turn's keys arrive.
bool ecdh(const std::vector<std::uint8_t>& privateDer, const std::vector<std::uint8_t>& point, std::uint8_t out[32]) {
    const reference::Pkey own = reference::privateKey(privateDer.data(), privateDer.size());
    const reference::Pkey peer = reference::publicKey(point.data());
    return own && peer && derive(own.get(), peer.get(), out);
}

bool hkdf(const std::uint8_t key[32], const std::uint8_t* salt, std::size_t saltLength, const char* info,
          std::uint8_t out[32]) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    std::size_t length = 32;
    const bool ok = ctx != nullptr && EVP_PKEY_derive_init(ctx) == 1 &&
                    EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) == 1 && EVP_PKEY_CTX_set1_hkdf_key(ctx, key, 32) == 1 &&
                    EVP_PKEY_CTX_set1_hkdf_salt(ctx, salt, static_cast<int>(saltLength)) == 1 &&
                    EVP_PKEY_CTX_add1_hkdf_info(ctx, reinterpret_cast<const unsigned char*>(info),
                                                static_cast<int>(std::strlen(info))) == 1 &&
                    EVP_PKEY_derive(ctx, out, &length) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}


struct PingPongReferenceKeys {
    std::vector<std::uint8_t> privateA, publicA, privateB, publicB;
    reference::Pkey parsedPrivateA, parsedPublicA, parsedPrivateB, parsedPublicB;
};

PingPongReferenceKeys& pingPongReferenceKeys() {
    static PingPongReferenceKeys keys = [] {
        PingPong& p = session();
        PingPongReferenceKeys k;
        base64DecodeToBytes(p.pool[0].privateKey, k.privateA);
        base64DecodeToBytes(p.pool[0].publicKey, k.publicA);
        base64DecodeToBytes(p.pool[1].privateKey, k.privateB);
        base64DecodeToBytes(p.pool[1].publicKey, k.publicB);
        k.parsedPrivateA = reference::privateKey(k.privateA.data(), k.privateA.size());
        k.parsedPublicA = reference::publicKey(k.publicA.data());
        k.parsedPrivateB = reference::privateKey(k.privateB.data(), k.privateB.size());
        k.parsedPublicB = reference::publicKey(k.publicB.data());
        return k;
    }();
    return keys;
}

enum class KeyForm { kSerialized, kParsed };

// The primitive work of one turn; the ECDH from serialized keys or from keys parsed beforehand.
bool referenceTurn(const std::vector<std::uint8_t>& plaintext, KeyForm form) {
    const PingPongReferenceKeys& k = pingPongReferenceKeys();
    static const char* const kSendInfos[5] = {"vesk-direct-v1:ratchet:dh-step:root", "vesk-direct-v1:ratchet:dh-step:send",
                                              "vesk-direct-v1:ratchet:fs-v2:next-root",
                                              "vesk-direct-v1:ratchet:message", "vesk-direct-v1:ratchet:chain"};
    std::uint8_t shared[32], root[32] = {7}, keys[5][32], nonce[12] = {1}, tag[16];
    std::vector<std::uint8_t> ciphertext(plaintext.size()), opened(plaintext.size());
    const std::uint8_t aad[400] = {};
    const std::uint8_t salt[27] = {};
    bool ok = true;
    for (int side = 0; side < 2 && ok; ++side) {
        if (form == KeyForm::kSerialized) {
            ok = side == 0 ? ecdh(k.privateA, k.publicB, shared) : ecdh(k.privateB, k.publicA, shared);
        } else {
            ok = side == 0 ? derive(k.parsedPrivateA.get(), k.parsedPublicB.get(), shared)
                           : derive(k.parsedPrivateB.get(), k.parsedPublicA.get(), shared);
        }
        ok = ok && hkdf(shared, root, sizeof root, kSendInfos[0], keys[0]);
        for (int i = 1; i < 5 && ok; ++i) ok = hkdf(i < 3 ? keys[0] : keys[1], salt, sizeof salt, kSendInfos[i], keys[i]);
        if (ok && side == 0) {
            ok = reference::gcm(true, keys[3], nonce, aad, sizeof aad, plaintext.data(), plaintext.size(), ciphertext.data(), tag);
        } else if (ok) {
            ok = reference::gcm(false, keys[3], nonce, aad, sizeof aad, ciphertext.data(), ciphertext.size(), opened.data(), tag);
        }
    }
    return ok;
}

// ---- Benchmarks ------------------------------------------------------------------------

void BM_DirectPingPong1KiBVsPrimitives(benchmark::State& state) {
    PingPong& p = session();
    if (!p.ready) {
        state.SkipWithError("session setup failed");
        return;
    }
    const std::vector<std::uint8_t> plaintext(kPingPongTextSize, 'm');
    using Clock = std::chrono::steady_clock;
    Clock::duration core{};
    Clock::duration reference{};
    Clock::duration parsedReference{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool coreOk = turn(p, p.sender, p.pool[p.next]);
        const auto t1 = Clock::now();
        const bool referenceOk = referenceTurn(plaintext, KeyForm::kSerialized);
        const auto t2 = Clock::now();
        const bool parsedOk = referenceTurn(plaintext, KeyForm::kParsed);
        const auto t3 = Clock::now();
        if (!coreOk) state.SkipWithError("turn failed");
        if (!referenceOk || !parsedOk) state.SkipWithError("reference failed");
        core += t1 - t0;
        reference += t2 - t1;
        parsedReference += t3 - t2;
        p.sender = 1 - p.sender;
        p.next = (p.next + 1) % p.pool.size();
    }
    const double n = static_cast<double>(state.iterations());
    const double coreUs = std::chrono::duration<double, std::micro>(core).count() / n;
    const double referenceUs = std::chrono::duration<double, std::micro>(reference).count() / n;
    const double parsedUs = std::chrono::duration<double, std::micro>(parsedReference).count() / n;
    state.counters["turn_us"] = coreUs;
    state.counters["primitives_us"] = referenceUs;
    state.counters["primitives_parsed_us"] = parsedUs;
    state.counters["ratio"] = coreUs / referenceUs;
    state.counters["ratio_parsed"] = coreUs / parsedUs;
}
BENCHMARK(BM_DirectPingPong1KiBVsPrimitives)->MinTime(1.0)->Repetitions(7);

std::string fullRecord() {
    PingPong& p = session();
    const std::string& source = p.states[0];
    DirectSessionState s;
    if (!decodeSessionState(reinterpret_cast<const std::uint8_t*>(source.data()), source.size(), kDirectFullCapacities,
                            &s)) {
        return {};
    }
    s.previousSendChainCount = kDirectSendChainsMax;
    s.previousReceiveChainCount = kDirectReceiveChainsMax;
    s.skippedKeyCount = kDirectSkippedKeysMax;
    for (std::size_t i = 0; i < kDirectSendChainsMax; ++i) {
        s.previousSendChains[i] = {s.ownRatchetPublic, s.sendChainKey, static_cast<std::uint32_t>(i)};
        s.previousReceiveChains[i] = {s.peerRatchetPublic, s.receiveChainKey, static_cast<std::uint32_t>(i)};
    }
    for (std::size_t i = 0; i < kDirectSkippedKeysMax; ++i) {
        s.skippedKeys[i] = {s.peerRatchetPublic, static_cast<std::uint32_t>(i), s.rootKey};
    }
    WipedBuffer out;
    return encodeSessionStateInto(s, out) == DirectEncodeStatus::kOk ? text(out) : std::string();
}

void BM_DirectRecordDecodeEncode(benchmark::State& state) {
    const std::string record = fullRecord();
    if (record.empty()) {
        state.SkipWithError("record setup failed");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration codec{};
    Clock::duration copy{};
    std::vector<std::uint8_t> copied(record.size());
    for (auto _ : state) {
        const auto t0 = Clock::now();
        DirectSessionState s;
        WipedBuffer out;
        const bool ok = decodeSessionState(reinterpret_cast<const std::uint8_t*>(record.data()), record.size(),
                                           kDirectFullCapacities, &s) &&
                        encodeSessionStateInto(s, out) == DirectEncodeStatus::kOk && out.size() == record.size();
        const auto t1 = Clock::now();
        std::memcpy(copied.data(), record.data(), record.size());
        benchmark::DoNotOptimize(copied.data());
        const auto t2 = Clock::now();
        if (!ok) state.SkipWithError("decode or encode failed");
        codec += t1 - t0;
        copy += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(record.size());
    state.counters["decode_encode_us"] = std::chrono::duration<double, std::micro>(codec).count() / n;
    state.counters["copy_us"] = std::chrono::duration<double, std::micro>(copy).count() / n;
}
BENCHMARK(BM_DirectRecordDecodeEncode)->Repetitions(5);

}  // namespace
