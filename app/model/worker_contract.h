// The session worker's side of the application model's wiring: the normalized signatures of the
// worker's 30 slots and 20 signals, and for each signal the model's slot that applies it. The
// model reaches its worker only through these names, so any object whose meta-object has exactly
// these methods can stand in for the session worker (tests give a scripted one).
//
// Invariants: kWorkerSignals is in the order the model connects them; every signature is in
// QMetaObject::normalizedSignature form.
#pragma once

#include <array>

namespace vesk::app::worker_contract {

inline constexpr std::array<const char*, 30> kWorkerSlots = {
    "start()",
    "setPersonPresent(bool)",
    "checkForUpdates()",
    "installUpdate()",
    "login(QString,QString)",
    "registerAccount(QString,QString,QString)",
    "enterRecoveryKey(QString)",
    "cancelEntry()",
    "confirmRegistrationKeySaved()",
    "logout()",
    "deleteAccount(QString)",
    "resetInstallation()",
    "refreshPeers()",
    "deleteChat(QString)",
    "findContact(QString)",
    "addContact(QString)",
    "approveRequest(QString)",
    "rejectRequest(QString)",
    "setBlocked(QString,bool)",
    "deleteContact(QString)",
    "openConversation(qulonglong,QString,QString,QString,std::optional<vesk::kit::TimelineOrderKey>)",
    "conversationCommand(qulonglong,QString,QString,QString,qulonglong)",
    "conversationPhoto(qulonglong,QImage)",
    "profileCommand(qulonglong,bool,QVariantMap)",
    "avatarCommand(QString)",
    "cacheCommand(bool)",
    "requestPasswordChange(qulonglong,QString,QString,QString)",
    "confirmPasswordChange(qulonglong,QString,QString)",
    "notificationCommand(qulonglong,QString,QString,bool,qlonglong)",
    "reportCommand(qulonglong,QString,QString,int,QString,QStringList)",
};

struct SignalRoute {
    const char* workerSignal;
    const char* modelSlot;
};

inline constexpr std::array<SignalRoute, 20> kWorkerSignals = {{
    {"snapshotChanged(vesk::app::AppSnapshot)", "applySnapshot(vesk::app::AppSnapshot)"},
    {"conversationChanged(vesk::app::ConversationView)", "applyConversationView(vesk::app::ConversationView)"},
    {"profileChanged(qulonglong,QVariantMap)", "applyProfileAnswer(qulonglong,QVariantMap)"},
    {"passwordChange(qulonglong,QVariantMap)", "applyPasswordAnswer(qulonglong,QVariantMap)"},
    {"notificationAnswer(qulonglong,QVariantMap)", "applyNotificationAnswer(qulonglong,QVariantMap)"},
    {"reportAnswer(qulonglong,QString)", "applyReportAnswer(qulonglong,QString)"},
    {"cacheCleared(bool)", "applyCacheCleared(bool)"},
    {"cacheMeasured(qlonglong)", "applyCacheMeasured(qlonglong)"},
    {"ownAvatarChanged(QString)", "applyOwnAvatar(QString)"},
    {"avatarChange(bool,QString)", "applyAvatarChange(bool,QString)"},
    {"conversationNotice(qulonglong,QString,bool)", "applyConversationNotice(qulonglong,QString,bool)"},
    {"conversationScroll(qulonglong)", "applyConversationScroll(qulonglong)"},
    {"conversationFileSaved(qulonglong,QString,bool,qulonglong)",
     "applyConversationFileSaved(qulonglong,QString,bool,qulonglong)"},
    {"chatsChanged(vesk::app::ChatsView)", "applyChats(vesk::app::ChatsView)"},
    {"updateChanged(vesk::kit::UpdateState)", "applyUpdate(vesk::kit::UpdateState)"},
    {"messageAlert(vesk::app::MessageAlert)", "applyMessageAlert(vesk::app::MessageAlert)"},
    {"contactsChanged(vesk::app::ContactsView)", "applyContacts(vesk::app::ContactsView)"},
    {"lookupChanged(vesk::app::LookupView)", "applyLookup(vesk::app::LookupView)"},
    {"peerBusyChanged(bool)", "applyPeerBusy(bool)"},
    {"peerNotice(vesk::app::PeerNotice)", "applyPeerNotice(vesk::app::PeerNotice)"},
}};

}  // namespace vesk::app::worker_contract
