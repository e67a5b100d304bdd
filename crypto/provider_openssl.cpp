// The one provider table, on OpenSSL libcrypto. This file is the only place in the core that
// names OpenSSL. It uses the EVP, BN and EC point interfaces only (no deprecated EC_KEY).
//
// Key cache: a state made by openSslCryptoProvider (that is, one context) keeps the keys it has
// parsed from bytes, so that a key used again in the same context is not built again: account
// private keys (the 32-byte scalar, the parsed key, the public point once derived) and public
// points (the parsed key). Only long-term keys enter as private keys: a private key is taken in
// only by the public-from-private and signing slots, and only when the call names it long-term
// (CryptoKeyLifetime). Every other private key, and every key of the ECDH slot (which computes on
// an account-form key's scalar and the peer point directly, and parses a key in any other DER form
// for the one use), may find an entry but never makes one; so ephemeral keys (sealing, ratchets,
// prekeys) leave nothing behind once their owner wipes them. Each kind holds at most kCachedKeys
// entries, least recently used first out; a private entry is cleansed when it leaves. Everything
// is freed with the state (slot 1). A context is used by one thread at a time (every lookup
// reorders the lists), so the entries need no lock; the table that finds a state's cache has one.
#include "crypto/account/account_keys.h"
#include "crypto/core.h"
#include "crypto/digest.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace vesk::crypto {
namespace {

constexpr std::size_t kMaxLength = INT_MAX;  // 2^31 - 1
constexpr char kCurveName[] = "prime256v1";

struct EvpPkeyDeleter { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct EvpPkeyCtxDeleter { void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); } };
struct EvpCipherCtxDeleter { void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); } };
struct EvpMdCtxDeleter { void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); } };
struct BnDeleter { void operator()(BIGNUM* p) const { BN_clear_free(p); } };
struct BnCtxDeleter { void operator()(BN_CTX* p) const { BN_CTX_free(p); } };
struct EcGroupDeleter { void operator()(EC_GROUP* p) const { EC_GROUP_free(p); } };
struct EcPointDeleter { void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); } };
struct ParamBldDeleter { void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); } };
struct ParamDeleter { void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); } };

using PkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, EvpPkeyCtxDeleter>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, EvpCipherCtxDeleter>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, EvpMdCtxDeleter>;
using BnPtr = std::unique_ptr<BIGNUM, BnDeleter>;
using BnCtxPtr = std::unique_ptr<BN_CTX, BnCtxDeleter>;
using GroupPtr = std::unique_ptr<EC_GROUP, EcGroupDeleter>;
using PointPtr = std::unique_ptr<EC_POINT, EcPointDeleter>;

bool ready(const CryptoProviderState* state) { return state != nullptr && *state == kProviderStateReady; }

bool spanOk(CryptoByteSpan s) { return s.length <= kMaxLength && (s.data != nullptr || s.length == 0); }
bool nonEmpty(CryptoByteSpan s) { return s.length > 0 && s.length <= kMaxLength && s.data != nullptr; }

// Building the group costs more than a scalar multiplication; it is built once and only read
// afterwards, which OpenSSL allows from several threads.
const EC_GROUP* p256Group() {
    static const GroupPtr group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    return group.get();
}

// The P-256 domain as a key without key material: keys are made as copies of it, which copies
// the group instead of building it from its name again. Read-only after it is built.
const EVP_PKEY* p256Template() {
    static EVP_PKEY* const key = [] {
        EVP_PKEY* made = nullptr;
        PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
        OSSL_PARAM params[2] = {
            OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(kCurveName), 0),
            OSSL_PARAM_construct_end()};
        if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
            EVP_PKEY_fromdata(ctx.get(), &made, EVP_PKEY_KEY_PARAMETERS, params) != 1) {
            return static_cast<EVP_PKEY*>(nullptr);
        }
        return made;
    }();
    return key;
}

// p, a and b of the curve, read once.
struct CurveParameters {
    BnPtr p{BN_new()};
    BnPtr a{BN_new()};
    BnPtr b{BN_new()};
    bool ok = false;
};

const CurveParameters& p256Parameters() {
    static const CurveParameters parameters = [] {
        CurveParameters made;
        const EC_GROUP* group = p256Group();
        made.ok = group != nullptr && made.p && made.a && made.b &&
                  EC_GROUP_get_curve(group, made.p.get(), made.a.get(), made.b.get(), nullptr) == 1;
        return made;
    }();
    return parameters;
}

// The 32-byte scalar of a key in the account form (the fixed PKCS#8 prefix and the scalar), or
// null. Such keys are read directly: OpenSSL's generic decoder costs far more than the
// arithmetic done with the key, and it reads the same scalar.
const std::uint8_t* accountFormScalar(CryptoKeySpan key) {
    if (key.data == nullptr || key.length != kAccountPrivateKeyLength ||
        std::memcmp(key.data, kAccountPrivateKeyPrefix, kAccountPrivateKeyPrefixLength) != 0) {
        return nullptr;
    }
    return key.data + kAccountPrivateKeyPrefixLength;
}

// d as a number when 0 < d < n.
BnPtr scalarInRange(const std::uint8_t* scalar) {
    const EC_GROUP* group = p256Group();
    BnPtr d(BN_secure_new());
    if (group == nullptr || !d || BN_bin2bn(scalar, 32, d.get()) == nullptr || BN_is_zero(d.get()) ||
        BN_cmp(d.get(), EC_GROUP_get0_order(group)) >= 0) {
        return nullptr;
    }
    return d;
}

