// SessionWorker's side of the profile pane: loading the account's profile for one editor, saving
// the fields that changed against the last profile received, and answering every step with a
// state map ("busy", "ready", "error", "fields") that the model merges into its own.
//
// Invariants:
// - Only profileEditor_ may save, and only against loadedProfile_; both are set together by a
//   successful load or save. A load that finds the signed-in identity changed meanwhile (user id,
//   number, e-mail or display name; not the picture) is stale: it clears the editor and keeps
//   nothing. A save that may or may not have reached the service ("network", "unavailable",
//   "protocol") clears both, so the next save starts from a fresh load.
// - A profile that arrives updates the display name of the local sign-in record and the
//   published snapshot; when the record refuses the name, the answer says "local" and the
//   account summary is fetched again.
// - A flow destroyed with the dialog work answers nothing more.
#include "app/session_worker/session_worker.h"

#include "kit/account/profile_client.h"
#include "kit/auth/authentication.h"
#include "kit/session/application_session.h"

#include <QJsonValue>
#include <QMetaType>

#include <utility>

namespace vesk::app {
namespace {

const QString kProfileBusy = QStringLiteral("busy");
const QString kProfileReady = QStringLiteral("ready");
const QString kProfileError = QStringLiteral("error");
const QString kFields = QStringLiteral("fields");
const QString kDisplayName = QStringLiteral("displayName");
const QString kEditableKeys[] = {QStringLiteral("fullName"), QStringLiteral("bio"), QStringLiteral("website"),
                                 QStringLiteral("birthDate")};

// The person's four texts trimmed and compared with the loaded profile: what differs, as texts
// (an emptied field as the empty text), or none when a field is missing or not a text.
std::optional<QJsonObject> changedFields(const QVariantMap& fields, const QJsonObject& loaded) {
    QJsonObject changes;
    for (const QString& key : kEditableKeys) {
        const auto found = fields.constFind(key);
        if (found == fields.constEnd() || found->typeId() != QMetaType::QString) return std::nullopt;
        const QString text = found->toString().trimmed();
        // An absent or null member reads as the empty text.
        if (text != loaded.value(key).toString()) changes.insert(key, text);
    }
    return changes;
}

// The answers after which the service may or may not hold the change.
bool saveOutcomeUnknown(const QString& error) {
    return error != kit::kProfileInvalid && error != kit::kProfileRateLimited && error != kit::kProfileInProgress;
}

}  // namespace

kit::Task<> SessionWorker::editProfile(std::uint64_t editor, bool save, QVariantMap fields) {
    const QString token = authentication_->bearerAuthorization().token;
    const kit::AuthenticatedProfile identity = profileWithoutAvatar();

    QJsonObject changes;
    if (save) {
        std::optional<QJsonObject> changed = changedFields(fields, loadedProfile_);
        if (!changed) {
            emit profileChanged(editor,
                                {{kProfileBusy, false}, {kProfileError, QString(kit::kProfileInvalid)}});
            co_return;
        }
        if (changed->isEmpty()) {
            emit profileChanged(editor, {{kProfileBusy, false}, {kProfileError, QString()}});
            co_return;
        }
        changes = std::move(*changed);
    }

    emit profileChanged(editor, {{kProfileBusy, true}});
    kit::ProfileAnswer answer;
    {
        kit::ProfileClient& client = session_->profileClient();
        kit::Task<kit::ProfileAnswer> request =
            save ? kit::saveProfile(client, std::move(changes)) : kit::loadProfile(client);
        answer = co_await request;
    }

    QVariantMap state{
        {kProfileBusy, false}, {kProfileError, answer.error}, {kProfileReady, editor == profileEditor_}};
    if (save && !answer.profile && saveOutcomeUnknown(answer.error)) {
        profileEditor_ = 0;
        loadedProfile_ = QJsonObject{};
        state.insert(kProfileReady, false);
    }
    if (answer.profile) {
        if (!save && profileWithoutAvatar() != identity) {
            profileEditor_ = 0;
            state.insert(kProfileReady, false);
            state.insert(kProfileError, QStringLiteral("stale"));
        } else {
            profileEditor_ = editor;
            loadedProfile_ = *answer.profile;
            state.insert(kProfileReady, true);
            state.insert(kFields, answer.profile->toVariantMap());
            const QString displayName = answer.profile->value(kDisplayName).toString();
            if (!authentication_->updateDisplayName(token, identity, displayName)) {
                state.insert(kProfileError, QStringLiteral("local"));
            }
            if (const std::optional<kit::AuthenticatedProfile> current = authentication_->currentProfile()) {
                AppSnapshot copy = snapshot_;
                copy.profile = *current;
                publishSnapshot(copy);
            }
        }
    }
    emit profileChanged(editor, state);

    if (sessionEnded()) {
        scheduleSessionCheck();
    } else if (state.value(kProfileError).toString() == QLatin1String("local")) {
        startAccountCheck();
    }
}

}  // namespace vesk::app
