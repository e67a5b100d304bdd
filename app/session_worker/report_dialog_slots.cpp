// The dialogs of a chat's person: the chat's notification setting (mute) and abuse reports.
//
// Both commands need the common gate of the dialog slots (an open session, root Home, not busy, not
// leaving). A command the gate refuses is still answered in its dialog's form, since the model
// marked the dialog busy when it sent it: a mute command not busy and "unanswered" (nothing was
// sent, so repeating the change with its mutation id is safe), a report "generic". Each dialog
// runs one command at a time in its own task member: a running read of the setting gives way to
// any new command; a running change, and a running report, refuse the new command at once
// ("inProgress", "generic") and still answer for themselves.
// The message alerts follow what the notification dialog learns: a confirmed setting is noted, a
// change that ends without one (or is cancelled) makes them forget the chat, so the next alert reads
// the setting from the service again.
#include "app/session_worker/session_worker.h"

#include "app/alerts/message_alerts.h"
#include "kit/account/abuse_reports.h"
#include "kit/account/conversation_notifications.h"
#include "kit/session/application_session.h"

#include <utility>

namespace vesk::app {
namespace {

const QString kNotificationBusy = QStringLiteral("busy");
const QString kNotificationChat = QStringLiteral("chat");
const QString kNotificationMuted = QStringLiteral("muted");
const QString kNotificationRevision = QStringLiteral("revision");
const QString kNotificationFailure = QStringLiteral("failure");

// The largest reason number the service knows ("other").
constexpr unsigned kLastReason = 5;

// The dialog's word for a settings call that gave no setting.
QString notificationFailureWord(kit::NotificationFailure failure) {
    switch (failure) {
    case kit::NotificationFailure::Conflict:
        return QStringLiteral("conflict");
    case kit::NotificationFailure::SessionUnavailable:
    case kit::NotificationFailure::NoAnswer:
        return QStringLiteral("unanswered");
    default:
        return QStringLiteral("failed");
    }
}

// The dialog's word for a report's result; empty when it was filed.
QString reportWord(const std::optional<kit::ReportFailure>& failure) {
    if (!failure) return QString();
    switch (*failure) {
    case kit::ReportFailure::NotAllowed:
        return QStringLiteral("notAllowed");
    case kit::ReportFailure::EvidenceRejected:
        return QStringLiteral("evidence");
    case kit::ReportFailure::SessionUnavailable:
        return QStringLiteral("authorization");
    case kit::ReportFailure::RateLimited:
        return QStringLiteral("rateLimited");
    case kit::ReportFailure::NoAnswer:
        return QStringLiteral("transport");
    default:
        return QStringLiteral("generic");
    }
}

}  // namespace

// ---- Notification settings ----

void SessionWorker::notificationCommand(qulonglong dialog, QString chat, QString mutationId, bool muted,
                                        qlonglong revision) {
    if (!dialogGateOpen()) {
        emit notificationAnswer(dialog, QVariantMap{{kNotificationBusy, false},
                                                    {kNotificationChat, chat},
                                                    {kNotificationFailure, QStringLiteral("unanswered")}});
        return;
    }
    if (notificationTask_.valid() && !notificationTask_.finished()) {
        if (!notificationReading_) {
            emit notificationAnswer(
                dialog, QVariantMap{{kNotificationBusy, false}, {kNotificationFailure, QStringLiteral("inProgress")}});
            return;
        }
        // A read gives way: its frame goes with its exchange, and it answers nothing more.
        notificationTask_ = kit::Task<>{};
    }
    notificationReading_ = mutationId.isEmpty();
    pendingMuteChat_ = notificationReading_ ? QString() : chat;
    notificationTask_ = notificationFlow(dialog, std::move(chat), std::move(mutationId), muted, revision);
    notificationTask_.start();
}

kit::Task<> SessionWorker::notificationFlow(qulonglong dialog, QString chat, QString mutationId, bool muted,
                                            qlonglong revision) {
    emit notificationAnswer(dialog, QVariantMap{{kNotificationBusy, true}});
    const bool change = !mutationId.isEmpty();
    kit::ConversationNotifications& client = session_->notificationSettings();
    kit::Task<kit::NotificationResult> call =
        change ? kit::writeNotificationSettings(client, chat, muted, revision, mutationId)
               : kit::readNotificationSettings(client, chat);
    const kit::NotificationResult result = co_await call;
    pendingMuteChat_.clear();

    QVariantMap answer{{kNotificationBusy, false}, {kNotificationChat, chat}};
    if (alerts_) {
        if (result.setting) {
            alerts_->noteMuteState(*result.setting);
        } else if (change) {
            alerts_->forgetMuteState(chat);
        }
    }
    if (result.setting) {
        answer.insert(kNotificationMuted, result.setting->muted);
        answer.insert(kNotificationRevision, static_cast<qlonglong>(result.setting->revision));
        answer.insert(kNotificationFailure, QString());
    } else {
        answer.insert(kNotificationFailure, notificationFailureWord(result.failure));
    }
    emit notificationAnswer(dialog, answer);
    if (sessionEnded()) scheduleSessionCheck();
}

// ---- Abuse reports ----

void SessionWorker::reportCommand(qulonglong dialog, QString reportId, QString number, int reason, QString comment,
                                  QStringList messageIds) {
    if (!dialogGateOpen() || (reportTask_.valid() && !reportTask_.finished())) {
        emit reportAnswer(dialog, QStringLiteral("generic"));
        return;
    }
    reportTask_ = reportFlow(dialog, std::move(reportId), std::move(number), reason, std::move(comment),
                             std::move(messageIds));
    reportTask_.start();
}

kit::Task<> SessionWorker::reportFlow(qulonglong dialog, QString reportId, QString number, int reason,
                                      QString comment, QStringList messageIds) {
    QString error;
    if (static_cast<unsigned>(reason) > kLastReason) {
        error = QStringLiteral("generic");
    } else {
        kit::Task<std::optional<kit::ReportFailure>> report =
            kit::submitReport(session_->abuseReports(), std::move(reportId), std::move(number), reason,
                              std::move(comment), std::move(messageIds));
        error = reportWord(co_await report);
    }
    emit reportAnswer(dialog, error);
    if (sessionEnded()) scheduleSessionCheck();
}

}  // namespace vesk::app