PkeyPtr privateKeyFromScalar(const std::uint8_t* scalar) {
    BnPtr d = scalarInRange(scalar);
    if (!d) return nullptr;
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldDeleter> build(OSSL_PARAM_BLD_new());
    if (!build || OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, kCurveName, 0) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) != 1) {
        return nullptr;
    }
    std::unique_ptr<OSSL_PARAM, ParamDeleter> params(OSSL_PARAM_BLD_to_param(build.get()));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1) {
        return nullptr;
    }
    return PkeyPtr(raw);
}

// Parses a DER private key that must be consumed entirely and be EC on P-256.
PkeyPtr parsePrivateKey(CryptoKeySpan key) {
    if (key.data == nullptr || key.length == 0 || key.length > kMaxLength) return nullptr;
    if (const std::uint8_t* scalar = accountFormScalar(key)) return privateKeyFromScalar(scalar);
    const unsigned char* p = key.data;
    PkeyPtr pkey(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(key.length)));
    if (!pkey || p != key.data + key.length) return nullptr;
    if (EVP_PKEY_is_a(pkey.get(), "EC") != 1) return nullptr;
    char group[64] = {};
    size_t groupLength = 0;
    if (EVP_PKEY_get_utf8_string_param(pkey.get(), OSSL_PKEY_PARAM_GROUP_NAME, group,
                                       sizeof group, &groupLength) != 1 ||
        std::strcmp(group, kCurveName) != 0) {
        return nullptr;
    }
    return pkey;
}

// The private scalar d of a DER P-256 key.
BnPtr privateScalar(CryptoKeySpan key) {
    if (const std::uint8_t* scalar = accountFormScalar(key)) return scalarInRange(scalar);
    PkeyPtr pkey = parsePrivateKey(key);
    BIGNUM* raw = nullptr;
    if (!pkey || EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1) return nullptr;
    return BnPtr(raw);
}

// Builds a P-256 public key from its 65-byte uncompressed point; OpenSSL refuses a point off
// the curve here (decoding the point checks it).
PkeyPtr publicKeyFromPoint(CryptoKeySpan pub) {
    if (pub.data == nullptr || pub.length != kP256PublicKeyLength || pub.data[0] != 0x04) return nullptr;
    const EVP_PKEY* domain = p256Template();
    PkeyPtr pkey(domain != nullptr ? EVP_PKEY_dup(const_cast<EVP_PKEY*>(domain)) : nullptr);
    if (!pkey || EVP_PKEY_set1_encoded_public_key(pkey.get(), pub.data, pub.length) != 1) return nullptr;
    return pkey;
}

// The point is on the curve: both coordinates below p and y^2 = x^3 + ax + b (mod p).
// kProviderOk, kProviderInvalidPoint, or kProviderFailed when the arithmetic fails.
int pointOnCurve(const std::uint8_t* point) {
    const CurveParameters& curve = p256Parameters();
    BnCtxPtr bnCtx(BN_CTX_new());
    if (!curve.ok || !bnCtx) return kProviderFailed;
    BnPtr x(BN_bin2bn(point + 1, 32, nullptr));
    BnPtr y(BN_bin2bn(point + 33, 32, nullptr));
    if (!x || !y) return kProviderFailed;
    const BIGNUM* p = curve.p.get();
    if (BN_cmp(x.get(), p) >= 0 || BN_cmp(y.get(), p) >= 0) return kProviderInvalidPoint;
    BnPtr lhs(BN_new()), rhs(BN_new());
    if (!lhs || !rhs ||
        BN_mod_sqr(rhs.get(), x.get(), p, bnCtx.get()) != 1 ||                     // x^2
        BN_mod_add(rhs.get(), rhs.get(), curve.a.get(), p, bnCtx.get()) != 1 ||    // + a
        BN_mod_mul(rhs.get(), rhs.get(), x.get(), p, bnCtx.get()) != 1 ||          // * x
        BN_mod_add(rhs.get(), rhs.get(), curve.b.get(), p, bnCtx.get()) != 1 ||    // + b
        BN_mod_sqr(lhs.get(), y.get(), p, bnCtx.get()) != 1) {
        return kProviderFailed;
    }
    return BN_cmp(lhs.get(), rhs.get()) == 0 ? kProviderOk : kProviderInvalidPoint;
}

// ---- The key cache of a state (see the file comment) ---------------------------------------

constexpr std::size_t kCachedKeys = 8;

struct CachedPrivateKey {
    std::uint8_t scalar[32] = {};
    PkeyPtr pkey;                                      // built when first needed
    std::uint8_t publicKey[kP256PublicKeyLength] = {};  // valid when hasPublic
    bool hasPublic = false;
    ~CachedPrivateKey() { OPENSSL_cleanse(scalar, sizeof scalar); }
};

struct CachedPublicKey {
    std::uint8_t point[kP256PublicKeyLength] = {};
    PkeyPtr pkey;
};

struct KeyCache {
    std::list<CachedPrivateKey> privateKeys;  // most recently used first
    std::list<CachedPublicKey> publicKeys;
};

struct KeyCacheTable {
    std::mutex lock;
    std::unordered_map<const CryptoProviderState*, std::unique_ptr<KeyCache>> caches;
};

