// AvatarProjection: the pictures of the people the peer lists show, as round PNG data URLs keyed
// by user number. It shows what the avatar cache holds at once, then fetches pictures one person
// at a time while loading is enabled, keeps good ones in the cache and announces every change.
//
// Contract:
// - reconcile makes, keeps or drops entries to match the wanted people; unchanged entries keep
//   their picture and `attempted` flag. An entry and its cached file go only when the person's
//   reference changed in any of its three fields or the person is no longer among the `listed`
//   ones under that reference. A person still listed but not wanted for now (a relation changed
//   and the lists are being fetched again) keeps the entry, hidden: `source` answers empty and
//   nothing is fetched for it, and wanted again it shows its picture without a new download.
//   `changed()` is emitted once per reconcile that changed anything, hiding and showing included.
// - Each entry is fetched at most once until its `attempted` flag is reset (turning loading on,
//   retryFailed for an entry whose last fetch failed, or a new entry). At most one fetch is in flight. A fetch answer is applied only to
//   the entry instance it was started for (same `generation`); a late answer is dropped.
// - Unauthorized stops the loader and emits `refused()`; a picture that cannot be drawn (see
//   roundAvatarDataUrl) or NoPicture removes the cached file and clears the picture; TryLater,
//   NoSession and Refused change nothing.
// - Turning loading off, and the destructor, destroy a running loader: its fetch is abandoned
//   and no answer is applied.
// - Receivers connect queued (the peer projection does), so no reaction runs inside the loader.
//   A receiver that turns loading off directly from a signal only stops the loader at its next
//   step; the loader is never destroyed from inside its own body.
// Session thread only; no locks. The cache outlives the projection.
#pragma once

#include "app/timings.h"

#include "kit/avatar/avatar_cache.h"
#include "kit/coroutine/task.h"
#include "kit/json/avatar_reference.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <cstdint>

namespace vesk::app {

class AvatarProjection : public QObject {
    Q_OBJECT

public:
    struct AvatarEntry {
        vesk::kit::AvatarReference reference;
        QString dataUrl;          // "data:image/png;base64,…"; empty when there is none (yet)
        bool attempted = false;   // a fetch was started since the flags were last reset
        bool failed = false;      // the last fetch answered neither a picture nor none
        bool wanted = true;       // false: kept for a person still listed, but not shown
        std::int64_t generation = 0;  // the entry instance a fetch answer must match
    };

    explicit AvatarProjection(vesk::kit::AvatarCache* cache, AppTimings timings = {});
    ~AvatarProjection() override;

    // `listed`: the people the lists name, under the reference they give; their files stay.
    void reconcile(const QHash<QString, vesk::kit::AvatarReference>& wanted,
                   const QHash<QString, vesk::kit::AvatarReference>& listed = {});
    QString source(const QString& userNumber) const;
    void setEnabled(bool on);
    // Fetches again the entries whose last fetch failed (try later, no session, refused or
    // unauthorized); a picture that loaded, or that the service said is none, is not asked again.
    void retryFailed();

signals:
    void changed();
    void refused();

private:
    void scheduleLoad();
    void startLoader();
    vesk::kit::Task<void> loadAvatars();
    void clearAttempted();

    vesk::kit::AvatarCache* cache;
    QHash<QString, AvatarEntry> entries;
    bool enabled = false;
    bool scheduled = false;
    std::int64_t nextGeneration = 0;
    vesk::kit::Task<void> loader;
    // True while the loader's body runs between two waits (see the contract).
    bool insideLoader = false;
    AppTimings timings;
};

}  // namespace vesk::app
