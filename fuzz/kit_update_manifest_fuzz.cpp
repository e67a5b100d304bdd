// The update feed document and the signed description over arbitrary bytes. Properties: a
// description that parses keeps every rule (build and size in range, a bare ".run" name without
// "..", lower-case digest, the version pattern); the input signed over the context prefix with a
// key of this run verifies to exactly what parseUpdateDescription gives (while the document stays
// within its bound), and never verifies signed without the prefix or under another key; the raw
// input read as a feed document never crashes.
#include "fuzz_check.h"
#include "kit/limits.h"
#include "kit/updates/update_manifest.h"

#include "crypto/labels.h"

#include <QRegularExpression>

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>

using namespace vesk::kit;

namespace {

EVP_PKEY* fuzzKey() {
    static EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    FUZZ_SET_UP(key != nullptr, "Ed25519 key generation");
    return key;
}

QByteArray publicKey() {
    QByteArray raw(32, '\0');
    size_t length = 32;
    FUZZ_SET_UP(EVP_PKEY_get_raw_public_key(fuzzKey(), reinterpret_cast<unsigned char*>(raw.data()), &length) == 1,
                "raw public key");
    return raw;
}

QByteArray feedOf(const QByteArray& description, bool withContext) {
    QByteArray message;
    if (withContext) {
        message.append(vesk::crypto::labels::kUpdateSignatureContext.data(),
                       static_cast<qsizetype>(vesk::crypto::labels::kUpdateSignatureContext.size()));
    }
    message.append(description);
    QByteArray signature(64, '\0');
    size_t length = 64;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    FUZZ_SET_UP(md != nullptr && EVP_DigestSignInit_ex(md, nullptr, nullptr, nullptr, nullptr, fuzzKey(), nullptr) == 1 &&
                    EVP_DigestSign(md, reinterpret_cast<unsigned char*>(signature.data()), &length,
                                   reinterpret_cast<const unsigned char*>(message.constData()),
                                   static_cast<size_t>(message.size())) == 1,
                "signing");
    EVP_MD_CTX_free(md);
    return "{\"description\":\"" + description.toBase64() + "\",\"signature\":\"" + signature.toBase64() + "\"}";
}

void checkRules(const UpdateDescription& d) {
    static const QRegularExpression version(QStringLiteral("\\A[0-9A-Za-z][0-9A-Za-z.+-]{0,31}\\z"));
    static const QRegularExpression file(QStringLiteral("\\A[0-9A-Za-z][0-9A-Za-z._-]{0,95}\\.run\\z"));
    static const QRegularExpression digest(QStringLiteral("\\A[0-9a-f]{64}\\z"));
    FUZZ_CHECK(d.build >= 1 && d.build <= kMaxUpdateBuild);
    FUZZ_CHECK(d.size >= 1 && d.size <= kMaxInstallerBytes);
    FUZZ_CHECK(version.match(d.version).hasMatch());
    FUZZ_CHECK(file.match(d.file).hasMatch() && !d.file.contains(QLatin1String("..")) &&
               !d.file.contains(QLatin1Char('/')) && !d.file.contains(QLatin1Char('\\')));
    FUZZ_CHECK(digest.match(QString::fromLatin1(d.sha256)).hasMatch());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const QByteArray key = publicKey();
    static const QByteArray otherKey(32, '\x5a');

    const std::optional<UpdateDescription> parsed = parseUpdateDescription(bytes);
    if (parsed) checkRules(*parsed);

    const QByteArray feed = feedOf(bytes, true);
    const std::optional<UpdateDescription> verified = verifyUpdateManifest(feed, key);
    if (feed.size() <= kMaxUpdateManifestBytes) {
        FUZZ_CHECK(verified == parsed);
    } else {
        FUZZ_CHECK(!verified);
    }
    FUZZ_CHECK(!verifyUpdateManifest(feedOf(bytes, false), key));
    FUZZ_CHECK(!verifyUpdateManifest(feed, otherKey));

    if (const std::optional<UpdateDescription> raw = verifyUpdateManifest(bytes, key)) checkRules(*raw);
    return 0;
}
