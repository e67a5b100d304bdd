// Attachment chunk sealing and opening of full 256 KiB chunks, next to OpenSSL directly:
// raw AES-256-GCM of the same bytes, and AES-256-GCM plus one HMAC-SHA256 pass over the chunk
// (the plaintext-derived nonce costs one such pass). Goals: sealing within 1.25x of
// AES-GCM + HMAC, opening within 1.25x of raw AES-GCM. The *Ratio benchmarks time ours and the
// reference alternately in one loop and report the ratio as a counter.
#include "crypto/attachment/attachment_crypto.h"
#include "crypto/attachment/attachment_material.h"
#include "crypto/core.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

using namespace vesk::crypto;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunkBytes = kAttachmentChunkSize;
// Four whole chunks, 4 * 262,144 = 1,048,576 bytes, so the file size leaves no short chunk at the
// end.
constexpr std::uint64_t kFileBytes = 4 * kChunkBytes;
// The fixture seals its chunk at this index, and every seal and open uses the same one, so the
// opening requests name the chunk that was really sealed.
constexpr std::uint32_t kIndex = 1;

// One sender and one recipient reference over a four-chunk file, a plaintext chunk and its
// sealed form.
struct Fixture {
    CryptoCoreContext* ctx = nullptr;
    // Encoded references, copied out of the results that carried them. Sealing uses the sender's,
    // opening the recipient's.
    Bytes sender;
    Bytes recipient;
    Bytes plaintext;
    Bytes sealed;
    // Set as the very last step of the constructor. While it is false the buffers may be empty, so
    // benchmarks test it before they use them.
    bool ok = false;

    // Walks the path of a real transfer: create material, export a descriptor from the sender's
    // reference, import it as the recipient, then seal one chunk. Any failed step returns early
    // and leaves ok false, which the benchmarks report as a failed set-up.
    Fixture() {
        ctx = cryptoCoreCreate();
        if (ctx == nullptr) return;
        AttachmentMaterialRequest request{kFileBytes, nullptr, 0};
        AttachmentMaterialResult material = attachmentCryptoMaterialCreate(ctx, &request);
        if (material.status != kAttachmentOk) return;
        sender.assign(material.reference, material.reference + material.referenceLength);
        attachmentCryptoMaterialFree(&material);
        AttachmentReferenceRequest exportRequest{sender.data(), sender.size()};
        AttachmentCryptoBytes descriptor = attachmentCryptoDescriptorExport(&exportRequest);
        // This request only points into the descriptor's bytes, so the descriptor has to stay
        // allocated until the import has returned.
        AttachmentReferenceRequest importRequest{descriptor.bytes, descriptor.length};
        AttachmentImportResult imported = attachmentCryptoDescriptorImport(&importRequest);
        attachmentCryptoBytesFree(&descriptor);
        if (imported.status != kAttachmentOk) return;
        recipient.assign(imported.reference, imported.reference + imported.referenceLength);
        attachmentCryptoImportFree(&imported);
        plaintext.resize(kChunkBytes);
        // A repeating pattern that is the same on every run: 7, 38, 69 and so on, reaching 255 at
        // i = 8 and wrapping to 30 at i = 9. As 31 is odd, each run of 256 bytes holds every byte
        // value once.
        for (std::size_t i = 0; i < plaintext.size(); ++i) plaintext[i] = static_cast<std::uint8_t>(i * 31 + 7);
        AttachmentChunkRequest chunk{sender.data(), sender.size(), kIndex, plaintext.data(), plaintext.size()};
        AttachmentCryptoBytes result = attachmentCryptoChunkEncrypt(ctx, &chunk);
        if (result.status != kAttachmentOk) return;
        sealed.assign(result.bytes, result.bytes + result.length);
        attachmentCryptoBytesFree(&result);
        ok = true;
    }
    ~Fixture() { cryptoCoreDestroy(ctx); }
};

// Built on the first call and shared by all the benchmarks here. They call it before their timed
// loop, so the set-up is not measured.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// ---- ours ----------------------------------------------------------------------------------

