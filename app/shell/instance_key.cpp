/*
 * Derives a short name of fixed length from a data folder's path.
 */
#include "app/shell/instance_key.h"

#include <QCryptographicHash>

namespace vesk::app {

QString instanceKeyFor(const QString& dataFolder) {
    if (dataFolder.isEmpty()) return {};
    constexpr qsizetype kKeyDigits = 32;
    const QByteArray digest = QCryptographicHash::hash(dataFolder.toUtf8(), QCryptographicHash::Sha256);
    // Each byte gives two digits, so 32 digits keep 16 of the digest's 32 bytes.
    return QString::fromLatin1(digest.toHex().left(kKeyDigits));
}

}  // namespace vesk::app