KeyCacheTable& keyCacheTable() {
    static KeyCacheTable* const table = new KeyCacheTable();  // used until exit
    return *table;
}

// The cache of a state from openSslCryptoProvider; null for any other state.
KeyCache* keyCacheOf(const CryptoProviderState* state) {
    KeyCacheTable& table = keyCacheTable();
    std::lock_guard guard(table.lock);
    const auto found = table.caches.find(state);
    return found == table.caches.end() ? nullptr : found->second.get();
}

// The entry of `scalar`, moved to the front; with `insert`, a new entry when there is none.
CachedPrivateKey* cachedPrivate(KeyCache* cache, const std::uint8_t* scalar, bool insert) {
    if (cache == nullptr || scalar == nullptr) return nullptr;
    auto& keys = cache->privateKeys;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (CRYPTO_memcmp(it->scalar, scalar, sizeof it->scalar) == 0) {
            keys.splice(keys.begin(), keys, it);
            return &keys.front();
        }
    }
    if (!insert) return nullptr;
    if (keys.size() >= kCachedKeys) keys.pop_back();
    keys.emplace_front();
    std::memcpy(keys.front().scalar, scalar, sizeof keys.front().scalar);
    return &keys.front();
}

CachedPublicKey* cachedPublic(KeyCache* cache, CryptoKeySpan pub) {
    if (cache == nullptr || pub.data == nullptr || pub.length != kP256PublicKeyLength) return nullptr;
    auto& keys = cache->publicKeys;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (std::memcmp(it->point, pub.data, kP256PublicKeyLength) == 0) {
            keys.splice(keys.begin(), keys, it);
            return &keys.front();
        }
    }
    if (keys.size() >= kCachedKeys) keys.pop_back();
    keys.emplace_front();
    std::memcpy(keys.front().point, pub.data, kP256PublicKeyLength);
    return &keys.front();
}

// A parsed key for one use: the cache's (borrowed) or a fresh one (owned).
class KeyRef {
public:
    KeyRef() = default;
    explicit KeyRef(EVP_PKEY* borrowed) : key_(borrowed) {}
    explicit KeyRef(PkeyPtr owned) : owned_(std::move(owned)), key_(owned_.get()) {}
    EVP_PKEY* get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }

private:
    PkeyPtr owned_;
    EVP_PKEY* key_ = nullptr;
};

// The private key, through the state's cache when it is in the account form. `insert` lets a key
// that is not there yet enter it.
KeyRef privateKeyFor(const CryptoProviderState* state, CryptoKeySpan key, bool insert) {
    const std::uint8_t* scalar = accountFormScalar(key);
    CachedPrivateKey* entry = scalar != nullptr ? cachedPrivate(keyCacheOf(state), scalar, insert) : nullptr;
    if (entry == nullptr) return KeyRef(parsePrivateKey(key));
    if (!entry->pkey) entry->pkey = privateKeyFromScalar(entry->scalar);
    return KeyRef(entry->pkey.get());
}

KeyRef publicKeyFor(const CryptoProviderState* state, CryptoKeySpan pub) {
    CachedPublicKey* entry = cachedPublic(keyCacheOf(state), pub);
    if (entry == nullptr) return KeyRef(publicKeyFromPoint(pub));
    if (!entry->pkey) entry->pkey = publicKeyFromPoint(pub);
    return KeyRef(entry->pkey.get());
}

int opInitialize(CryptoProviderState* state) {
    if (state == nullptr) return kProviderFailed;
    *state = kProviderStateReady;
    return kProviderOk;
}

void opReleaseState(CryptoProviderState* state) {
    if (state == nullptr) return;
    std::unique_ptr<KeyCache> cache;
    {
        KeyCacheTable& table = keyCacheTable();
        std::lock_guard guard(table.lock);
        const auto found = table.caches.find(state);
        if (found != table.caches.end()) {
            cache = std::move(found->second);
            table.caches.erase(found);
        }
    }
    cache.reset();  // cleanses and frees the cached keys before the state goes
    *state = 0;
    std::free(state);
}

int opRandomBytes(CryptoProviderState* state, CryptoOutSpan out) {
    if (!ready(state)) return kProviderFailed;
    if (out.data == nullptr || out.length == 0 || out.length > kMaxLength) return kProviderFailed;
    return RAND_bytes(out.data, static_cast<int>(out.length)) == 1 ? kProviderOk : kProviderFailed;
}

struct MacCtxDeleter { void operator()(EVP_MAC_CTX* p) const { EVP_MAC_CTX_free(p); } };
using MacCtxPtr = std::unique_ptr<EVP_MAC_CTX, MacCtxDeleter>;

constexpr std::size_t kSha256Length = 32;
constexpr std::size_t kHkdfMaxOutput = 255 * kSha256Length;

// An HMAC-SHA256 context with the algorithm and digest fetched once; each call works on its
// own copy. Fetching by name per call costs more than hashing a short input.
const EVP_MAC_CTX* hmacSha256Template() {
    static const MacCtxPtr tmpl = [] {
        EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        MacCtxPtr ctx(mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr);
        EVP_MAC_free(mac);
        OSSL_PARAM params[2] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
            OSSL_PARAM_construct_end()};
        if (ctx && EVP_MAC_CTX_set_params(ctx.get(), params) != 1) ctx.reset();
        return ctx;
    }();
    return tmpl.get();
}

