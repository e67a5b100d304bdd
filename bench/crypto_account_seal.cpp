// Account seal + open of a 1 KiB text on one core, next to the OpenSSL primitives it is made
// of, measured in the same run. Goal: seal + open within 1.2x of the primitives.
//
// The reference does exactly the primitive work of one seal and one open through OpenSSL EVP,
// with the long-term keys already parsed: one P-256 key generation, two ECDH, two HKDF-SHA256,
// AES-256-GCM encryption and decryption of 1 KiB, one ECDSA-SHA256 sign and one verify. Its ECDH
// checks the peer point on the curve and then sets it without OpenSSL's second, full validation,
// as the core does.
// BM_AccountSealOpenVsPrimitives alternates both and reports the ratio per repetition, with its
// min and max over the repetitions; the provider-slot benchmarks below show where the rest of
// the time goes.
#include "crypto/account/account_keys.h"
#include "crypto/account/account_seal.h"
#include "crypto/core.h"
#include "openssl_reference.h"

#include "bench_statistics.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vesk::crypto;

// This sizes the plaintext, the length sealAndOpen expects back and the stack buffers of
// referencePrimitives. The reference encrypts plaintext.size() bytes into a buffer of this size,
// so the plaintext must not be longer.
constexpr std::size_t kTextSize = 1024;

CryptoByteSpan textSpan(const std::string& s) { return byteSpan(s.data(), s.size()); }

// Sender and recipient account keys and a recipient-copy context.
struct SealSetup {
    // Declared first because members are initialised in order and the constructor body needs the
    // context to derive both key sets. The benchmarks share this one context, so keys parsed in
    // one of them can already be cached in the next.
    CryptoCoreContext* ctx = cryptoCoreCreate();
    AccountKeyPairs sender{};
    AccountKeyPairs recipient{};
    std::string scheme = "vesk-account-v2";
    std::string chatId = "0b6f3b52-8c4e-4d0e-9a51-2f4c6d7e8a90";
    std::string messageId = "1c7a4c63-9d5f-4e1f-8b62-3a5d7e8f9b01";
    std::string clientMessageId = "2d8b5d74-ae60-4f20-9c73-4b6e8f90ac12";
    std::string kind = "text";
    std::string senderUserId = "3e9c6e85-bf71-4031-ad84-5c7f90a1bd23";
    std::string senderAccount = "4201";
    std::string senderDeviceId = "4fad7f96-c082-4142-be95-6d80a1b2ce34";
    std::string recipientUserId = "50be80a7-d193-4253-8fa6-7e91b2c3df45";
    std::string recipientAccount = "4202";
    // The vector is built with parentheses on purpose: in braces the two values would be read as a
    // list of two elements, not as 1024 copies of 'm'.
    std::vector<std::uint8_t> plaintext = std::vector<std::uint8_t>(kTextSize, 'm');

    // Both key sets come from fixed 32-byte masters, so each run works with the same keys. The
    // second fill byte differs, which makes sender and recipient two separate accounts.
    SealSetup() {
        std::vector<std::uint8_t> master(32, 0x41);
        sender = accountKeysDerive(ctx, byteSpan(master.data(), master.size()));
        master.assign(32, 0x52);
        recipient = accountKeysDerive(ctx, byteSpan(master.data(), master.size()));
    }
    // The key pairs are wiped while the context still exists, and the context goes last. The
    // destructor owns ctx, so pass this struct by reference: a copy would destroy the same context
    // a second time.
    ~SealSetup() {
        accountKeysWipe(&sender);
        accountKeysWipe(&recipient);
        cryptoCoreDestroy(ctx);
    }

    // The initialiser is positional and most fields share one type, so two swapped entries would
    // still compile. The recipient's user id and account are given twice, as the context describes
    // the recipient's own copy. The spans refer to this object's strings, which must stay
    // unchanged while the context is in use.
    AccountMessageContext context() const {
        return AccountMessageContext{textSpan(scheme),          2,
                                     textSpan(chatId),          textSpan(messageId),
                                     textSpan(clientMessageId), textSpan(kind),
                                     textSpan(senderUserId),    textSpan(senderAccount),
                                     textSpan(senderDeviceId),  textSpan(recipientUserId),
                                     textSpan(recipientAccount), textSpan(recipientUserId),
                                     textSpan(recipientAccount), 2,
                                     1,                         1};
    }