bool sealOnce(Fixture& f) {
    // Goes through the request interface with the encoded reference, so the time covers the
    // handling of that reference and the release of the result as well as the sealing itself.
    AttachmentChunkRequest request{f.sender.data(), f.sender.size(), kIndex, f.plaintext.data(), f.plaintext.size()};
    AttachmentCryptoBytes result = attachmentCryptoChunkEncrypt(f.ctx, &request);
    // The status is read before the result is handed to the free function by address.
    const bool ok = result.status == kAttachmentOk;
    // Makes the result count as used, so the compiler cannot drop work whose output nobody reads.
    benchmark::DoNotOptimize(result.bytes);
    attachmentCryptoBytesFree(&result);
    return ok;
}

bool openOnce(Fixture& f) {
    AttachmentChunkRequest request{f.recipient.data(), f.recipient.size(), kIndex, f.sealed.data(), f.sealed.size()};
    AttachmentCryptoBytes result = attachmentCryptoChunkDecrypt(f.ctx, &request);
    const bool ok = result.status == kAttachmentOk;
    benchmark::DoNotOptimize(result.bytes);
    attachmentCryptoBytesFree(&result);
    return ok;
}

// ---- OpenSSL directly ----------------------------------------------------------------------

struct GcmHmacReference {
    // Initialised in declaration order: mac needs hmac, so hmac has to stay declared before it.
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* mac = hmac != nullptr ? EVP_MAC_CTX_new(hmac) : nullptr;
    // Key, nonce and associated data must keep their values after construction, because gcmOpen
    // checks sealed against the tag that was made with them.
    std::uint8_t key[32] = {1, 2, 3};
    std::uint8_t nonce[12] = {4, 5, 6};
    // As long as the associated data of a real chunk, so the reference authenticates the same
    // number of extra bytes.
    std::uint8_t aad[kAttachmentChunkAssociatedDataLength] = {7};
    // Output of both gcmSeal and gcmOpen, allocated once so that the timed calls do not allocate.
    Bytes out = Bytes(kChunkBytes + kAttachmentChunkOverhead);
    Bytes sealed;
    bool ok = false;

    GcmHmacReference() {
        if (cipher == nullptr || mac == nullptr) return;
        if (!fixture().ok || !gcmSeal(fixture().plaintext)) return;
        // A copy is needed because each later gcmSeal or gcmOpen overwrites out. It holds the
        // ciphertext followed directly by the tag, without a nonce.
        sealed.assign(out.begin(), out.begin() + kChunkBytes + kAesGcmTagLength);
        ok = true;
    }
    ~GcmHmacReference() {
        EVP_MAC_CTX_free(mac);
        EVP_MAC_free(hmac);
        EVP_CIPHER_CTX_free(cipher);
    }

    bool gcmSeal(const Bytes& plaintext) {
        int len = 0;
        // An update with a null output feeds associated data only. GCM adds no padding, so the
        // final call writes nothing and sets len to 0; the tag position is therefore taken from
        // plaintext.size(), not from len. The buffer must have room for the tag behind the
        // plaintext.
        return EVP_EncryptInit_ex(cipher, EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
               EVP_EncryptUpdate(cipher, nullptr, &len, aad, sizeof aad) == 1 &&
               EVP_EncryptUpdate(cipher, out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())) == 1 &&
               EVP_EncryptFinal_ex(cipher, out.data() + len, &len) == 1 &&
               EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plaintext.size()) == 1;
    }

    bool gcmOpen() {
        int len = 0;
        // Gives kChunkBytes, as sealed is one chunk plus the tag. With an empty sealed the
        // subtraction would wrap around, so callers check ok first.
        const std::size_t n = sealed.size() - kAesGcmTagLength;
        // The expected tag must be set before the final call, which is where it is compared. The
        // plaintext is already in out by then, so only a true result means that it is authentic.
        return EVP_DecryptInit_ex(cipher, EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
               EVP_DecryptUpdate(cipher, nullptr, &len, aad, sizeof aad) == 1 &&
               EVP_DecryptUpdate(cipher, out.data(), &len, sealed.data(), static_cast<int>(n)) == 1 &&
               EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_SET_TAG, 16, sealed.data() + n) == 1 &&
               EVP_DecryptFinal_ex(cipher, out.data() + len, &len) == 1;
    }

    bool hmacPass(const Bytes& data) {
        // A writable array, because the parameter constructor takes a non-const char pointer. The
        // length 0 passed with it makes OpenSSL measure the string itself.
        char digest[] = "SHA256";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
        std::uint8_t tag[32];
        std::size_t tagLength = 0;
        // The init call restarts the shared context with key and digest, so passes do not depend
        // on each other. The tag is dropped, as only the cost of computing it matters.
        return EVP_MAC_init(mac, key, sizeof key, params) == 1 && EVP_MAC_update(mac, data.data(), data.size()) == 1 &&
               EVP_MAC_final(mac, tag, &tagLength, sizeof tag) == 1;
    }
};