bool hmacFinal(EVP_MAC_CTX* ctx, std::uint8_t* out) {
    size_t written = 0;
    return EVP_MAC_final(ctx, out, &written, kSha256Length) == 1 && written == kSha256Length;
}

// HKDF-SHA256 (RFC 5869) on streaming HMAC: the input keying material can be a whole
// attachment chunk, and OpenSSL's HKDF would copy it to the heap first.
int opHkdfSha256(CryptoProviderState* state, CryptoByteSpan key, CryptoByteSpan salt,
                 CryptoByteSpan info, CryptoOutSpan out) {
    if (!ready(state)) return kProviderFailed;
    if (!nonEmpty(key) || !spanOk(salt) || !spanOk(info)) return kProviderFailed;
    if (out.data == nullptr || out.length == 0 || out.length > kHkdfMaxOutput) return kProviderFailed;
    const EVP_MAC_CTX* tmpl = hmacSha256Template();
    MacCtxPtr ctx(tmpl != nullptr ? EVP_MAC_CTX_dup(tmpl) : nullptr);
    if (!ctx) return kProviderFailed;

    static const std::uint8_t kZeroSalt[kSha256Length] = {};
    const std::uint8_t* saltBytes = salt.length > 0 ? salt.data : kZeroSalt;
    const std::size_t saltLength = salt.length > 0 ? salt.length : sizeof kZeroSalt;
    std::uint8_t prk[kSha256Length];
    std::uint8_t block[kSha256Length];
    bool ok = EVP_MAC_init(ctx.get(), saltBytes, saltLength, nullptr) == 1 &&
              EVP_MAC_update(ctx.get(), key.data, key.length) == 1 && hmacFinal(ctx.get(), prk);
    std::size_t produced = 0;
    for (std::uint8_t counter = 1; ok && produced < out.length; ++counter) {
        ok = EVP_MAC_init(ctx.get(), prk, sizeof prk, nullptr) == 1 &&
             (counter == 1 || EVP_MAC_update(ctx.get(), block, sizeof block) == 1) &&
             (info.length == 0 || EVP_MAC_update(ctx.get(), info.data, info.length) == 1) &&
             EVP_MAC_update(ctx.get(), &counter, 1) == 1 && hmacFinal(ctx.get(), block);
        if (ok) {
            const std::size_t take = std::min(sizeof block, out.length - produced);
            std::memcpy(out.data + produced, block, take);
            produced += take;
        }
    }
    OPENSSL_cleanse(prk, sizeof prk);
    OPENSSL_cleanse(block, sizeof block);
    if (!ok) {
        OPENSSL_cleanse(out.data, out.length);
        return kProviderFailed;
    }
    return kProviderOk;
}

// Fetched once: the implicit fetch behind aes256Gcm() runs on every initialisation.
const EVP_CIPHER* aes256Gcm() {
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}

bool gcmArgsOk(CryptoByteSpan key, CryptoByteSpan nonce, CryptoByteSpan aad) {
    return key.data != nullptr && key.length == kAesGcmKeyLength && nonEmpty(nonce) && spanOk(aad);
}

int opAesGcmEncrypt(CryptoProviderState* state, CryptoByteSpan key, CryptoByteSpan nonce,
                    CryptoByteSpan aad, CryptoByteSpan plaintext, CryptoOutSpan out) {
    if (!ready(state)) return kProviderFailed;
    if (!gcmArgsOk(key, nonce, aad) || !spanOk(plaintext)) return kProviderFailed;
    if (plaintext.length > kMaxLength - kAesGcmTagLength) return kProviderFailed;
    if (out.data == nullptr || out.length != plaintext.length + kAesGcmTagLength) return kProviderFailed;
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || aes256Gcm() == nullptr || EVP_EncryptInit_ex(ctx.get(), aes256Gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.length), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data, nonce.data) != 1) {
        return kProviderFailed;
    }
    if (aad.length > 0 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data, static_cast<int>(aad.length)) != 1) {
        return kProviderFailed;
    }
    int written = 0;
    if (plaintext.length > 0) {
        if (EVP_EncryptUpdate(ctx.get(), out.data, &len, plaintext.data,
                              static_cast<int>(plaintext.length)) != 1) {
            return kProviderFailed;
        }
        written = len;
    }
    if (EVP_EncryptFinal_ex(ctx.get(), out.data + written, &len) != 1) return kProviderFailed;
    written += len;
    if (static_cast<std::size_t>(written) != plaintext.length) return kProviderFailed;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAesGcmTagLength),
                            out.data + plaintext.length) != 1) {
        return kProviderFailed;
    }
    return kProviderOk;
}