    // The seal side needs the recipient's public encryption key and both halves of the sender's
    // signing key. A public key is an uncompressed P-256 point, 1 + 32 + 32 = 65 bytes; the
    // private key is 67 bytes of DER.
    AccountSealRequest sealRequest() const {
        return AccountSealRequest{context(), byteSpan(recipient.encryption.publicKey, 65),
                                  byteSpan(sender.signing.publicKey, 65), byteSpan(sender.signing.privateKey, 67),
                                  byteSpan(plaintext.data(), plaintext.size())};
    }

    // The context is rebuilt from the same strings, so opening is given the same values as
    // sealing. Ciphertext and signature use the lengths the seal reported, not the capacity of
    // their arrays. The request refers to `sealed`, which must outlive it and stay unchanged until
    // the open is done.
    AccountOpenRequest openRequest(const AccountSealResult& sealed) const {
        return AccountOpenRequest{context(),
                                  byteSpan(recipient.encryption.publicKey, 65),
                                  byteSpan(recipient.encryption.privateKey, 67),
                                  byteSpan(sender.signing.publicKey, 65),
                                  byteSpan(sealed.ephemeralPublicKey, 65),
                                  byteSpan(sealed.nonce, 12),
                                  byteSpan(sealed.ciphertext, sealed.ciphertextLength),
                                  byteSpan(sealed.signature, sealed.signatureLength)};
    }
};

// The instance is built on the first call. Each benchmark calls this before its loop, which keeps
// key derivation out of the measured time.
SealSetup& setup() {
    static SealSetup instance;
    return instance;
}

// One seal and one open through the core; false when either fails.
bool sealAndOpen(SealSetup& s, AccountSealResult& sealed, AccountOpenResult& opened) {
    const AccountSealRequest request = s.sealRequest();
    sealed = accountMessageSeal(s.ctx, &request);
    if (sealed.status != kCryptoOk) return false;
    // This request can only be built after a successful seal, since it takes its key, nonce,
    // ciphertext and signature from that result.
    const AccountOpenRequest open = s.openRequest(sealed);
    opened = accountMessageOpen(s.ctx, &open);
    // The outcome is read before the wipe below, which clears the result it depends on. Only
    // status and length are checked; the text is not compared.
    const bool ok = opened.status == kCryptoOk && opened.plaintextLength == kTextSize;
    // The wipe also runs after a failed open, and it is part of the time measured for a seal and
    // open.
    accountMessageOpenWipe(&opened);
    return ok;
}

// ---- The OpenSSL reference -------------------------------------------------------------

using vesk::crypto::test::reference::gcm;
using vesk::crypto::test::reference::Pkey;

Pkey parsePrivate(const std::uint8_t* der, std::size_t length) {
    return vesk::crypto::test::reference::privateKey(der, length);
}

Pkey parsePublic(const std::uint8_t* point) { return vesk::crypto::test::reference::publicKey(point); }

// Public halves are held as separate handles, so verification and the peer side of ECDH work from
// a bare point, the form in which the core is handed them.
struct ReferenceKeys {
    Pkey senderSigning;
    Pkey senderSigningPublic;
    Pkey recipientEncryption;
    Pkey recipientEncryptionPublic;
};

ReferenceKeys& referenceKeys() {
    // The initialiser runs once, and later calls reuse the parsed handles. It calls setup() first,
    // so the fixture is complete before its keys are read and is destroyed after these handles.
    static ReferenceKeys keys = [] {
        SealSetup& s = setup();
        return ReferenceKeys{parsePrivate(s.sender.signing.privateKey, 67), parsePublic(s.sender.signing.publicKey),
                             parsePrivate(s.recipient.encryption.privateKey, 67),
                             parsePublic(s.recipient.encryption.publicKey)};
    }();
    return keys;
}

// `own` supplies the private part and `peer` the public one. The seal passes the ephemeral key as
// `own`, the open passes it as `peer`, and both arrive at the same 32-byte secret.
bool ecdh(EVP_PKEY* own, EVP_PKEY* peer, std::uint8_t out[32]) {
    return vesk::crypto::test::reference::ecdhCheckedOnce(own, peer, out);
}

// Derives a 32-byte AES key from the shared secret, with the binding as info. No salt is set,
// which HKDF treats as a salt of zero bytes.
bool hkdf(const std::uint8_t secret[32], const std::uint8_t* info, std::size_t infoLength, std::uint8_t out[32]) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    std::size_t length = 32;
    // The order matters: the context must be initialised for derivation before its parameters are
    // set. The chain stops at the first step that fails, and a null context skips them all.
    const bool ok = ctx != nullptr && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) == 1 &&
                    EVP_PKEY_CTX_set1_hkdf_key(ctx, secret, 32) == 1 &&
                    EVP_PKEY_CTX_add1_hkdf_info(ctx, info, static_cast<int>(infoLength)) == 1 &&
                    EVP_PKEY_derive(ctx, out, &length) == 1;
    // Freeing a null context does nothing, so this one call serves success and failure alike.
    EVP_PKEY_CTX_free(ctx);
    return ok;
}


