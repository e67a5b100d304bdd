// The update feed document "latest.json" and the signed description of one installer build.
//
// Feed document: a JSON object with "description" (padded standard Base64 of the description
// document's bytes) and "signature" (the same of a 64-byte Ed25519 signature); other members are
// ignored. The signature is pure Ed25519 over kUpdateSignatureContext (crypto/labels.h, 16 bytes)
// followed by the description bytes. The description document is a JSON object:
//   "format" 1, "platform" "linux-x64", "build" 1..2147483647,
//   "version" \A[0-9A-Za-z][0-9A-Za-z.+-]{0,31}\z, "file" \A[0-9A-Za-z][0-9A-Za-z._-]{0,95}\.run\z
//   without "..", "size" 1..536870912, "sha256" \A[0-9a-f]{64}\z.
// The platform and the ".run" ending are this Linux build's: a self-contained executable installer.
// Numbers are read with readManifestInteger. Every failure is silent: no description, no partial
// one. The checked "file" is a bare name that stays inside the download page's folder and the
// updates folder. Pure functions; the patterns are process-wide statics built on first use.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// The only platform a description may name: the one of this build.
inline constexpr char kUpdatePlatform[] = "linux-x64";

struct UpdateDescription {
    std::int64_t build = 0;
    QString version;
    QString file;        // installer file name
    std::int64_t size = 0;
    QByteArray sha256;   // 64 lower-case hexadecimal characters (the text, not the digest bytes)

    bool operator==(const UpdateDescription&) const = default;
};

// The "file" rule: a bare installer name of the pattern above without "..". The updates folder
// holds no other files of this form than the installer its verified manifest names.
bool isUpdateInstallerName(const QString& text);

// A JSON number holding a whole value from 0 to 2^53 - 1 gives that value (1.0 gives 1); anything
// else (a string, a fraction, a negative number, a missing member) gives -1.
std::int64_t readManifestInteger(const QJsonValue& value);

// The description of decoded description bytes, or nothing.
std::optional<UpdateDescription> parseUpdateDescription(const QByteArray& bytes);

// The description of a feed document that is at most 16384 bytes and whose signature verifies
// under the 32-byte `publicKey`; nothing otherwise. The description is parsed only after the
// signature has verified.
std::optional<UpdateDescription> verifyUpdateManifest(const QByteArray& document, const QByteArray& publicKey);

}  // namespace vesk::kit