// Shared by slots 5 and 15; `authenticated` selects slot 15's tag-failure report and wipe.
int aesGcmDecryptImpl(CryptoProviderState* state, CryptoByteSpan key, CryptoByteSpan nonce,
                      CryptoByteSpan aad, CryptoByteSpan input, CryptoOutSpan out,
                      bool authenticated) {
    auto fail = [&](int code) {
        if (authenticated && out.data != nullptr && out.length > 0) OPENSSL_cleanse(out.data, out.length);
        return code;
    };
    if (!ready(state)) return fail(kProviderFailed);
    if (!gcmArgsOk(key, nonce, aad) || !spanOk(input) || input.length < kAesGcmTagLength) {
        return fail(kProviderFailed);
    }
    const std::size_t plainLength = input.length - kAesGcmTagLength;
    if (out.length != plainLength || (out.data == nullptr && plainLength != 0)) return fail(kProviderFailed);
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || aes256Gcm() == nullptr || EVP_DecryptInit_ex(ctx.get(), aes256Gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.length), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data, nonce.data) != 1) {
        return fail(kProviderFailed);
    }
    if (aad.length > 0 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data, static_cast<int>(aad.length)) != 1) {
        return fail(kProviderFailed);
    }
    int written = 0;
    if (plainLength > 0) {
        if (EVP_DecryptUpdate(ctx.get(), out.data, &len, input.data, static_cast<int>(plainLength)) != 1) {
            return fail(kProviderFailed);
        }
        written = len;
    }
    std::uint8_t tag[kAesGcmTagLength];
    std::memcpy(tag, input.data + plainLength, kAesGcmTagLength);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAesGcmTagLength), tag) != 1) {
        return fail(kProviderFailed);
    }
    std::uint8_t scratch[16];
    std::uint8_t* finalOut = plainLength > 0 ? out.data + written : scratch;
    if (authenticated) ERR_clear_error();
    if (EVP_DecryptFinal_ex(ctx.get(), finalOut, &len) != 1) {
        if (authenticated && ERR_peek_error() == 0) return fail(kProviderAuthFailed);
        return fail(kProviderFailed);
    }
    written += len;
    if (static_cast<std::size_t>(written) != plainLength) return fail(kProviderFailed);
    return kProviderOk;
}

int opAesGcmDecrypt(CryptoProviderState* state, CryptoByteSpan key, CryptoByteSpan nonce,
                    CryptoByteSpan aad, CryptoByteSpan input, CryptoOutSpan out) {
    return aesGcmDecryptImpl(state, key, nonce, aad, input, out, false);
}

int opAesGcmDecryptAuth(CryptoProviderState* state, CryptoByteSpan key, CryptoByteSpan nonce,
                        CryptoByteSpan aad, CryptoByteSpan input, CryptoOutSpan out) {
    return aesGcmDecryptImpl(state, key, nonce, aad, input, out, true);
}


// d * G as the 65-byte uncompressed point.
bool publicPointOf(const BIGNUM* d, std::uint8_t out[kP256PublicKeyLength]) {
    const EC_GROUP* group = p256Group();
    BnCtxPtr bnCtx(BN_CTX_new());
    if (!group || !bnCtx) return false;
    const BIGNUM* order = EC_GROUP_get0_order(group);
    if (BN_is_zero(d) || BN_is_negative(d) || BN_cmp(d, order) >= 0) return false;
    PointPtr point(EC_POINT_new(group));
    if (!point || EC_POINT_mul(group, point.get(), d, nullptr, nullptr, bnCtx.get()) != 1 ||
        EC_POINT_is_at_infinity(group, point.get()) == 1) {
        return false;
    }
    std::uint8_t encoded[kP256PublicKeyLength];
    if (EC_POINT_point2oct(group, point.get(), POINT_CONVERSION_UNCOMPRESSED, encoded, sizeof encoded,
                           bnCtx.get()) != kP256PublicKeyLength ||
        encoded[0] != 0x04) {
        return false;
    }
    std::memcpy(out, encoded, kP256PublicKeyLength);
    return true;
}

int opP256PublicFromPrivate(CryptoProviderState* state, CryptoKeySpan privateKey,
                            CryptoKeyOutSpan* publicOut, CryptoKeyLifetime lifetime) {
    if (!ready(state)) return kProviderFailed;
    if (publicOut == nullptr) return kProviderFailed;
    if (privateKey.encoding != kKeyEncodingDefault || publicOut->encoding != kKeyEncodingDefault) {
        return kProviderUnsupportedEncoding;
    }
    if (publicOut->data == nullptr || publicOut->length < kP256PublicKeyLength) return kProviderFailed;
    if (privateKey.data == nullptr || privateKey.length == 0 || privateKey.length > kMaxLength) return kProviderFailed;
    // A long-term account key's point is derived once per context; the scalar's range is checked
    // first either way, so a key refused once is refused again.
    const std::uint8_t* scalar = accountFormScalar(privateKey);
    BnPtr d = privateScalar(privateKey);
    if (!d) return kProviderFailed;
    const bool longTerm = lifetime == CryptoKeyLifetime::kLongTerm;
    CachedPrivateKey* entry = scalar != nullptr ? cachedPrivate(keyCacheOf(state), scalar, longTerm) : nullptr;
    if (entry != nullptr && entry->hasPublic) {
        std::memcpy(publicOut->data, entry->publicKey, kP256PublicKeyLength);
        publicOut->length = kP256PublicKeyLength;
        return kProviderOk;
    }
    std::uint8_t encoded[kP256PublicKeyLength];
    if (!publicPointOf(d.get(), encoded)) return kProviderFailed;
    if (entry != nullptr) {
        std::memcpy(entry->publicKey, encoded, sizeof encoded);
        entry->hasPublic = true;
    }
    std::memcpy(publicOut->data, encoded, kP256PublicKeyLength);
    publicOut->length = kP256PublicKeyLength;
    return kProviderOk;
}

