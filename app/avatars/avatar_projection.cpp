/*
 * Keeps one entry per person and fills its picture from the cache first and from a fetch
 * afterwards. Reconciling, turning loading on and retrying all end in scheduleLoad, whose timer
 * starts a single coroutine that works through the entries until none is left to try. Entries may
 * be replaced while a fetch is awaited, so the coroutine holds copies of the number, reference and
 * generation and looks the entry up again before applying an answer.
 */
#include "app/avatars/avatar_projection.h"

#include "app/avatars/round_avatar.h"

#include "kit/avatar/avatar_fetch.h"

#include <QTimer>

#include <utility>

namespace vesk::app {

using vesk::kit::AvatarFetchKind;
using vesk::kit::AvatarFetchResult;
using vesk::kit::AvatarReference;

AvatarProjection::AvatarProjection(vesk::kit::AvatarCache* cache, AppTimings timings)
    : QObject(nullptr), cache(cache), timings(timings) {}

AvatarProjection::~AvatarProjection() {
    // The loader first: its pending fetch is abandoned before the entries it refers to go.
    loader = {};
    entries.clear();
}

void AvatarProjection::reconcile(const QHash<QString, AvatarReference>& wanted,
                                 const QHash<QString, AvatarReference>& listed) {
    bool anyChange = false;
    for (auto it = entries.begin(); it != entries.end();) {
        const auto item = wanted.constFind(it.key());
        if (item != wanted.cend() && *item == it->reference) {
            anyChange = anyChange || !it->wanted;
            it->wanted = true;
            ++it;
            continue;
        }
        const auto still = listed.constFind(it.key());
        if (item == wanted.cend() && still != listed.cend() && *still == it->reference) {
            // Still listed under this reference, only not wanted for now: kept with its file.
            anyChange = anyChange || it->wanted;
            it->wanted = false;
            ++it;
            continue;
        }
        // A changed reference ends up here too: the old file and entry go, and the loop below
        // makes a new entry with a new generation.
        if (cache != nullptr) cache->remove(it->reference);
        it = entries.erase(it);
        anyChange = true;
    }
    for (auto item = wanted.cbegin(); item != wanted.cend(); ++item) {
        if (entries.contains(item.key())) continue;
        const QByteArray cached = cache != nullptr ? cache->read(*item) : QByteArray();
        // No cached bytes give an empty picture. The entry starts with attempted false either way,
        // so a person shown from the cache is still fetched once.
        AvatarEntry entry{*item, roundAvatarDataUrl(cached)};
        entry.generation = ++nextGeneration;
        entries.insert(item.key(), std::move(entry));
        anyChange = true;
    }
    if (anyChange) emit changed();
    scheduleLoad();
}

QString AvatarProjection::source(const QString& userNumber) const {
    const auto it = entries.constFind(userNumber);
    return it == entries.cend() || !it->wanted ? QString() : it->dataUrl;
}

void AvatarProjection::setEnabled(bool on) {
    if (enabled == on) return;
    enabled = on;
    if (!on) {
        if (!insideLoader) loader = {};
        return;
    }
    // A fetch abandoned by turning loading off had already marked its entry as attempted; without
    // this reset that person would be passed over.
    clearAttempted();
    scheduleLoad();
}

void AvatarProjection::retryFailed() {
    for (AvatarEntry& entry : entries) {
        if (entry.failed) entry.attempted = false;
    }
    scheduleLoad();
}

void AvatarProjection::clearAttempted() {
    for (AvatarEntry& entry : entries) entry.attempted = false;
}

void AvatarProjection::scheduleLoad() {
    // Requests made while the timer is pending share its one start.
    if (scheduled) return;
    scheduled = true;
    QTimer::singleShot(timings.avatarLoadDeferMs, this, [this] { startLoader(); });
}

void AvatarProjection::startLoader() {
    scheduled = false;
    if (!enabled || cache == nullptr) return;
    // A running loader searches the whole table on each round, so it finds new or reset entries
    // without a restart.
    if (loader.valid() && !loader.finished()) return;
    loader = loadAvatars();
    loader.start();
}

vesk::kit::Task<void> AvatarProjection::loadAvatars() {
    // Marks the body as running until the next wait or the end; cleared on every way out,
    // destruction included.
    struct Inside {
        bool& flag;
        explicit Inside(bool& flag) : flag(flag) { flag = true; }
        ~Inside() { flag = false; }
    };
    for (;;) {
        QString number;
        AvatarReference reference;
        std::int64_t generation = 0;
        {
            // This scope closes before the wait below, so the flag is false while the coroutine is
            // suspended and setEnabled may then destroy it.
            const Inside inside(insideLoader);
            if (!enabled) co_return;
            auto next = entries.begin();
            while (next != entries.end() && (next->attempted || !next->wanted)) ++next;
            if (next == entries.end()) co_return;
            // Set before the fetch, so an entry that fails is not picked again on the next round,
            // which would repeat without end.
            next->attempted = true;
            number = next.key();
            reference = next->reference;
            generation = next->generation;
        }

        vesk::kit::Task<AvatarFetchResult> fetch = vesk::kit::fetchAvatar(*cache, number, reference);
        const AvatarFetchResult result = co_await fetch;

        const Inside inside(insideLoader);
        const auto entry = entries.find(number);
        // For example, a fetch started for generation 4 is not applied if the person was dropped
        // and made again as generation 9 during the wait.
        const bool current = entry != entries.end() && entry->generation == generation;
        if (current) {
            // Set ahead of the Unauthorized exit, so retryFailed also covers the entry that was
            // refused.
            entry->failed = result.kind != AvatarFetchKind::Picture && result.kind != AvatarFetchKind::NoPicture;
        }
        if (result.kind == AvatarFetchKind::Unauthorized) {
            emit refused();
            co_return;
        }
        if (!current) continue;
        if (result.kind == AvatarFetchKind::Picture) {
            QString dataUrl = roundAvatarDataUrl(result.bytes);
            if (dataUrl.isEmpty()) {
                cache->remove(reference);
                entry->dataUrl.clear();
            } else {
                // The fetched bytes are stored, not the round PNG, because reconcile draws the
                // picture again from what the cache returns.
                cache->write(reference, result.bytes);
                entry->dataUrl = std::move(dataUrl);
            }
            emit changed();
        } else if (result.kind == AvatarFetchKind::NoPicture) {
            cache->remove(reference);
            entry->dataUrl.clear();
            emit changed();
        }
    }
}

}  // namespace vesk::app