// The primitive work of one seal and one open, over already parsed long-term keys.
bool referencePrimitives(const std::vector<std::uint8_t>& plaintext, const std::uint8_t* binding,
                         std::size_t bindingLength) {
    ReferenceKeys& keys = referenceKeys();
    // The nonce is the same on each call, while the key is derived anew from a fresh ephemeral
    // key. Drawing a random nonce is therefore not part of the reference time.
    std::uint8_t secret[32], key[32], nonce[12] = {1, 2, 3}, tag[16];
    std::uint8_t ciphertext[kTextSize], opened[kTextSize];
    // Seal: ephemeral key, ECDH, HKDF, encrypt, sign over ciphertext and binding.
    Pkey ephemeral(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    bool ok = ephemeral && ecdh(ephemeral.get(), keys.recipientEncryptionPublic.get(), secret) &&
              hkdf(secret, binding, bindingLength, key) &&
              gcm(true, key, nonce, binding, bindingLength, plaintext.data(), plaintext.size(), ciphertext, tag);
    // Signing and verification both run over the binding followed by the ciphertext. With a
    // binding of 400 bytes, for example, that is 400 + 1024 = 1424 bytes.
    std::vector<std::uint8_t> input(binding, binding + bindingLength);
    input.insert(input.end(), ciphertext, ciphertext + sizeof ciphertext);
    std::uint8_t signature[80];
    // This holds the buffer's capacity on the way in and the actual signature length on the way
    // out. The verification below needs the latter, because DER-encoded ECDSA signatures vary in
    // length.
    std::size_t signatureLength = sizeof signature;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // Testing `ok` first carries an earlier failure through to the result and skips the signing.
    ok = ok && md != nullptr && EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, keys.senderSigning.get()) == 1 &&
         EVP_DigestSign(md, signature, &signatureLength, input.data(), input.size()) == 1;
    // Released before `md` is assigned again for the verification, or the first digest context
    // would leak.
    EVP_MD_CTX_free(md);
    // Open: verify, ECDH, HKDF, decrypt.
    md = EVP_MD_CTX_new();
    ok = ok && md != nullptr &&
         EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, keys.senderSigningPublic.get()) == 1 &&
         EVP_DigestVerify(md, signature, signatureLength, input.data(), input.size()) == 1;
    EVP_MD_CTX_free(md);
    // The roles are now reversed: the recipient's private key meets the ephemeral public key.
    // Secret and key are computed again and overwrite the seal's values, so the second ECDH and
    // HKDF are really paid for.
    ok = ok && ecdh(keys.recipientEncryption.get(), ephemeral.get(), secret) &&
         hkdf(secret, binding, bindingLength, key) &&
         gcm(false, key, nonce, binding, bindingLength, ciphertext, sizeof ciphertext, opened, tag);
    return ok;
}

// ---- Benchmarks ------------------------------------------------------------------------

