// The one provider table, on OpenSSL libcrypto. This file is the only place in the core that
// names OpenSSL. It uses the EVP and BN interfaces only (no deprecated EC_KEY).
#include "crypto/account/account_keys.h"
#include "crypto/core.h"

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
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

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
// the curve here.
PkeyPtr publicKeyFromPoint(CryptoKeySpan pub) {
    if (pub.data == nullptr || pub.length != kP256PublicKeyLength || pub.data[0] != 0x04) return nullptr;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
    OSSL_PARAM params[3];
    params[0] = OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME,
                                                 const_cast<char*>(kCurveName), 0);
    params[1] = OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                                  const_cast<std::uint8_t*>(pub.data), pub.length);
    params[2] = OSSL_PARAM_construct_end();
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1) return nullptr;
    return PkeyPtr(raw);
}

int opInitialize(CryptoProviderState* state) {
    if (state == nullptr) return kProviderFailed;
    *state = kProviderStateReady;
    return kProviderOk;
}

void opReleaseState(CryptoProviderState* state) {
    if (state == nullptr) return;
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


int opP256PublicFromPrivate(CryptoProviderState* state, CryptoKeySpan privateKey,
                            CryptoKeyOutSpan* publicOut) {
    if (!ready(state)) return kProviderFailed;
    if (publicOut == nullptr) return kProviderFailed;
    if (privateKey.encoding != kKeyEncodingDefault || publicOut->encoding != kKeyEncodingDefault) {
        return kProviderUnsupportedEncoding;
    }
    if (publicOut->data == nullptr || publicOut->length < kP256PublicKeyLength) return kProviderFailed;
    if (privateKey.data == nullptr || privateKey.length == 0 || privateKey.length > kMaxLength) return kProviderFailed;
    BnPtr d = privateScalar(privateKey);
    if (!d) return kProviderFailed;
    const EC_GROUP* group = p256Group();
    BnCtxPtr bnCtx(BN_CTX_new());
    if (!group || !bnCtx) return kProviderFailed;
    const BIGNUM* order = EC_GROUP_get0_order(group);
    if (BN_is_zero(d.get()) || BN_is_negative(d.get()) || BN_cmp(d.get(), order) >= 0) return kProviderFailed;
    PointPtr point(EC_POINT_new(group));
    if (!point || EC_POINT_mul(group, point.get(), d.get(), nullptr, nullptr, bnCtx.get()) != 1 ||
        EC_POINT_is_at_infinity(group, point.get()) == 1) {
        return kProviderFailed;
    }
    std::uint8_t encoded[kP256PublicKeyLength];
    if (EC_POINT_point2oct(group, point.get(), POINT_CONVERSION_UNCOMPRESSED, encoded,
                           sizeof encoded, bnCtx.get()) != kP256PublicKeyLength ||
        encoded[0] != 0x04) {
        return kProviderFailed;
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
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx.get(), NID_X9_62_prime256v1) != 1) {
        return kProviderFailed;
    }
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &raw) != 1) return kProviderFailed;
    PkeyPtr pkey(raw);
    // Written in the account form: a PKCS#8 PrivateKeyInfo holding only the scalar. The
    // generic encoding would carry the public point too, and reading it back costs far more
    // than generating the key.
    BIGNUM* rawD = nullptr;
    if (EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &rawD) != 1) return kProviderFailed;
    BnPtr d(rawD);
    if (privateOut->length < kAccountPrivateKeyLength) return kProviderFailed;
    std::uint8_t der[kAccountPrivateKeyLength];
    std::memcpy(der, kAccountPrivateKeyPrefix, kAccountPrivateKeyPrefixLength);
    int result = kProviderFailed;
    if (BN_bn2binpad(d.get(), der + kAccountPrivateKeyPrefixLength, 32) == 32) {
        result = opP256PublicFromPrivate(state, CryptoKeySpan{kKeyEncodingDefault, der, sizeof der}, publicOut);
        if (result == kProviderOk) {
            std::memcpy(privateOut->data, der, sizeof der);
            privateOut->length = sizeof der;
        }
    }
    OPENSSL_cleanse(der, sizeof der);
    return result;
}

