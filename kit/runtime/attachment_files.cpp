// Reading and saving an attachment's plaintext from the profile's attachment store. A file that
// does not stream whole with its digest and size is never handed out or left at the destination;
// where the runtime agrees, a new download is asked for instead.
#include "kit/runtime/attachment_files.h"

#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_call_frame.h"

#include "windows/attachment_storage.h"
#include "windows/logout_layout.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>

namespace vesk::kit {
namespace {

using Status = runtime::AttachmentLocalStorageStatus;

constexpr std::int64_t kLargestReadableBlob = std::numeric_limits<std::int32_t>::max();

runtime::AttachmentStoredBlob storedBlob(const StoredBlob& blob) {
    return {blob.key.toUtf8().toStdString(), blob.digest.toUtf8().toStdString(), static_cast<std::uint64_t>(blob.size)};
}

bool asksForDownload(Status status) { return status == Status::mismatch || status == Status::missing; }

// The destination's refusals: a relative path, a folder that cannot be resolved, a name Windows
// would not keep as given, or a place inside the data folder (compared ignoring case).
bool isRefusedDestination(const QString& destination, const QString& dataFolder) {
    const QFileInfo info(destination);
    if (info.isRelative()) return true;
    const QString name = info.fileName();
    if (name.isEmpty() || name.contains(u':') || name.endsWith(u'.') || name.endsWith(u' ')) return true;
    const QString folder = info.absoluteDir().canonicalPath();
    const QString target = info.exists() ? info.canonicalFilePath() : folder + u'/' + name;
    if (folder.isEmpty() || dataFolder.isEmpty() || target.isEmpty()) return true;
    return target.compare(dataFolder, Qt::CaseInsensitive) == 0 ||
           target.startsWith(dataFolder + u'/', Qt::CaseInsensitive);
}

}  // namespace

RuntimeResult<QByteArray> Runtime::readAttachmentFile(const QString& messageReference, const StoredBlob& blob,
                                                      bool* downloadRequested, RuntimeGeneration generation) {
    using Result = RuntimeResult<QByteArray>;
    if (downloadRequested != nullptr) *downloadRequested = false;
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    if (blob.size < 1 || blob.size > kLargestReadableBlob || attachmentStorage_ == nullptr) {
        return Result::success(QByteArray());
    }
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(blob.size));
    bool overflowed = false;
    const auto sink = [&bytes, &blob, &overflowed](const std::uint8_t* data, std::size_t count) {
        if (static_cast<std::uint64_t>(bytes.size()) + count > static_cast<std::uint64_t>(blob.size)) {
            overflowed = true;
            return false;
        }
        bytes.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
        return true;
    };
    const Status status = attachmentStorage_->streamStoredBlob(storedBlob(blob), sink);
    if (status == Status::verified) return Result::success(std::move(bytes));
    // A file longer than its blob ends the stream at the refused piece; its content does not match.
    if (asksForDownload(status) || overflowed) {
        const RuntimeResult<bool> requested = requestMessageDownload(messageReference, blob, generation);
        if (!requested.succeeded()) return Result::failed(requested.failure);
        if (downloadRequested != nullptr) *downloadRequested = *requested.value;
    }
    return Result::success(QByteArray());
}

RuntimeResult<bool> Runtime::saveAttachmentFile(const QString& messageReference, const StoredBlob& blob,
                                                const QString& destination, RuntimeGeneration generation) {
    using Result = RuntimeResult<bool>;
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    const QString runtimeRoot = QString::fromStdString(binding_->layout().root());
    const QString canonicalRoot = QDir(runtimeRoot).canonicalPath();
    const QString dataFolder = canonicalRoot.isEmpty() ? QString() : QFileInfo(canonicalRoot).absolutePath();
    if (blob.size <= 0 || attachmentStorage_ == nullptr || isRefusedDestination(destination, dataFolder)) {
        return Result::success(false);
    }
    QSaveFile file(destination);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) return Result::success(false);
    const Status status =
        attachmentStorage_->streamStoredBlob(storedBlob(blob), [&file](const std::uint8_t* data, std::size_t count) {
            return file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(count)) ==
                   static_cast<qint64>(count);
        });
    if (status == Status::verified) return Result::success(file.commit());
    file.cancelWriting();
    if (asksForDownload(status)) {
        const RuntimeResult<bool> requested = requestMessageDownload(messageReference, blob, generation);
        if (!requested.succeeded()) return Result::failed(requested.failure);
    }
    return Result::success(false);
}

}  // namespace vesk::kit
