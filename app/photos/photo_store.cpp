/*
 * Keeps photo bytes in a hash beside a list of keys that gives the eviction order. The URL that
 * insert returns is what contains takes apart again, while bytesOf expects the bare key.
 */
#include "app/photos/photo_store.h"

#include "app/photos/photo_limits.h"

#include <QMutexLocker>

namespace vesk::app {

QString PhotoStore::insert(const QString& key, const QByteArray& bytes) {
    const QMutexLocker lock(&mutex);
    if (photos.contains(key)) {
        // removeOne searches the whole list, so a key that is already the newest skips it.
        if (insertionOrder.last() != key) {
            insertionOrder.removeOne(key);
            insertionOrder.append(key);
        }
    } else {
        totalBytes += bytes.size();
        photos.insert(key, bytes);
        insertionOrder.append(key);
        // Eviction runs after the append, so the new photo is last in line and survives even when
        // it exceeds the bound alone.
        while (totalBytes > kPhotoStoreByteBound && photos.size() > 1) {
            const QString oldest = insertionOrder.takeFirst();
            totalBytes -= photos.take(oldest).size();
        }
    }
    return QLatin1String(kPhotoUrlPrefix) + key;
}

bool PhotoStore::contains(const QString& url) const {
    const QLatin1String prefix(kPhotoUrlPrefix);
    if (!url.startsWith(prefix, Qt::CaseSensitive)) return false;
    const QMutexLocker lock(&mutex);
    return photos.contains(url.mid(prefix.size()));
}

void PhotoStore::clear() {
    const QMutexLocker lock(&mutex);
    photos.clear();
    insertionOrder.clear();
    totalBytes = 0;
}

QByteArray PhotoStore::bytesOf(const QString& key) const {
    const QMutexLocker lock(&mutex);
    return photos.value(key);
}

}  // namespace vesk::app
