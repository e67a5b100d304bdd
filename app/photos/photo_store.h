// PhotoStore: the one bounded store of received photo bytes, shared (by shared pointer) by the
// session worker, the conversation projection and the image provider.
//
// Invariants (all members guarded by `mutex`, the only lock; every operation holds it for its
// whole duration and never calls out while holding it):
// - `insertionOrder` holds each stored key once, oldest first; `totalBytes` is the sum of the
//   sizes of the stored byte arrays.
// - After every insert, `totalBytes` is at most kPhotoStoreByteBound, or only one photo is
//   stored: the oldest are evicted first, and the newest photo is never evicted.
// - A stored key keeps its first bytes; inserting it again only makes it the newest.
// The provider copies bytes out under the mutex (an implicitly shared copy) and decodes them
// without it. Safe from any thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <cstdint>

namespace vesk::app {

class PhotoStore {
public:
    PhotoStore() = default;
    PhotoStore(const PhotoStore&) = delete;
    PhotoStore& operator=(const PhotoStore&) = delete;

    // Stores the bytes under the key (see the invariants) and gives the picture URL:
    // kPhotoUrlPrefix followed by the key.
    QString insert(const QString& key, const QByteArray& bytes);
    // True only for kPhotoUrlPrefix (letter case as is) followed by a stored key.
    bool contains(const QString& url) const;
    // Drops every photo.
    void clear();
    // A copy of the bytes stored under the key; empty when there are none.
    QByteArray bytesOf(const QString& key) const;

private:
    mutable QMutex mutex;
    QHash<QString, QByteArray> photos;
    QList<QString> insertionOrder;
    std::int64_t totalBytes = 0;
};

}  // namespace vesk::app