int opP256Ecdh(CryptoProviderState* state, CryptoKeySpan privateKey, CryptoKeySpan peer, CryptoOutSpan out) {
    if (!ready(state)) return kProviderFailed;
    if (privateKey.encoding != kKeyEncodingDefault || peer.encoding != kKeyEncodingDefault) {
        return kProviderUnsupportedEncoding;
    }
    if (out.data == nullptr || out.length != 32) return kProviderFailed;
    PkeyPtr own = parsePrivateKey(privateKey);
    PkeyPtr other = publicKeyFromPoint(peer);
    if (!own || !other) return kProviderFailed;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), other.get()) != 1) {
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
    PkeyPtr pkey = publicKeyFromPoint(publicKey);
    if (!pkey) return kProviderFailed;
    MdCtxPtr md(EVP_MD_CTX_new());
    if (!md || EVP_DigestVerifyInit_ex(md.get(), nullptr, "SHA256", nullptr, nullptr, pkey.get(), nullptr) != 1) {
        return kProviderFailed;
    }
    static const std::uint8_t kEmpty = 0;
    const int verdict = EVP_DigestVerify(md.get(), signature.data, signature.length,
                                         message.data != nullptr ? message.data : &kEmpty, message.length);
    // A signature that does not decode as strict DER is simply not valid.
    ERR_clear_error();
    *invalid = verdict == 1 ? 0 : 1;
    return kProviderOk;
}

int opEcdsaSign(CryptoProviderState* state, CryptoKeySpan privateKey, CryptoByteSpan message,
                CryptoKeyOutSpan* signatureOut) {
    if (!ready(state)) return kProviderFailed;
    if (signatureOut == nullptr) return kProviderFailed;
    if (privateKey.encoding != kKeyEncodingDefault || signatureOut->encoding != kKeyEncodingDefault) {
        return kProviderUnsupportedEncoding;
    }
    if (signatureOut->data == nullptr || signatureOut->length == 0) return kProviderFailed;
    if (message.data == nullptr && message.length != 0) return kProviderFailed;
    PkeyPtr pkey = parsePrivateKey(privateKey);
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
    const EC_GROUP* group = p256Group();
    BnCtxPtr bnCtx(BN_CTX_new());
    BnPtr p(BN_new()), a(BN_new()), b(BN_new());
    if (!group || !bnCtx || !p || !a || !b ||
        EC_GROUP_get_curve(group, p.get(), a.get(), b.get(), bnCtx.get()) != 1) {
        return kProviderFailed;
    }
    BnPtr x(BN_bin2bn(publicKey.data + 1, 32, nullptr));
    BnPtr y(BN_bin2bn(publicKey.data + 33, 32, nullptr));
    if (!x || !y) return kProviderFailed;
    if (BN_cmp(x.get(), p.get()) >= 0 || BN_cmp(y.get(), p.get()) >= 0) return kProviderInvalidPoint;
    BnPtr lhs(BN_new()), rhs(BN_new());
    if (!lhs || !rhs ||
        BN_mod_sqr(rhs.get(), x.get(), p.get(), bnCtx.get()) != 1 ||          // x^2
        BN_mod_add(rhs.get(), rhs.get(), a.get(), p.get(), bnCtx.get()) != 1 ||  // + a
        BN_mod_mul(rhs.get(), rhs.get(), x.get(), p.get(), bnCtx.get()) != 1 ||  // * x
        BN_mod_add(rhs.get(), rhs.get(), b.get(), p.get(), bnCtx.get()) != 1 ||  // + b
        BN_mod_sqr(lhs.get(), y.get(), p.get(), bnCtx.get()) != 1) {
        return kProviderFailed;
    }
    return BN_cmp(lhs.get(), rhs.get()) == 0 ? kProviderOk : kProviderInvalidPoint;
}

const CryptoProviderOps kOpenSslOps = {
    opInitialize,         opReleaseState,   opRandomBytes,        opHkdfSha256,
    opAesGcmEncrypt,      opAesGcmDecrypt,  opP256Generate,       opP256PublicFromPrivate,
    opP256Ecdh,           opEcdsaVerify,    opEcdsaSign,          opConstantTimeEquals,
    opScrypt,             opWipe,           opP256OnCurve,        opAesGcmDecryptAuth,
};

}  // namespace

void openSslCryptoProvider(const CryptoProviderOps** opsOut, CryptoProviderState** stateOut) {
    if (opsOut == nullptr || stateOut == nullptr) return;
    *opsOut = nullptr;
    *stateOut = nullptr;
    auto* state = static_cast<CryptoProviderState*>(std::malloc(sizeof(CryptoProviderState)));
    if (state == nullptr) return;
    *state = kProviderStateReady;
    *stateOut = state;
    *opsOut = &kOpenSslOps;
}

}  // namespace vesk::crypto
