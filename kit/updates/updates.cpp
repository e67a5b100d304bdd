/*
 * Brings a newer installer into the updates folder and starts it on request. A check fetches the
 * signed feed, weighs it against the manifest on disk, stores the chosen one, downloads the
 * installer in ranges and hashes it; install() hashes it again before launching. Both run as
 * coroutines in one task member and share the published state, the current description, a download
 * budget and a single-shot timer that leads back to checkNow. The manifest must be stored before
 * installer bytes arrive, because tidying removes an installer that no stored manifest names.
 */
#include "kit/updates/updates.h"

#include "kit/coroutine/timer_wait.h"
#include "kit/http/http_exchange.h"
#include "kit/limits.h"

#include "posix/paths.h"
#include "windows/protected_files.h"

#include <QCryptographicHash>

#include <algorithm>
#include <climits>
#include <span>
#include <utility>
#include <vector>

namespace vesk::kit {
namespace {

namespace storage = vesk::windows_platform;

// Names both the feed under the download page and its stored copy in the updates folder.
constexpr char kManifestName[] = "latest.json";

// A view without a copy: the array must stay alive and unchanged while the span is in use.
std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// A size that fits the manifest's range; larger sizes are not of any installer we describe.
std::optional<std::int64_t> fileSize(const std::string& path) {
    const std::optional<std::uint64_t> size = storage::regularFileSize(path);
    // Tested before the cast, since a larger value would turn negative and look like a file still
    // to be filled.
    if (!size || *size > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(*size);
}

}  // namespace

Updates::Updates(const UpdateSource& source, std::int64_t currentBuild, std::string updatesDirectory,
                 NetworkClient* network, InstallerLauncher installerLauncher, const UpdateTimings& timings,
                 QObject* parent)
    : QObject(parent),
      downloadPage_(source.downloadPage),
      publicKey_(source.publicKey),
      currentBuild_(currentBuild),
      updatesDirectory_(std::move(updatesDirectory)),
      network_(network),
      installerLauncher_(std::move(installerLauncher)),
      timings_(timings),
      checkTimer_(this) {
    // Lets queued signal connections carry the state to another thread.
    qRegisterMetaType<UpdateState>();
    checkTimer_.setSingleShot(true);
    connect(&checkTimer_, &QTimer::timeout, this, &Updates::checkNow);
}

Updates::~Updates() {
    // Done in the destructor body, while the members that a suspended coroutine refers to still
    // exist.
    runningTask_ = Task<void>();
    checkTimer_.stop();
}

void Updates::start() { checkNow(); }

void Updates::checkNow() {
    // A call that comes too early is dropped, not queued. Nothing is lost, because each way a
    // check can end arms the timer again.
    if (currentState_.kind == UpdateKind::Installing || running()) return;
    checkTimer_.stop();
    runningTask_ = check();
    runningTask_.start();
}

void Updates::install() {
    if (currentState_.kind != UpdateKind::Ready) return;
    // Drops a check that may be waiting for the feed, since it could replace or delete the
    // installer about to be verified. The timer is stopped for the same reason.
    runningTask_ = Task<void>();
    checkTimer_.stop();
    UpdateState state = currentState_;
    // The dropped check can no longer clear this flag itself.
    state.asking = false;
    state.installFailed = false;
    publish(state);
    runningTask_ = runInstall();
    runningTask_.start();
}

Task<void> Updates::check() {
    // Works on a copy of the current state, so a Ready installer stays on offer while the feed is
    // being asked.
    UpdateState asking = currentState_;
    asking.asking = true;
    asking.failed = false;
    publish(asking);

    HttpRequest request;
    request.url = downloadPage_.resolved(QUrl(QString::fromLatin1(kManifestName)));
    request.responseBound = kMaxUpdateManifestBytes;
    request.background = false;
    auto exchange = runHttpExchange(network_, request);
    const HttpOutcome outcome = co_await exchange;
    std::optional<UpdateDescription> feed;
    // A failed exchange, another status or a bad signature just leaves `feed` empty. The check
    // goes on with the stored manifest, so an interrupted download can resume without the feed.
    if (outcome.answer && outcome.answer->status == 200) feed = verifyUpdateManifest(outcome.answer->body, publicKey_);
    const bool feedOk = feed.has_value();

    const StoredManifest stored = readStoredManifest();
    // Tidied before the sizes are looked at, so that what follows sees just the files the stored
    // manifest accounts for.
    tidyFolder(stored);
    const bool alreadyReady = currentState_.kind == UpdateKind::Ready && stored.description &&
                              stored.description == readyDescription_;
    const bool storedComplete =
        stored.description && fileSize(installerPath(*stored.description)) == stored.description->size;

    std::optional<UpdateDescription> candidate;
    bool fromFeed = false;
    if (stored.description) {
        // With build 7 stored, a feed of 8 wins and a feed of 6 loses. A feed of 7 wins only while
        // the stored installer is incomplete, which lets a republished build replace one that
        // can't be finished.
        fromFeed = feedOk && feed->build >= stored.description->build &&
                   (feed->build > stored.description->build || !storedComplete);
        candidate = fromFeed ? feed : stored.description;
    } else if (feedOk) {
        fromFeed = true;
        candidate = feed;
    }
    // An equal build counts as nothing newer, too.
    if (!candidate || currentBuild_ >= candidate->build) {
        nothingNewer(stored, feedOk);
        co_return;
    }
    // An unchanged description is not stored again, which keeps the bytes already downloaded.
    // `answer` is set here, because `fromFeed` needs a verified feed.
    if (fromFeed && candidate != stored.description && !storeFeedDocument(stored.description, outcome.answer->body)) {
        resetToNone(true, false);
        co_return;
    }
    // Not hashed again at this point, as runInstall verifies the file before it starts anything.
    // The copied state keeps `installFailed`.
    if (alreadyReady && readyDescription_ == candidate) {
        UpdateState ready = currentState_;
        ready.asking = false;
        publish(ready);
        schedule(feedOk);
        co_return;
    }

    // Set before the download, so this member names the build being worked on, and only the
    // state's kind tells whether it is ready.
    readyDescription_ = candidate;
    publish(UpdateState{UpdateKind::Fetching, candidate->version, presentBytes(*candidate), candidate->size, false,
                        false, false});
    auto fetch = download(*candidate);
    const bool complete = co_await fetch;
    if (!complete) {
        publishInterrupted(*candidate);
        // Less than one full chunk left counts as a spent budget, and the next check then waits
        // for a new window. Other failures use the shorter retry interval.
        if (budgetBuild_ == candidate->build && budgetBytes_ < timings_.chunkBytes && !budgetWindow_.hasExpired()) {
            waitForBudget();
        } else {
            checkTimer_.start(timings_.retryIntervalMs);
        }
        co_return;
    }
    auto verification = verifyInstaller(*candidate);
    const Verification verdict = co_await verification;
    switch (verdict.check) {
    // The file could not be read now but may be fine, so it stays for the next check.
    case InstallerCheck::Unreadable:
        publishInterrupted(*candidate);
        checkTimer_.start(timings_.retryIntervalMs);
        break;
    case InstallerCheck::Mismatch:
        // The bytes are complete but wrong, so they go. The zeroed budget stops the same build
        // from being fetched again at once: with the default timings the next check comes after
        // about 21600000 + 1000 ms.
        storage::removeFile(installerPath(*candidate));
        budgetBuild_ = candidate->build;
        budgetBytes_ = 0;
        budgetWindow_.setRemainingTime(timings_.checkIntervalMs);
        publishInterrupted(*candidate);
        waitForBudget();
        break;
    case InstallerCheck::Valid: {
        // Version and size are still those published when fetching began.
        UpdateState ready = currentState_;
        ready.kind = UpdateKind::Ready;
        ready.received = candidate->size;
        ready.failed = false;
        publish(ready);
        schedule(feedOk);
        break;
    }
    }
}

void Updates::nothingNewer(const StoredManifest& stored, bool feedOk) {
    // The stored manifest may be good but can't be read at the moment, so nothing is deleted and a
    // Ready state stays without a failure mark.
    if (stored.transient) {
        UpdateState state = currentState_;
        state.asking = false;
        state.failed = state.kind != UpdateKind::Ready;
        publish(state);
        checkTimer_.start(timings_.retryIntervalMs);
        return;
    }
    if (stored.description) {
        discardFiles(*stored.description);
    } else if (readyDescription_) {
        // No manifest names the installer any more, so the remembered description has to. It must
        // be used before resetToNone clears it.
        storage::removeFile(installerPath(*readyDescription_));
    }
    resetToNone(!feedOk, feedOk);
}

bool Updates::storeFeedDocument(const std::optional<UpdateDescription>& stored, const QByteArray& document) {
    // The old installer has to go first. A new build may use the same file name, and download()
    // would then append to the old build's bytes.
    if (stored && !discardFiles(*stored)) return false;
    return storage::ensureProtectedDirectory(updatesDirectory_) &&
           storage::writeFileAtomically(manifestPath(), bytesOf(document), false);
}

Task<void> Updates::runInstall() {
    const StoredManifest stored = readStoredManifest();
    tidyFolder(stored);
    // Mismatch is the starting verdict, so a stored build that differs from the one on offer, or
    // is not newer than the running one, is refused without hashing.
    Verification verdict{InstallerCheck::Mismatch, {}};
    if (!stored.description) {
        // An unreadable manifest keeps the files for a later try; a missing or invalid one does
        // not.
        verdict.check = stored.transient ? InstallerCheck::Unreadable : InstallerCheck::Mismatch;
    } else if (stored.description == readyDescription_ && stored.description->build > currentBuild_) {
        auto verification = verifyInstaller(*stored.description);
        verdict = co_await verification;
    }
    if (verdict.check == InstallerCheck::Mismatch) {
        if (readyDescription_) storage::removeFile(installerPath(*readyDescription_));
        resetToNone(true, false);
        co_return;
    }
    // The descriptor that was hashed is what starts; it closes when this coroutine ends.
    if (verdict.check == InstallerCheck::Valid &&
        installerLauncher_(VerifiedInstaller{verdict.installer.get(),
                                             QString::fromStdString(installerPath(*readyDescription_)),
                                             readyDescription_->size, readyDescription_->sha256})) {
        // No timer is armed on this path, and both checkNow and install refuse to run in this
        // state.
        UpdateState installing = currentState_;
        installing.kind = UpdateKind::Installing;
        publish(installing);
        co_return;
    }
    // Reached when the file can't be read or the launcher reports failure. The kind stays Ready,
    // so install() can be called again before the next check.
    UpdateState failed = currentState_;
    failed.installFailed = true;
    publish(failed);
    checkTimer_.start(timings_.checkIntervalMs);
}

// The file's size on disk is the only record of progress, so a later call resumes where an earlier
// one stopped. The description is taken by value, which gives the coroutine its own copy across
// its waits.
Task<bool> Updates::download(UpdateDescription description) {
    const std::string path = installerPath(description);
    const QUrl url = downloadPage_.resolved(QUrl(description.file, QUrl::TolerantMode));
    std::int64_t largestSeen = 0;
    for (;;) {
        const std::optional<std::int64_t> size = fileSize(path);
        // A file that shrank between two rounds was changed by something else, so the download
        // gives up instead of chasing it.
        if (!size || *size < largestSeen) co_return false;
        largestSeen = *size;
        if (*size > description.size) {
            if (!storage::removeFile(path)) co_return false;
            // Reset along with the file; otherwise the smaller size of the next round would look
            // like shrinking.
            largestSeen = 0;
            continue;
        }
        UpdateState progress = currentState_;
        progress.received = *size;
        publish(progress);
        if (*size == description.size) co_return true;

        const std::int64_t first = *size;
        // With chunks of 262144 bytes and an installer of 300000, the ranges are 0-262143 and then
        // 262144-299999, the last one 37856 bytes long.
        const std::int64_t last = std::min(first + timings_.chunkBytes, description.size) - 1;
        const std::int64_t length = last - first + 1;
        if (budgetBuild_ != description.build || budgetWindow_.hasExpired()) {
            budgetBuild_ = description.build;
            // Allows the installer twice plus one chunk in each window: for 300000 bytes that is
            // 262144 + 600000 = 862144.
            budgetBytes_ = timings_.chunkBytes + 2 * description.size;
            budgetWindow_.setRemainingTime(timings_.checkIntervalMs);
        }
        if (budgetBytes_ < length) co_return false;
        // Charged before the request, so failed exchanges use up the budget as well.
        budgetBytes_ -= length;

        HttpRequest request;
        request.url = url;
        request.accept = "application/octet-stream";
        request.headers.append({"Range", "bytes=" + QByteArray::number(first) + '-' + QByteArray::number(last)});
        request.responseBound = length;
        request.background = false;
        auto exchange = runHttpExchange(network_, request);
        const HttpOutcome outcome = co_await exchange;
        // The reply must repeat the range and the full size, as in "bytes 0-262143/300000". A
        // status 200 carrying the whole file would otherwise be appended at the wrong place.
        const QByteArray expectedRange = "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' +
                                         QByteArray::number(description.size);
        if (!outcome.answer || outcome.answer->status != 206 ||
            outcome.answer->header("Content-Range").trimmed() != expectedRange ||
            outcome.answer->body.size() != length) {
            co_return false;
        }
        bool appended = false;
        // Retries the write with the bytes already received, at no cost to the budget. The loop
        // then measures the file again instead of trusting a running sum.
        for (int attempt = 1; attempt <= kInstallerAppendAttempts && !appended; ++attempt) {
            if (attempt > 1) {
                TimerWait pause(timings_.appendRetryMs);
                co_await pause;
            }
            appended = storage::openAppendableFile(path, static_cast<std::uint64_t>(first),
                                                   bytesOf(outcome.answer->body));
        }
        if (!appended) co_return false;
    }
}

// Keeps two failures apart, as callers act on them differently: Unreadable means that the content
// could not be judged, Mismatch that it is wrong and may be deleted.
Task<Updates::Verification> Updates::verifyInstaller(UpdateDescription description) {
    const std::string path = installerPath(description);
    const std::optional<std::int64_t> size = fileSize(path);
    if (!size) co_return Verification{InstallerCheck::Unreadable, {}};
    if (*size != description.size) co_return Verification{InstallerCheck::Mismatch, {}};
    // One opening for the whole check: every piece hashed, and the start after it, go through it.
    std::optional<storage::OpenedFile> opened = storage::openSingleLinkFile(path);
    if (!opened) co_return Verification{InstallerCheck::Unreadable, {}};
    // Measured again on the opened file, because the path could have led to other content at the
    // first look.
    if (opened->size != static_cast<std::uint64_t>(description.size)) {
        co_return Verification{InstallerCheck::Mismatch, {}};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (std::int64_t offset = 0; offset < *size;) {
        const std::int64_t length = std::min(kInstallerHashPieceBytes, *size - offset);
        const std::optional<std::vector<std::uint8_t>> piece = storage::readOpenFileChunk(
            *opened, static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(length));
        if (!piece) co_return Verification{InstallerCheck::Unreadable, {}};
        hash.addData(QByteArrayView(piece->data(), static_cast<qsizetype>(piece->size())));
        offset += length;
        TimerWait yield(0);  // lets the event loop run between pieces
        co_await yield;
    }
    // Compares text with text: toHex gives lower-case digits, the form the manifest's pattern
    // demands.
    if (hash.result().toHex() != description.sha256) co_return Verification{InstallerCheck::Mismatch, {}};
    // Hands over the open file along with the verdict, so runInstall can pass on the very one that
    // was hashed.
    co_return Verification{InstallerCheck::Valid, std::move(opened->file)};
}

void Updates::publish(const UpdateState& state) {
    // Equal states are swallowed, so listeners hear of real changes alone.
    if (state == currentState_) return;
    currentState_ = state;
    emit changed(currentState_);
}

void Updates::schedule(bool longInterval) {
    checkTimer_.start(longInterval ? timings_.checkIntervalMs : timings_.retryIntervalMs);
}

// Forgets the current build, so a caller that needs its description to delete a file must do that
// first.
void Updates::resetToNone(bool failed, bool longInterval) {
    readyDescription_.reset();
    publish(UpdateState{UpdateKind::None, QString(), 0, 0, false, failed, false});
    schedule(longInterval);
}

void Updates::publishInterrupted(const UpdateDescription& description) {
    // Keeps the description, so that nothingNewer can still find the partial installer if its
    // manifest is gone.
    readyDescription_ = description;
    publish(UpdateState{UpdateKind::Fetching, description.version, presentBytes(description), description.size, false,
                        true, false});
}

void Updates::waitForBudget() {
    // An expired window gives 0 and leaves just the grace time. The upper bound keeps the sum
    // within the timer's int.
    const qint64 remaining = std::max<qint64>(budgetWindow_.remainingTime(), 0);
    checkTimer_.start(static_cast<int>(std::min<qint64>(remaining + timings_.budgetGraceMs, INT_MAX)));
}

std::string Updates::installerPath(const UpdateDescription& description) const {
    return posix::joinPath(updatesDirectory_, description.file.toStdString());
}

std::string Updates::manifestPath() const { return posix::joinPath(updatesDirectory_, kManifestName); }

std::int64_t Updates::presentBytes(const UpdateDescription& description) const {
    return fileSize(installerPath(description)).value_or(0);
}

Updates::StoredManifest Updates::readStoredManifest() const {
    const std::string path = manifestPath();
    const std::optional<std::vector<std::uint8_t>> bytes =
        storage::readFileBounded(path, static_cast<std::uint64_t>(kMaxUpdateManifestBytes));
    if (bytes) {
        const QByteArray document(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
        // Verified on each read, so a stored copy counts no more than a fresh feed. Bytes that
        // fail give no description and are not transient, which lets tidyFolder delete them.
        return StoredManifest{verifyUpdateManifest(document, publicKey_), false};
    }
    const std::optional<std::int64_t> size = fileSize(path);
    // An empty or oversized file can't become a valid manifest by waiting, so it is settled. A
    // file of plausible or unknown size that could not be read counts as transient.
    const bool settled = size && (*size == 0 || *size > kMaxUpdateManifestBytes);
    return StoredManifest{std::nullopt, !settled};
}

void Updates::tidyFolder(const StoredManifest& stored) {
    // Without a readable manifest it is unknown which installer belongs here, and deleting now
    // could cost a finished download.
    if (stored.transient) return;
    const std::optional<std::vector<std::string>> names = storage::listFolder(updatesDirectory_);
    if (!names) return;
    for (const std::string& name : *names) {
        const QString text = QString::fromStdString(name);
        // With "b.run" described, "a.run" is removed and "notes.txt" stays, as names of neither
        // form are left alone. A manifest without a valid description goes too.
        const bool unvouched = name == kManifestName ? !stored.description
                                                     : isUpdateInstallerName(text) &&
                                                           (!stored.description || text != stored.description->file);
        if (unvouched) storage::removeFile(posix::joinPath(updatesDirectory_, name));
    }
}

bool Updates::discardFiles(const UpdateDescription& description) {
    // Installer first: if its removal fails, the manifest stays and still accounts for the file.
    return storage::removeFile(installerPath(description)) && storage::removeFile(manifestPath());
}

}  // namespace vesk::kit