void BM_AccountSealOpen1KiB(benchmark::State& state) {
    SealSetup& s = setup();
    // Both results are allocated once and reused, so the loop times no heap allocation for them.
    auto sealed = std::make_unique<AccountSealResult>();
    auto opened = std::make_unique<AccountOpenResult>();
    for (auto _ : state) {
        if (!sealAndOpen(s, *sealed, *opened)) state.SkipWithError("seal or open failed");
    }
    // One item is a whole seal and open, so the reported rate counts pairs.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AccountSealOpen1KiB);

void BM_AccountSeal1KiB(benchmark::State& state) {
    SealSetup& s = setup();
    auto sealed = std::make_unique<AccountSealResult>();
    // The request does not change between iterations, so it is built once and the loop times the
    // seal alone.
    const AccountSealRequest request = s.sealRequest();
    for (auto _ : state) {
        *sealed = accountMessageSeal(s.ctx, &request);
        if (sealed->status != kCryptoOk) state.SkipWithError("seal failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AccountSeal1KiB);

void BM_AccountOpen1KiB(benchmark::State& state) {
    SealSetup& s = setup();
    auto sealed = std::make_unique<AccountSealResult>();
    auto opened = std::make_unique<AccountOpenResult>();
    const AccountSealRequest request = s.sealRequest();
    *sealed = accountMessageSeal(s.ctx, &request);
    // The same sealed text is opened on each iteration, so `*sealed` must not be written again
    // while this request is in use.
    const AccountOpenRequest open = s.openRequest(*sealed);
    for (auto _ : state) {
        *opened = accountMessageOpen(s.ctx, &open);
        if (opened->status != kCryptoOk) state.SkipWithError("open failed");
    }
    // Wiped once after the loop, so the wipe is not timed here, whereas sealAndOpen wipes on each
    // pass.
    accountMessageOpenWipe(opened.get());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AccountOpen1KiB);

void BM_ReferencePrimitives1KiB(benchmark::State& state) {
    SealSetup& s = setup();
    std::uint8_t binding[kAccountBindingMax];
    std::size_t bindingLength = 0;
    const AccountMessageContext context = s.context();
    // The binding is encoded once, ahead of the loop, so the reference time covers the primitives
    // and not the encoding.
    accountMessageBinding(&context, binding, &bindingLength);
    for (auto _ : state) {
        if (!referencePrimitives(s.plaintext, binding, bindingLength)) state.SkipWithError("reference failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferencePrimitives1KiB);

// Both in one loop, alternating, so they share the machine's state; reports the ratio.
void BM_AccountSealOpenVsPrimitives(benchmark::State& state) {
    SealSetup& s = setup();
    auto sealed = std::make_unique<AccountSealResult>();
    auto opened = std::make_unique<AccountOpenResult>();
    std::uint8_t binding[kAccountBindingMax];
    std::size_t bindingLength = 0;
    const AccountMessageContext context = s.context();
    accountMessageBinding(&context, binding, &bindingLength);
    using Clock = std::chrono::steady_clock;
    Clock::duration core{};
    Clock::duration reference{};
    for (auto _ : state) {
        // Three clock readings bound two adjacent intervals: t1 both ends the core's part and
        // starts the reference's, so nothing falls between them.
        const auto t0 = Clock::now();
        const bool coreOk = sealAndOpen(s, *sealed, *opened);
        const auto t1 = Clock::now();
        const bool referenceOk = referencePrimitives(s.plaintext, binding, bindingLength);
        const auto t2 = Clock::now();
        if (!coreOk || !referenceOk) state.SkipWithError("seal, open or reference failed");
        core += t1 - t0;
        reference += t2 - t1;
    }
    // Dividing by the iterations gives the mean time per pair. The ratio does not depend on it, as
    // n cancels: 240 us against 200 us gives 1.2, and 1e6 / 240 is about 4167 pairs per second.
    const double n = static_cast<double>(state.iterations());
    const double coreUs = std::chrono::duration<double, std::micro>(core).count() / n;
    const double referenceUs = std::chrono::duration<double, std::micro>(reference).count() / n;
    state.counters["seal_open_us"] = coreUs;
    state.counters["primitives_us"] = referenceUs;
    state.counters["ratio"] = coreUs / referenceUs;
    state.counters["seal_open_per_s"] = 1e6 / coreUs;
}
// The time the library prints for this benchmark covers core and reference together; the counters
// are what separate them. Seven repetitions of at least one second each give the minimum and
// maximum something to range over.
BENCHMARK(BM_AccountSealOpenVsPrimitives)
    ->MinTime(1.0)
    ->Repetitions(7)
    ->Apply(vesk::bench::withMinAndMax);

// ---- Where the time goes: the provider slots one seal + open calls ----------------------
// Per seal + open: slot 7 x2 (private-key matches; the point is derived once per context), slot
// 14 x6, slot 6 x1, slot 8 x2, slot 10 x1, slot 9 x1. Keys used again in one context are parsed
// once, so the slot benchmarks below time the cached case.

void BM_SlotPublicFromPrivate(benchmark::State& state) {
    SealSetup& s = setup();
    std::uint8_t out[65];
    for (auto _ : state) {
        // The output span is made anew on each iteration because a slot may change its length, and
        // the next call must see the full capacity again.
        CryptoKeyOutSpan publicOut{kKeyEncodingDefault, out, sizeof out};
        s.ctx->providerOps->p256PublicFromPrivate(s.ctx->providerState, keySpan(s.sender.signing.privateKey, 67),
                                                  &publicOut, CryptoKeyLifetime::kLongTerm);
        // Without this the compiler could treat the output as unused, since nothing else reads it.
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_SlotPublicFromPrivate);

void BM_SlotOnCurve(benchmark::State& state) {
    SealSetup& s = setup();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            s.ctx->providerOps->p256OnCurve(s.ctx->providerState, keySpan(s.sender.signing.publicKey, 65)));
    }
}
BENCHMARK(BM_SlotOnCurve);

void BM_SlotGenerate(benchmark::State& state) {
    SealSetup& s = setup();
    std::uint8_t privateKey[512], publicKey[65];
    for (auto _ : state) {
        CryptoKeyOutSpan privateOut{kKeyEncodingDefault, privateKey, sizeof privateKey};
        CryptoKeyOutSpan publicOut{kKeyEncodingDefault, publicKey, sizeof publicKey};
        s.ctx->providerOps->p256Generate(s.ctx->providerState, &privateOut, &publicOut);
    }
    // Each call writes over the previous private key, so one wipe after the loop is enough and
    // stays out of the timing.
    cryptoWipe(s.ctx, privateKey, sizeof privateKey);
}
BENCHMARK(BM_SlotGenerate);

void BM_SlotEcdh(benchmark::State& state) {
    SealSetup& s = setup();
    std::uint8_t shared[32];
    for (auto _ : state) {
        // Both keys are long-term ones that repeat on each call. In a real seal one side is a
        // fresh ephemeral key, which cannot have been parsed before.
        s.ctx->providerOps->p256Ecdh(s.ctx->providerState, keySpan(s.recipient.encryption.privateKey, 67),
                                     keySpan(s.sender.encryption.publicKey, 65), outSpan(shared, sizeof shared));
    }
    cryptoWipe(s.ctx, shared, sizeof shared);
}
BENCHMARK(BM_SlotEcdh);

void BM_SlotSign(benchmark::State& state) {
    SealSetup& s = setup();
    std::vector<std::uint8_t> message(1500, 'x');
    // A DER-encoded P-256 signature takes at most 72 bytes: 2 for the sequence header and twice 2
    // + 33 for the integers.
    std::uint8_t signature[72];
    for (auto _ : state) {
        CryptoKeyOutSpan out{kKeyEncodingDefault, signature, sizeof signature};
        s.ctx->providerOps->ecdsaSign(s.ctx->providerState, keySpan(s.sender.signing.privateKey, 67),
                                      byteSpan(message.data(), message.size()), &out, CryptoKeyLifetime::kLongTerm);
    }
}
BENCHMARK(BM_SlotSign);

void BM_SlotVerify(benchmark::State& state) {
    SealSetup& s = setup();
    std::vector<std::uint8_t> message(1500, 'x');
    std::uint8_t signature[72];
    CryptoKeyOutSpan out{kKeyEncodingDefault, signature, sizeof signature};
    // The signature is made once, before the loop, so only verification is timed. The slot sets
    // out.length to the real signature length, and the loop passes that rather than the 72 bytes
    // of the buffer.
    s.ctx->providerOps->ecdsaSign(s.ctx->providerState, keySpan(s.sender.signing.privateKey, 67),
                                  byteSpan(message.data(), message.size()), &out, CryptoKeyLifetime::kLongTerm);
    for (auto _ : state) {
        // Preset to 1 on each iteration, so a result left by the previous call cannot pass for
        // this one's.
        int invalid = 1;
        s.ctx->providerOps->ecdsaVerify(s.ctx->providerState, keySpan(s.sender.signing.publicKey, 65),
                                        byteSpan(message.data(), message.size()), keySpan(signature, out.length),
                                        &invalid);
        benchmark::DoNotOptimize(invalid);
    }
}
BENCHMARK(BM_SlotVerify);

// The parts of that work a provider repeats on every call.
void BM_OpenSslParsePrivateDer(benchmark::State& state) {
    SealSetup& s = setup();
    // The parsed key is a temporary that is released within the same iteration, so the figure
    // covers parsing and freeing.
    for (auto _ : state) benchmark::DoNotOptimize(parsePrivate(s.sender.signing.privateKey, 67));
}
BENCHMARK(BM_OpenSslParsePrivateDer);

void BM_OpenSslPublicFromPoint(benchmark::State& state) {
    SealSetup& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(parsePublic(s.sender.signing.publicKey));
}
BENCHMARK(BM_OpenSslPublicFromPoint);

void BM_OpenSslGroupByName(benchmark::State& state) {
    for (auto _ : state) {
        // This names the same curve that referencePrimitives requests as "P-256". The group is
        // freed inside the loop, so the figure includes the release and memory does not grow with
        // the iterations.
        EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
        benchmark::DoNotOptimize(group);
        EC_GROUP_free(group);
    }
}
BENCHMARK(BM_OpenSslGroupByName);

}  // namespace