int opP256Generate(CryptoProviderState* state, CryptoKeyOutSpan* privateOut, CryptoKeyOutSpan* publicOut) {
    if (!ready(state)) return kProviderFailed;
    if (privateOut == nullptr || publicOut == nullptr) return kProviderFailed;
    if (privateOut->encoding != kKeyEncodingDefault || publicOut->encoding != kKeyEncodingDefault) {
        return kProviderUnsupportedEncoding;
    }
    if (privateOut->data == nullptr || privateOut->length == 0 || publicOut->data == nullptr ||
        publicOut->length < kP256PublicKeyLength) {
        return kProviderFailed;
    }
    // Generated on a copy of the domain key, so the group is not built from its name again.
    const EVP_PKEY* domain = p256Template();
    PkeyCtxPtr ctx(domain != nullptr ? EVP_PKEY_CTX_new_from_pkey(nullptr, const_cast<EVP_PKEY*>(domain), nullptr)
                                     : nullptr);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1) return kProviderFailed;
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &raw) != 1) return kProviderFailed;
    PkeyPtr pkey(raw);
    // Written in the account form: a PKCS#8 PrivateKeyInfo holding only the scalar. The
    // generic encoding would carry the public point too, and reading it back costs far more
    // than generating the key. The public point is the one the generation computed.
    BIGNUM* rawD = nullptr;
    if (EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &rawD) != 1) return kProviderFailed;
    BnPtr d(rawD);
    if (privateOut->length < kAccountPrivateKeyLength) return kProviderFailed;
    std::uint8_t encoded[kP256PublicKeyLength];
    size_t encodedLength = 0;
    if (EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, encoded, sizeof encoded,
                                        &encodedLength) != 1 ||
        encodedLength != kP256PublicKeyLength || encoded[0] != 0x04) {
        return kProviderFailed;
    }
    std::uint8_t der[kAccountPrivateKeyLength];
    std::memcpy(der, kAccountPrivateKeyPrefix, kAccountPrivateKeyPrefixLength);
    int result = kProviderFailed;
    if (BN_bn2binpad(d.get(), der + kAccountPrivateKeyPrefixLength, 32) == 32 &&
        scalarInRange(der + kAccountPrivateKeyPrefixLength) != nullptr) {
        std::memcpy(publicOut->data, encoded, sizeof encoded);
        publicOut->length = sizeof encoded;
        std::memcpy(privateOut->data, der, sizeof der);
        privateOut->length = sizeof der;
        result = kProviderOk;
    }
    OPENSSL_cleanse(der, sizeof der);
    return result;
}

// x of d * P into `out`, for a scalar already known to be in range and the 65-byte point P; the
// computation OpenSSL's ECDH does on its keys, without building the keys. Decoding the point
// proves it on the curve (both coordinates below p, the curve equation); P-256 has cofactor 1,
// so such a point is a valid peer and the product is never the point at infinity.
int ecdhOnScalar(const BIGNUM* d, const std::uint8_t* peer, std::uint8_t out[32]) {
    const EC_GROUP* group = p256Group();
    BnCtxPtr bnCtx(BN_CTX_secure_new());
    if (group == nullptr || !bnCtx) return kProviderFailed;
    PointPtr point(EC_POINT_new(group));
    PointPtr product(EC_POINT_new(group));
    BnPtr x(BN_secure_new());
    if (!point || !product || !x ||
        EC_POINT_oct2point(group, point.get(), peer, kP256PublicKeyLength, bnCtx.get()) != 1 ||
        EC_POINT_mul(group, product.get(), nullptr, point.get(), d, bnCtx.get()) != 1 ||
        EC_POINT_get_affine_coordinates(group, product.get(), x.get(), nullptr, bnCtx.get()) != 1 ||
        BN_bn2binpad(x.get(), out, 32) != 32) {
        OPENSSL_cleanse(out, 32);
        return kProviderFailed;
    }
    return kProviderOk;
}

int opP256Ecdh(CryptoProviderState* state, CryptoKeySpan privateKey, CryptoKeySpan peer, CryptoOutSpan out) {
    if (!ready(state)) return kProviderFailed;
    if (privateKey.encoding != kKeyEncodingDefault || peer.encoding != kKeyEncodingDefault) {
        return kProviderUnsupportedEncoding;
    }
    if (out.data == nullptr || out.length != 32) return kProviderFailed;
    if (peer.data == nullptr || peer.length != kP256PublicKeyLength || peer.data[0] != 0x04) return kProviderFailed;
    // A key in the account form (every ratchet and sealing key) is its scalar: the product is
    // computed on it directly, as building and fetching keys for one derivation costs a good part
    // of the multiplication itself.
    if (const std::uint8_t* scalar = accountFormScalar(privateKey)) {
        BnPtr d = scalarInRange(scalar);
        if (!d) return kProviderFailed;
        BN_set_flags(d.get(), BN_FLG_CONSTTIME);
        std::uint8_t secret[32];
        const int result = ecdhOnScalar(d.get(), peer.data, secret);
        if (result == kProviderOk) std::memcpy(out.data, secret, sizeof secret);
        OPENSSL_cleanse(secret, sizeof secret);
        return result;
    }
    // Any other DER key through EVP. The peer point is proved on the curve here (and decoding it
    // checks that again); P-256 has cofactor 1, so such a point is a valid peer and OpenSSL's own
    // validation, a second full scalar multiplication, is left out.
    if (pointOnCurve(peer.data) != kProviderOk) return kProviderFailed;
    const KeyRef own = privateKeyFor(state, privateKey, false);
    const KeyRef other = publicKeyFor(state, peer);
    if (!own || !other) return kProviderFailed;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.get(), other.get(), 0) != 1) {
        return kProviderFailed;
    }
    std::uint8_t secret[32];
    size_t secretLength = sizeof secret;
    int result = kProviderFailed;
    if (EVP_PKEY_derive(ctx.get(), secret, &secretLength) == 1 && secretLength == sizeof secret) {
        std::memcpy(out.data, secret, sizeof secret);
        result = kProviderOk;
    }
    OPENSSL_cleanse(secret, sizeof secret);
    return result;
}