// Its constructor uses fixture(), so the fixture is complete before the reference is and is
// destroyed after it.
GcmHmacReference& gcmHmacReference() {
    static GcmHmacReference r;
    return r;
}

bool gcmHmacOnce(GcmHmacReference& r, const Bytes& plaintext) {
    // Two passes over the same bytes, the HMAC first, as a nonce derived from the plaintext must
    // exist before encryption starts. Here the tag is not fed into the nonce; gcmSeal keeps its
    // fixed one.
    return r.hmacPass(plaintext) && r.gcmSeal(plaintext);
}

template <typename F>
void runBytes(benchmark::State& state, bool ready, F&& once) {
    // Checked before once is ever called, since the callables rely on buffers that a failed set-up
    // leaves empty.
    if (!ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        if (!once()) {
            state.SkipWithError("operation failed");
            break;
        }
    }
    // Each iteration handles one chunk, so 1,000 iterations count as 262,144,000 bytes, from which
    // the library derives the throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkBytes));
}

void BM_AttachmentChunkEncrypt(benchmark::State& state) {
    Fixture& f = fixture();
    runBytes(state, f.ok, [&] { return sealOnce(f); });
}

void BM_AttachmentChunkDecrypt(benchmark::State& state) {
    Fixture& f = fixture();
    runBytes(state, f.ok, [&] { return openOnce(f); });
}

// The core functions alone: decoded material, caller-owned output, no allocation or free.
void BM_AttachmentChunkEncryptCore(benchmark::State& state) {
    Fixture& f = fixture();
    AttachmentRoleMaterial material{};
    // Decoded once, ahead of the loop, so the difference from BM_AttachmentChunkEncrypt shows what
    // the outer interface adds. If the fixture failed, the decode is skipped and material stays
    // zeroed.
    const bool ready = f.ok && attachmentReferenceDecode(byteSpan(f.sender.data(), f.sender.size()), &material);
    Bytes out(kChunkBytes + kAttachmentChunkOverhead);
    runBytes(state, ready, [&] {
        return attachmentChunkEncrypt(f.ctx, material, kIndex, byteSpan(f.plaintext.data(), f.plaintext.size()),
                                      outSpan(out.data(), out.size())) == kChunkEncryptOk;
    });
    // Runs on the failure paths too, as runBytes returns normally after reporting an error.
    attachmentMaterialWipe(&material.material);
}

void BM_AttachmentChunkDecryptCore(benchmark::State& state) {
    Fixture& f = fixture();
    AttachmentRoleMaterial material{};
    const bool ready = f.ok && attachmentReferenceDecode(byteSpan(f.recipient.data(), f.recipient.size()), &material);
    // Opening gives back the plaintext alone, so the buffer has no room for the chunk overhead,
    // unlike the one for sealing.
    Bytes out(kChunkBytes);
    runBytes(state, ready, [&] {
        return attachmentChunkDecrypt(f.ctx, material, kIndex, byteSpan(f.sealed.data(), f.sealed.size()),
                                      outSpan(out.data(), out.size())) == kChunkDecryptOk;
    });
    attachmentMaterialWipe(&material.material);
}

