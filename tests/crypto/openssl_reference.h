// OpenSSL called directly, without the core: the independent reference of the crypto tests and
// the baseline the crypto benchmarks measure the core against in the same run.
#pragma once

#include "crypto_test_support.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdint>
#include <memory>

namespace vesk::crypto::test::reference {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

inline Pkey privateKey(const std::uint8_t* der, std::size_t length) {
    const unsigned char* p = der;
    return Pkey(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(length)));
}

inline Pkey publicKey(const std::uint8_t* point65) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(point65), 65),
        OSSL_PARAM_construct_end()};
    if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 ||
        EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
        key = nullptr;
    }
    EVP_PKEY_CTX_free(ctx);
    return Pkey(key);
}

inline Bytes ecdh(EVP_PKEY* own, EVP_PKEY* peer) {
    Bytes secret(32);
    std::size_t length = secret.size();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(own, nullptr);
    const bool ok = ctx != nullptr && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
                    EVP_PKEY_derive(ctx, secret.data(), &length) == 1 && length == 32;
    EVP_PKEY_CTX_free(ctx);
    return ok ? secret : Bytes{};
}

// The benchmarks' fair floor: the core checks the peer is on the curve once and then derives
// without OpenSSL's second, full validation, so the reference does the same.
inline bool ecdhCheckedOnce(EVP_PKEY* own, EVP_PKEY* peer, std::uint8_t out[32]) {
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new(peer, nullptr);
    const bool onCurve = check != nullptr && EVP_PKEY_public_check_quick(check) == 1;
    EVP_PKEY_CTX_free(check);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(own, nullptr);
    std::size_t length = 32;
    const bool ok = onCurve && ctx != nullptr && EVP_PKEY_derive_init(ctx) == 1 &&
                    EVP_PKEY_derive_set_peer_ex(ctx, peer, 0) == 1 && EVP_PKEY_derive(ctx, out, &length) == 1 &&
                    length == 32;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

// AES-256-GCM with a 12-byte nonce: ciphertext into `out`, the tag into or from `tag`.
inline bool gcm(bool encrypt, const std::uint8_t key[32], const std::uint8_t nonce[12], const std::uint8_t* aad,
                std::size_t aadLength, const std::uint8_t* in, std::size_t length, std::uint8_t* out,
                std::uint8_t tag[16]) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    bool ok = ctx != nullptr &&
              EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
              EVP_CipherInit_ex(ctx, nullptr, nullptr, key, nonce, encrypt ? 1 : 0) == 1 &&
              EVP_CipherUpdate(ctx, nullptr, &written, aad, static_cast<int>(aadLength)) == 1 &&
              EVP_CipherUpdate(ctx, out, &written, in, static_cast<int>(length)) == 1;
    if (ok && !encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1;
    ok = ok && EVP_CipherFinal_ex(ctx, out + written, &written) == 1;
    if (ok && encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

}  // namespace vesk::crypto::test::reference
