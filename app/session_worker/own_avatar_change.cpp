// SessionWorker's change of the signed-in person's own picture: the chosen file encoded as JPEG
// and uploaded, or the picture removed, then the stored profile and the snapshot brought up to
// date. Answers through avatarChange: (true, "") once the request is on its way, then exactly one
// (false, word).
//
// Invariants: the stored profile changes only when the service accepted the change and the
// authentication agrees that the token, the person and the picture are still those captured at
// the start; otherwise the answer is "local" and the account summary is fetched again. A file
// that gives no picture answers "image" without any request and without a busy announcement.
#include "app/session_worker/session_worker.h"

#include "app/photos/photo_encoder.h"

#include "kit/auth/authentication.h"
#include "kit/avatar/own_avatar.h"
#include "kit/limits.h"
#include "kit/session/application_session.h"

#include <optional>
#include <utility>

namespace vesk::app {
namespace {

const QByteArray kJpegType = QByteArrayLiteral("image/jpeg");

}  // namespace

kit::Task<> SessionWorker::changeAvatar(QString path) {
    const QString token = authentication_->bearerAuthorization().token;
    const kit::AuthenticatedProfile captured = authentication_->authenticationState().summary;

    QByteArray jpeg;
    if (!path.isEmpty()) {
        // The worker always sends JPEG, whatever the file held.
        jpeg = PhotoEncoder::avatarJpeg(path);
        if (jpeg.isEmpty() || jpeg.size() > kit::kOwnAvatarUploadLimit) {
            emit avatarChange(false, QStringLiteral("image"));
            co_return;
        }
    }

    emit avatarChange(true, QString());
    std::optional<kit::OwnAvatarResult> result;
    {
        kit::AvatarCache& cache = session_->avatarCache();
        kit::Task<kit::OwnAvatarResult> call =
            path.isEmpty() ? kit::removeOwnAvatar(cache) : kit::uploadOwnAvatar(cache, std::move(jpeg), kJpegType);
        result = co_await call;
    }

    QString error;
    bool refreshOwed = false;
    switch (result->kind) {
    case kit::OwnAvatarKind::Done:
        if (authentication_->updateAvatar(token, captured, result->reference)) {
            if (const std::optional<kit::AuthenticatedProfile> current = authentication_->currentProfile()) {
                AppSnapshot copy = snapshot_;
                copy.profile = *current;
                publishSnapshot(copy);
            }
        } else {
            error = QStringLiteral("local");
            refreshOwed = true;
        }
        break;
    case kit::OwnAvatarKind::Refused:
        error = QStringLiteral("image");
        break;
    case kit::OwnAvatarKind::Unanswered:
        error = QStringLiteral("unanswered");
        refreshOwed = true;
        break;
    case kit::OwnAvatarKind::Unauthorized:
        // The sign-in handling takes over through the session check below.
        break;
    case kit::OwnAvatarKind::RateLimited:
        error = QStringLiteral("rateLimited");
        break;
    case kit::OwnAvatarKind::Unavailable:
        error = QStringLiteral("unavailable");
        break;
    case kit::OwnAvatarKind::Invalid:
        error = QStringLiteral("invalid");
        break;
    }
    emit avatarChange(false, error);

    if (sessionEnded()) {
        scheduleSessionCheck();
    } else if (refreshOwed) {
        startAccountCheck();
    }
}

}  // namespace vesk::app