// One-shot digest-verify of `signature` over `message` with `digest` (null for Ed25519). A
// signature that fails to decode or to verify sets *invalid 1 and is not a provider failure.
int verifyOneShot(EVP_PKEY* key, const char* digest, CryptoByteSpan message, const std::uint8_t* signature,
                  std::size_t signatureLength, int* invalid) {
    MdCtxPtr md(EVP_MD_CTX_new());
    if (!md || EVP_DigestVerifyInit_ex(md.get(), nullptr, digest, nullptr, nullptr, key, nullptr) != 1) {
        return kProviderFailed;
    }
    static const std::uint8_t kEmpty = 0;
    const int verdict = EVP_DigestVerify(md.get(), signature, signatureLength,
                                         message.data != nullptr ? message.data : &kEmpty, message.length);
    ERR_clear_error();
    *invalid = verdict == 1 ? 0 : 1;
    return kProviderOk;
}

int opEcdsaVerify(CryptoProviderState* state, CryptoKeySpan publicKey, CryptoByteSpan message,
                  CryptoKeySpan signature, int* invalid) {
    if (invalid == nullptr) return kProviderFailed;
    *invalid = 1;
    if (!ready(state)) return kProviderFailed;
    if (publicKey.encoding != kKeyEncodingDefault || signature.encoding != kKeyEncodingDefault) {
        return kProviderUnsupportedEncoding;
    }
    if (signature.data == nullptr || signature.length == 0 || signature.length > kMaxLength) return kProviderFailed;
    if (message.data == nullptr && message.length != 0) return kProviderFailed;
    const KeyRef pkey = publicKeyFor(state, publicKey);
    if (!pkey) return kProviderFailed;
    // A signature that does not decode as strict DER is simply not valid.
    return verifyOneShot(pkey.get(), "SHA256", message, signature.data, signature.length, invalid);
}

int opEcdsaSign(CryptoProviderState* state, CryptoKeySpan privateKey, CryptoByteSpan message,
                CryptoKeyOutSpan* signatureOut, CryptoKeyLifetime lifetime) {
    if (!ready(state)) return kProviderFailed;
    if (signatureOut == nullptr) return kProviderFailed;
    if (privateKey.encoding != kKeyEncodingDefault || signatureOut->encoding != kKeyEncodingDefault) {
        return kProviderUnsupportedEncoding;
    }
    if (signatureOut->data == nullptr || signatureOut->length == 0) return kProviderFailed;
    if (message.data == nullptr && message.length != 0) return kProviderFailed;
    const KeyRef pkey = privateKeyFor(state, privateKey, lifetime == CryptoKeyLifetime::kLongTerm);
    if (!pkey) return kProviderFailed;
    MdCtxPtr md(EVP_MD_CTX_new());
    if (!md || EVP_DigestSignInit_ex(md.get(), nullptr, "SHA256", nullptr, nullptr, pkey.get(), nullptr) != 1) {
        return kProviderFailed;
    }
    static const std::uint8_t kEmpty = 0;
    const std::uint8_t* msg = message.data != nullptr ? message.data : &kEmpty;
    std::uint8_t sig[80];  // a DER P-256 signature is at most 72 bytes
    size_t sigLength = sizeof sig;
    if (EVP_DigestSign(md.get(), sig, &sigLength, msg, message.length) != 1 || sigLength == 0 ||
        sigLength > signatureOut->length) {
        return kProviderFailed;
    }
    std::memcpy(signatureOut->data, sig, sigLength);
    signatureOut->length = sigLength;
    return kProviderOk;
}

int opConstantTimeEquals(CryptoProviderState* state, CryptoByteSpan a, CryptoByteSpan b, int* equal) {
    if (!ready(state)) return kProviderFailed;
    if (equal == nullptr) return kProviderFailed;
    if (a.length != b.length) {
        *equal = 0;
        return kProviderOk;
    }
    if (a.length == 0) {
        *equal = 1;
        return kProviderOk;
    }
    if (a.data == nullptr || b.data == nullptr) return kProviderFailed;
    *equal = CRYPTO_memcmp(a.data, b.data, a.length) == 0 ? 1 : 0;
    return kProviderOk;
}

bool isPowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

