/*
 * Joins a constant prefix to a content digest; editing the prefix changes every key.
 */
#include "kit/conversation/photo_source_key.h"

#include "kit/attachment/attachment_records.h"

namespace vesk::kit {

QString photoSourceKey(const QByteArray& jpeg) {
    return QLatin1String(kPhotoSourceKeyPrefix) + QString::fromLatin1(lowerHexSha256(jpeg));
}

}  // namespace vesk::kit