void BM_OpenSslAesGcmEncrypt(benchmark::State& state) {
    GcmHmacReference& r = gcmHmacReference();
    const Bytes& plaintext = fixture().plaintext;
    // Testing r.ok is enough: it is set only if the fixture was ready as well, so plaintext is a
    // full chunk here.
    runBytes(state, r.ok, [&] { return r.gcmSeal(plaintext); });
}

void BM_OpenSslAesGcmDecrypt(benchmark::State& state) {
    GcmHmacReference& r = gcmHmacReference();
    runBytes(state, r.ok, [&] { return r.gcmOpen(); });
}

void BM_OpenSslAesGcmPlusHmacEncrypt(benchmark::State& state) {
    GcmHmacReference& r = gcmHmacReference();
    const Bytes& plaintext = fixture().plaintext;
    runBytes(state, r.ok, [&] { return gcmHmacOnce(r, plaintext); });
}

// Times `ours` and `theirs` alternately and reports ours / theirs.
template <typename Ours, typename Theirs>
void runRatio(benchmark::State& state, bool ready, Ours&& ours, Theirs&& theirs) {
    if (!ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    Clock::duration oursTotal{};
    Clock::duration theirsTotal{};
    for (auto _ : state) {
        // Three time stamps bound the two calls, so the middle one ends ours and starts theirs.
        // Taking turns within one loop spreads slow changes in machine speed over both totals.
        const auto t0 = Clock::now();
        const bool a = ours();
        const auto t1 = Clock::now();
        const bool b = theirs();
        const auto t2 = Clock::now();
        // A failed pair ends the loop before its times are added, so the totals hold successful
        // pairs only.
        if (!a || !b) {
            state.SkipWithError("operation failed");
            break;
        }
        oursTotal += t1 - t0;
        theirsTotal += t2 - t1;
    }
    const double seconds = std::chrono::duration<double>(oursTotal).count();
    const double reference = std::chrono::duration<double>(theirsTotal).count();
    const double n = static_cast<double>(state.iterations());
    // Avoids dividing by zero, for example when the first pair failed and both totals are still
    // zero. No counters are reported then.
    if (seconds <= 0 || reference <= 0) return;
    // Megabytes here are 10^6 bytes: 1,000 chunks in 0.1 s give about 2,621.
    state.counters["ours_MBps"] = n * kChunkBytes / seconds / 1e6;
    state.counters["reference_MBps"] = n * kChunkBytes / reference / 1e6;
    // Both sides ran equally often, so the iteration count cancels out. Totals of 0.12 s and 0.10
    // s give 1.2; lower is better for ours.
    state.counters["ratio"] = seconds / reference;
}

void BM_EncryptVsAesGcmPlusHmacRatio(benchmark::State& state) {
    Fixture& f = fixture();
    GcmHmacReference& r = gcmHmacReference();
    // Uses sealOnce rather than the core function, so the ratio includes the cost of the request
    // interface and of releasing the result.
    runRatio(state, f.ok && r.ok, [&] { return sealOnce(f); }, [&] { return gcmHmacOnce(r, f.plaintext); });
}

void BM_DecryptVsAesGcmRatio(benchmark::State& state) {
    Fixture& f = fixture();
    GcmHmacReference& r = gcmHmacReference();
    runRatio(state, f.ok && r.ok, [&] { return openOnce(f); }, [&] { return r.gcmOpen(); });
}

BENCHMARK(BM_AttachmentChunkEncrypt);
BENCHMARK(BM_AttachmentChunkEncryptCore);
BENCHMARK(BM_OpenSslAesGcmPlusHmacEncrypt);
BENCHMARK(BM_OpenSslAesGcmEncrypt);
BENCHMARK(BM_AttachmentChunkDecrypt);
BENCHMARK(BM_AttachmentChunkDecryptCore);
BENCHMARK(BM_OpenSslAesGcmDecrypt);
BENCHMARK(BM_EncryptVsAesGcmPlusHmacRatio);
BENCHMARK(BM_DecryptVsAesGcmRatio);

}  // namespace