int opScrypt(CryptoProviderState* state, CryptoByteSpan password, CryptoByteSpan salt,
             ScryptParams params, CryptoOutSpan out) {
    if (!ready(state)) return kProviderFailed;
    if (!nonEmpty(password) || !nonEmpty(salt)) return kProviderFailed;
    if (out.data == nullptr || out.length == 0 || out.length > kMaxLength) return kProviderFailed;
    if (!isPowerOfTwo(params.n) || params.n < 1024 || params.n > 1048576) return kProviderFailed;
    if (params.r < 1 || params.r > 32 || params.p < 1 || params.p > 16) return kProviderFailed;
    if (params.maxMemoryBytes < (1ull << 20) || params.maxMemoryBytes > (256ull << 20)) return kProviderFailed;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_SCRYPT, nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set1_pbe_pass(ctx.get(), reinterpret_cast<const char*>(password.data),
                                   static_cast<int>(password.length)) != 1 ||
        EVP_PKEY_CTX_set1_scrypt_salt(ctx.get(), salt.data, static_cast<int>(salt.length)) != 1 ||
        EVP_PKEY_CTX_set_scrypt_N(ctx.get(), params.n) != 1 ||
        EVP_PKEY_CTX_set_scrypt_r(ctx.get(), params.r) != 1 ||
        EVP_PKEY_CTX_set_scrypt_p(ctx.get(), params.p) != 1 ||
        EVP_PKEY_CTX_set_scrypt_maxmem_bytes(ctx.get(), params.maxMemoryBytes) != 1) {
        return kProviderFailed;
    }
    size_t produced = out.length;
    if (EVP_PKEY_derive(ctx.get(), out.data, &produced) != 1 || produced != out.length) {
        OPENSSL_cleanse(out.data, out.length);
        return kProviderFailed;
    }
    return kProviderOk;
}

void opWipe(CryptoProviderState*, CryptoOutSpan bytes) {
    if (bytes.data == nullptr || bytes.length == 0) return;
    OPENSSL_cleanse(bytes.data, bytes.length);
}

int opP256OnCurve(CryptoProviderState* state, CryptoKeySpan publicKey) {
    if (!ready(state)) return kProviderFailed;
    if (publicKey.encoding != kKeyEncodingDefault || publicKey.data == nullptr ||
        publicKey.length != kP256PublicKeyLength || publicKey.data[0] != 0x04) {
        return kProviderInvalidPoint;
    }
    return pointOnCurve(publicKey.data);
}

int opEd25519Verify(CryptoProviderState* state, CryptoByteSpan publicKey, CryptoByteSpan message,
                    CryptoByteSpan signature, int* invalid) {
    if (invalid == nullptr) return kProviderFailed;
    *invalid = 1;
    if (!ready(state) || !spanOk(publicKey) || !spanOk(message) || !spanOk(signature)) return kProviderFailed;
    if (publicKey.length != kEd25519PublicKeyLength || signature.length != kEd25519SignatureLength) {
        return kProviderOk;
    }
    PkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data, publicKey.length));
    if (!pkey) {
        ERR_clear_error();  // bytes that are no point on the curve: not a key, so nothing verifies
        return kProviderOk;
    }
    // Ed25519 takes no digest: the one-shot verification runs over the whole message.
    return verifyOneShot(pkey.get(), nullptr, message, signature.data, signature.length, invalid);
}

const CryptoProviderOps kOpenSslOps = {
    opInitialize,         opReleaseState,   opRandomBytes,        opHkdfSha256,
    opAesGcmEncrypt,      opAesGcmDecrypt,  opP256Generate,       opP256PublicFromPrivate,
    opP256Ecdh,           opEcdsaVerify,    opEcdsaSign,          opConstantTimeEquals,
    opScrypt,             opWipe,           opP256OnCurve,        opAesGcmDecryptAuth,
    opEd25519Verify,
};

}  // namespace

void openSslCryptoProvider(const CryptoProviderOps** opsOut, CryptoProviderState** stateOut) {
    if (opsOut == nullptr || stateOut == nullptr) return;
    *opsOut = nullptr;
    *stateOut = nullptr;
    auto* state = static_cast<CryptoProviderState*>(std::malloc(sizeof(CryptoProviderState)));
    if (state == nullptr) return;
    try {
        auto cache = std::make_unique<KeyCache>();
        KeyCacheTable& table = keyCacheTable();
        std::lock_guard guard(table.lock);
        table.caches[state] = std::move(cache);
    } catch (...) {
        std::free(state);  // no state rather than one without its cache
        return;
    }
    *state = kProviderStateReady;
    *stateOut = state;
    *opsOut = &kOpenSslOps;
}

bool sha256Digest(CryptoByteSpan input, std::uint8_t (&out)[kSha256DigestLength]) {
    std::memset(out, 0, sizeof out);
    if (!spanOk(input)) return false;
    static const std::uint8_t kEmpty = 0;
    unsigned int written = 0;
    if (EVP_Digest(input.data != nullptr ? input.data : &kEmpty, input.length, out, &written, EVP_sha256(),
                   nullptr) != 1 ||
        written != kSha256DigestLength) {
        std::memset(out, 0, sizeof out);
        return false;
    }
    return true;
}

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
    restart();
}

Sha256Stream::~Sha256Stream() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

void Sha256Stream::restart() {
    healthy_ = context_ != nullptr && EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) == 1;
}

bool Sha256Stream::update(CryptoByteSpan input) {
    if (!healthy_ || !spanOk(input)) {
        healthy_ = false;
        return false;
    }
    if (input.length != 0 && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), input.data, input.length) != 1) {
        healthy_ = false;
    }
    return healthy_;
}

bool Sha256Stream::finish(std::uint8_t (&out)[kSha256DigestLength]) {
    std::memset(out, 0, sizeof out);
    unsigned int written = 0;
    const bool done = healthy_ && EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), out, &written) == 1 &&
                      written == kSha256DigestLength;
    if (!done) {
        std::memset(out, 0, sizeof out);
    }
    restart();
    return done;
}

}  // namespace vesk::crypto
