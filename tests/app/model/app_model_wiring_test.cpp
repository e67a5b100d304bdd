// AppModel's wiring and state: the session thread and the worker on it, its signals connected
// once each in the model's order, requests queued with copies and typed by the worker's
// interface, snapshots applied to the properties, the dialog tokens and selection that drop late
// answers, and what a snapshot away from Home clears. The real model runs over a scripted worker
// on the real "session" thread.
#include "app/model/app_model.h"

#include "app/model/worker_interface.h"
#include "app/model/worker_queue.h"
#include "app/support/scripted_model.h"
#include "kit/support/event_loop.h"

#include <QCoreApplication>
#include <QImage>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vesk::app {

// Queues every slot of the worker the way the model's files do.
class AppModelWorkerProbe {
public:
    // The calls stand in the order in which the interface declares its slots, and a test below
    // compares the two orders. A new slot needs its call at the matching place here. The call to
    // reportCommand has to stay last, because that test waits for it.
    static void queueEverySlot(AppModel& model) {
        // Tokens use 7 and texts use different letters, so where a test compares the arguments of
        // a call, two swapped ones do not look the same.
        const qulonglong seven = 7;
        const QString a = "a";
        const QString b = "b";
        const QString c = "c";
        model.queueWorker(&WorkerInterface::start);
        model.queueWorker(&WorkerInterface::setPersonPresent, true);
        model.queueWorker(&WorkerInterface::checkForUpdates);
        model.queueWorker(&WorkerInterface::installUpdate);
        model.queueWorker(&WorkerInterface::login, a, b);
        model.queueWorker(&WorkerInterface::registerAccount, a, b, c);
        model.queueWorker(&WorkerInterface::enterRecoveryKey, a);
        model.queueWorker(&WorkerInterface::cancelEntry);
        model.queueWorker(&WorkerInterface::confirmRegistrationKeySaved);
        model.queueWorker(&WorkerInterface::logout);
        model.queueWorker(&WorkerInterface::deleteAccount, a);
        model.queueWorker(&WorkerInterface::resetInstallation);
        model.queueWorker(&WorkerInterface::refreshPeers);
        model.queueWorker(&WorkerInterface::deleteChat, a);
        model.queueWorker(&WorkerInterface::findContact, a);
        model.queueWorker(&WorkerInterface::addContact, a);
        model.queueWorker(&WorkerInterface::approveRequest, a);
        model.queueWorker(&WorkerInterface::rejectRequest, a);
        model.queueWorker(&WorkerInterface::setBlocked, a, true);
        model.queueWorker(&WorkerInterface::deleteContact, a);
        // The model's own counters are std::uint64_t: they reach the slot's qulonglong.
        model.queueWorker(&WorkerInterface::openConversation, std::uint64_t{7}, a, b, c,
                          std::optional<kit::TimelineOrderKey>("edge"));
        model.queueWorker(&WorkerInterface::conversationCommand, seven, a, b, c, seven);
        // The sides of the image differ, so the size read back at the other end also shows that
        // width and height were not exchanged.
        model.queueWorker(&WorkerInterface::conversationPhoto, seven, QImage(2, 1, QImage::Format_RGB32));
        model.queueWorker(&WorkerInterface::profileCommand, seven, true, QVariantMap{{"bio", "hi"}});
        model.queueWorker(&WorkerInterface::avatarCommand, a);
        model.queueWorker(&WorkerInterface::cacheCommand, true);
        model.queueWorker(&WorkerInterface::requestPasswordChange, seven, a, b, c);
        model.queueWorker(&WorkerInterface::confirmPasswordChange, seven, a, b);
        // A negative 64-bit value shows that the sign survives the way through the queue. It would
        // be lost if the argument were treated as unsigned.
        model.queueWorker(&WorkerInterface::notificationCommand, seven, a, b, true, std::int64_t{-3});
        model.queueWorker(&WorkerInterface::reportCommand, seven, a, b, 4, c, QStringList{"m-1", "m-2"});
    }

    // Whether the model can queue `login` with arguments of these types.
    template <typename... Args>
    static constexpr bool queuesLogin = requires(AppModel& model, Args... args) {
        // The expression is checked and not run. A call that does not fit makes the constant false
        // instead of stopping the build, but that works just as long as queueWorker rejects it in
        // its declaration. An error raised inside its body would still break compilation.
        model.queueWorker(&WorkerInterface::login, args...);
    };
};

// A request that does not fit its slot's parameters does not compile: a missing argument, an
// extra one, or one with no implicit conversion to the parameter's type.
static_assert(AppModelWorkerProbe::queuesLogin<QString, QString>);
// A const char* is accepted because QString can be built from it implicitly. This keeps calls with
// string literals possible.
static_assert(AppModelWorkerProbe::queuesLogin<const char*, QString>);
static_assert(!AppModelWorkerProbe::queuesLogin<QString>);
static_assert(!AppModelWorkerProbe::queuesLogin<QString, QString, QString>);
// A QUrl can be built from a QString, but there is no implicit conversion the other way. The same
// holds for the int below, which has to be turned into text explicitly.
static_assert(!AppModelWorkerProbe::queuesLogin<QString, QUrl>);
static_assert(!AppModelWorkerProbe::queuesLogin<QString, int>);

namespace {

using testing::ScriptedModel;
using testing::ScriptedWorker;
using Root = AppModel::Root;
using Message = AppModel::Message;
using Connection = AppModel::Connection;

// The snapshot stores root and message as numbers, so the enums are converted here. The other
// fields keep their defaults, which the tests use as a plain state: not busy, no avatar and no
// registration key.
AppSnapshot snapshotAt(Root root, Message message = Message::None, bool resetOffered = false) {
    AppSnapshot snapshot;
    snapshot.root = numberIn(root);
    snapshot.message = numberIn(message);
    snapshot.resetOffered = resetOffered;
    return snapshot;
}

// The test reads the log without waiting, so it relies on start having run by the time the
// ScriptedModel is built. The worker's thread has to differ from the test's, while the model
// itself stays on the test's thread.
TEST(AppModelWiring, StartsTheWorkerOnTheSessionThreadAndBeginsEmpty) {
    ScriptedModel scripted;
    AppModel& model = scripted.model();

    const auto starts = scripted.log().callsOf("start");
    ASSERT_EQ(starts.size(), 1);
    // The pointer is dereferenced two lines below, so a missing thread has to end the test here.
    ASSERT_NE(starts[0].thread, nullptr);
    EXPECT_NE(starts[0].thread, QThread::currentThread());
    EXPECT_EQ(starts[0].thread->objectName(), "session");
    EXPECT_EQ(model.thread(), QThread::currentThread());

    EXPECT_EQ(model.root(), Root::Restoring);
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.message(), Message::None);
    EXPECT_EQ(model.connection(), Connection::Offline);
    EXPECT_TRUE(model.userNumber().isEmpty() && model.displayName().isEmpty() && model.email().isEmpty() &&
                model.registrationKey().isEmpty() && model.avatarSource().isEmpty());
    EXPECT_FALSE(model.hasAvatar());
    EXPECT_FALSE(model.canReset());
    EXPECT_EQ(model.lookupRelation(), Peer::Relation::Stranger);
    // The cache size is -1 until a measurement arrives, which keeps an unknown size apart from a
    // measured size of 0 bytes.
    EXPECT_EQ(model.cacheBytes(), -1);
    EXPECT_TRUE(model.profile().isEmpty() && model.password().isEmpty() && model.notifications().isEmpty() &&
                model.report().isEmpty() && model.conversation().isEmpty());
    // The lists have no rows yet but can already name their roles, so the role names do not depend
    // on the first data that arrives.
    for (RowsModel* list : {model.chats(), model.requests(), model.contacts(), model.blocked(), model.messages()}) {
        EXPECT_EQ(list->count(), 0);
        EXPECT_EQ(list->roleNames().keys().size(), list->roleNames().size());
        // 256 is Qt::UserRole, where an item model's own roles begin. A role at 255 would lie in
        // the range that Qt keeps for itself.
        EXPECT_TRUE(list->roleNames().contains(256));
        EXPECT_FALSE(list->roleNames().contains(255));
    }
    EXPECT_EQ(model.chats()->roleNames().value(256), "avatarSource");
    // The number of message roles is fixed here, so adding or removing one has to be matched by a
    // change to this count.
    EXPECT_EQ(model.messages()->roleNames().size(), 28);
}

// The signatures of `methods`, in order.
std::vector<std::string> signatures(const QList<QMetaMethod>& methods) {
    // Signatures are compared as strings because a failed comparison then prints readable signal
    // names, which it could not do for QMetaMethod values.
    std::vector<std::string> named;
    for (const QMetaMethod& method : methods) {
        named.push_back(method.methodSignature().toStdString());
    }
    return named;
}

TEST(AppModelWiring, EverySignalOfTheWorkerIsConnectedOnceInTheModelsOrder) {
    ScriptedModel scripted;
    // The order is part of what is checked. When one send emits several signals, the model's
    // handlers run in the order of emission, but this list fixes the order in which the
    // connections themselves are made.
    const QList<QMetaMethod> expected = {
        QMetaMethod::fromSignal(&WorkerInterface::snapshotChanged),
        QMetaMethod::fromSignal(&WorkerInterface::conversationChanged),
        QMetaMethod::fromSignal(&WorkerInterface::profileChanged),
        QMetaMethod::fromSignal(&WorkerInterface::passwordChange),
        QMetaMethod::fromSignal(&WorkerInterface::notificationAnswer),
        QMetaMethod::fromSignal(&WorkerInterface::reportAnswer),
        QMetaMethod::fromSignal(&WorkerInterface::cacheCleared),
        QMetaMethod::fromSignal(&WorkerInterface::cacheMeasured),
        QMetaMethod::fromSignal(&WorkerInterface::ownAvatarChanged),
        QMetaMethod::fromSignal(&WorkerInterface::avatarChange),
        QMetaMethod::fromSignal(&WorkerInterface::conversationNotice),
        QMetaMethod::fromSignal(&WorkerInterface::conversationScroll),
        QMetaMethod::fromSignal(&WorkerInterface::conversationFileSaved),
        QMetaMethod::fromSignal(&WorkerInterface::chatsChanged),
        QMetaMethod::fromSignal(&WorkerInterface::updateChanged),
        QMetaMethod::fromSignal(&WorkerInterface::messageAlert),
        QMetaMethod::fromSignal(&WorkerInterface::contactsChanged),
        QMetaMethod::fromSignal(&WorkerInterface::lookupChanged),
        QMetaMethod::fromSignal(&WorkerInterface::peerBusyChanged),
        QMetaMethod::fromSignal(&WorkerInterface::peerNotice),
        QMetaMethod::fromSignal(&WorkerInterface::instanceLockChanged),
    };
    // Comparing the complete sequences finds a missing connection, a second connection of the same
    // signal and a changed order alike. A set would hide the last two.
    EXPECT_EQ(signatures(scripted.log().connectionOrder()), signatures(expected));

    // The order above holds every signal the interface declares.
    QList<QMetaMethod> declared;
    // Starting at methodOffset skips what is inherited from QObject, such as destroyed(), and
    // leaves the interface's own methods. Slots are among these too, so the loop filters by method
    // type.
    const QMetaObject& seam = WorkerInterface::staticMetaObject;
    for (int i = seam.methodOffset(); i < seam.methodCount(); ++i) {
        if (seam.method(i).methodType() == QMetaMethod::Signal) {
            declared.append(seam.method(i));
        }
    }
    // With equal sizes, finding each declared signal in the expected list means that neither list
    // has one the other lacks. A default argument on a signal would add a second entry to the
    // meta-object and so raise the declared count above 21.
    EXPECT_EQ(declared.size(), expected.size());
    for (const QMetaMethod& signal : declared) {
        EXPECT_TRUE(expected.contains(signal)) << signal.methodSignature().constData();
    }
}

TEST(AppModelWiring, RequestsReachTheWorkerQueuedWithTheirArguments) {
    ScriptedModel scripted;
    QString identifier = "ann@example.org";

    scripted.model().setPersonPresent(false);
    scripted.model().login(identifier, "secret words");
    identifier = "changed after the call";  // the queued call holds its own copy
    // Nothing runs inside the call: the worker's slots are reached through its event queue.
    ASSERT_TRUE(scripted.waitForCalls("login", 1));

    const auto calls = scripted.log().snapshot();
    // The three calls are the model's own start, then the two made above. The queue keeps their
    // order, so waiting for login is enough to have all three in the log.
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[1].slot, "setPersonPresent");
    EXPECT_EQ(calls[1].arguments, QVariantList{false});
    EXPECT_EQ(calls[2].slot, "login");
    EXPECT_EQ(calls[2].arguments, (QVariantList{"ann@example.org", "secret words"}));
    // Login runs on the same thread as start, so the worker's slots need not expect calls from two
    // threads here.
    EXPECT_EQ(calls[2].thread, calls[0].thread);
}

TEST(AppModelWiring, EverySlotOfTheWorkerIsReachedWithItsArguments) {
    ScriptedModel scripted;
    AppModelWorkerProbe::queueEverySlot(scripted.model());
    // The probe queues reportCommand last, so when it has been logged the earlier calls have been
    // logged as well.
    ASSERT_TRUE(scripted.waitForCalls("reportCommand", 1));

    const auto calls = scripted.log().snapshot();
    ASSERT_EQ(calls.size(), 31);  // the model's own start, then one call of each slot
    QStringList received;
    // The first entry is the start that the model queued when it was built. Skipping it leaves the
    // probe's own start at the head of the list, where the interface declares it.
    for (const auto& call : calls.mid(1)) {
        received.append(call.slot);
    }
    // One call of each slot of the interface, in its declaration order.
    QStringList declared;
    const QMetaObject& seam = WorkerInterface::staticMetaObject;
    for (int i = seam.methodOffset(); i < seam.methodCount(); ++i) {
        if (seam.method(i).methodType() == QMetaMethod::Slot) {
            declared.append(QString::fromLatin1(seam.method(i).name()));
        }
    }
    // The fixed number makes an added slot fail here by count. The comparison after it then shows
    // which name is missing or out of place.
    EXPECT_EQ(declared.size(), 30);
    EXPECT_EQ(received, declared);

    // Reading with value(0) gives an empty default if the call is missing, so a lost call shows up
    // as a failed expectation and not as an access out of range.
    const auto opening = scripted.log().callsOf("openConversation").value(0);
    EXPECT_EQ(opening.arguments.value(0), qulonglong{7});
    // The optional key has to come out of the QVariant with its own type. If it had been converted
    // on the way, value() would give an empty optional and not "edge".
    EXPECT_EQ(opening.arguments.value(4).value<std::optional<kit::TimelineOrderKey>>(),
              std::optional<kit::TimelineOrderKey>("edge"));
    EXPECT_EQ(scripted.log().callsOf("conversationPhoto").value(0).arguments.value(1).value<QImage>().size(),
              QSize(2, 1));
    EXPECT_EQ(scripted.log().callsOf("notificationCommand").value(0).arguments.value(4), qlonglong{-3});
    EXPECT_EQ(scripted.log().callsOf("reportCommand").value(0).arguments,
              (QVariantList{qulonglong{7}, "a", "b", 4, "c", QStringList{"m-1", "m-2"}}));
}

TEST(AppModelSnapshot, EverySnapshotIsCopiedIntoThePropertiesAndAnnounced) {
    ScriptedModel scripted;
    AppModel& model = scripted.model();
    // The spy is made before anything is sent, so the count of 2 below covers precisely the two
    // equal snapshots.
    QSignalSpy changed(&model, &AppModel::changed);

    AppSnapshot home = snapshotAt(Root::Home);
    home.busy = true;
    home.connection = numberIn(Connection::Syncing);
    home.profile.userId = "u-1";
    home.profile.userNumber = "123456";
    home.profile.email = "ann@example.org";
    home.profile.displayName = "Ann";
    // The avatar reference is present but has no content. Having one at all is what makes
    // hasAvatar true, and the later snapshot without it makes it false again.
    home.profile.avatar = kit::AvatarReference{};
    home.registrationKey = "key words";
    // The lambda borrows the snapshot by reference. This is sound because the snapshot outlives
    // the call to send, and the properties are read after send has reported success.
    ASSERT_TRUE(scripted.send([&](ScriptedWorker& worker) {
        emit worker.snapshotChanged(home);
        emit worker.snapshotChanged(home);  // equal snapshots are announced too
    }));

    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(model.root(), Root::Home);
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(model.connection(), Connection::Syncing);
    EXPECT_EQ(model.userNumber(), "123456");
    EXPECT_EQ(model.email(), "ann@example.org");
    EXPECT_EQ(model.displayName(), "Ann");
    EXPECT_EQ(model.registrationKey(), "key words");
    EXPECT_TRUE(model.hasAvatar());

    // A snapshot replaces the earlier one and is not merged into it. The busy flag and the
    // registration key are not set here, so they fall back to false and empty although the
    // snapshot before had both.
    AppSnapshot plain = snapshotAt(Root::Home);
    plain.profile.userNumber = "123456";
    ASSERT_TRUE(scripted.send([&](ScriptedWorker& worker) { emit worker.snapshotChanged(plain); }));
    EXPECT_FALSE(model.hasAvatar());
    EXPECT_FALSE(model.busy());
    EXPECT_TRUE(model.registrationKey().isEmpty());
}

TEST(AppModelSnapshot, ResetIsOfferedWhenTheWorkerSaysSoOrAfterAFailedStartThatResetCanMend) {
    // Reset is possible if the worker offers it, or if the root is RestoreFailed and the message
    // is LocalDataFailed or RestoreFailed. With NetworkNeeded, for example, the answer is no until
    // the offered flag turns it into yes. The last row shows that a failed reset at Home does not
    // count as such a start.
    const struct {
        Root root;
        Message message;
        bool offered;
        bool canReset;
    } cases[] = {
        {Root::RestoreFailed, Message::LocalDataFailed, false, true},
        {Root::RestoreFailed, Message::RestoreFailed, false, true},
        {Root::RestoreFailed, Message::AlreadyRunning, false, false},
        {Root::RestoreFailed, Message::NetworkNeeded, false, false},
        {Root::RestoreFailed, Message::NetworkNeeded, true, true},
        {Root::SignedOut, Message::None, false, false},
        {Root::SignedOut, Message::LogoutNeedsBinding, true, true},
        {Root::Home, Message::ResetFailed, false, false},
    };
    // One model goes through all the rows, so the result has to follow the latest snapshot. It is
    // true for the second row and has to become false again for the third.
    ScriptedModel scripted;
    for (const auto& each : cases) {
        SCOPED_TRACE(::testing::Message() << "root " << numberIn(each.root) << " message " << numberIn(each.message)
                                          << " offered " << each.offered);
        const AppSnapshot snapshot = snapshotAt(each.root, each.message, each.offered);
        ASSERT_TRUE(scripted.send([&](ScriptedWorker& worker) { emit worker.snapshotChanged(snapshot); }));
        EXPECT_EQ(scripted.model().canReset(), each.canReset);
    }
}

// Fills the four dialog maps and the avatar error by answers for the starting tokens, and opens a
// conversation, all at Home.
void openEverything(ScriptedModel& scripted) {
    // Home has to come first, because the model drops dialog answers that arrive under another
    // root.
    ASSERT_TRUE(scripted.sendRoot(Root::Home));
    ASSERT_TRUE(scripted.send([](ScriptedWorker& worker) {
        // The dialog tokens of a new model are 0, so these answers count as current. The avatar
        // answer carries no token at all.
        emit worker.profileChanged(0, {{"busy", false}, {"ready", true}});
        emit worker.passwordChange(0, {{"busy", false}, {"challenge", "c-1"}, {"sent", true}});
        emit worker.notificationAnswer(0, {{"chat", "chat-1"}, {"muted", true}});
        emit worker.reportAnswer(0, "generic");
        emit worker.avatarChange(false, "invalid");
    }));
    // Opening the conversation raises the selection number from 0 to 1. The test below uses 1 as
    // the old selection for that reason.
    scripted.model().openConversation("chat-1", "Ann", "123456");
    AppModel& model = scripted.model();
    // These checks give the later ones their meaning: a map found empty after sign-out has to have
    // been filled before.
    ASSERT_FALSE(model.profile().isEmpty());
    ASSERT_FALSE(model.password().isEmpty());
    ASSERT_FALSE(model.notifications().isEmpty());
    ASSERT_FALSE(model.report().isEmpty());
    ASSERT_FALSE(model.conversation().isEmpty());
    ASSERT_EQ(model.avatarError(), "invalid");
}

TEST(AppModelSnapshot, LeavingHomeClearsTheSessionStateAndRaisesEveryToken) {
    ScriptedModel scripted;
    openEverything(scripted);
    AppModel& model = scripted.model();
    // The spies are made after everything has been opened, so they count just what leaving Home
    // announces.
    QSignalSpy profile(&model, &AppModel::profileChanged);
    QSignalSpy password(&model, &AppModel::passwordChanged);
    QSignalSpy notifications(&model, &AppModel::notificationsChanged);
    QSignalSpy report(&model, &AppModel::reportChanged);
    QSignalSpy avatar(&model, &AppModel::avatarChanged);
    QSignalSpy conversation(&model, &AppModel::conversationChanged);
    QSignalSpy changed(&model, &AppModel::changed);

    ASSERT_TRUE(scripted.sendRoot(Root::SignedOut));

    EXPECT_TRUE(model.profile().isEmpty());
    EXPECT_TRUE(model.password().isEmpty());
    EXPECT_TRUE(model.notifications().isEmpty());
    EXPECT_TRUE(model.report().isEmpty());
    EXPECT_TRUE(model.conversation().isEmpty());
    EXPECT_EQ(model.messages()->count(), 0);
    EXPECT_TRUE(model.avatarError().isEmpty());
    EXPECT_FALSE(model.avatarBusy());
    // Leaving Home clears several things at once, yet each of these signals is expected a single
    // time. A repeated one would make the interface redraw for nothing.
    EXPECT_EQ(profile.size(), 1);
    EXPECT_EQ(password.size(), 1);
    EXPECT_EQ(notifications.size(), 1);
    EXPECT_EQ(report.size(), 1);
    EXPECT_EQ(avatar.size(), 1);
    EXPECT_EQ(conversation.size(), 1);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(model.root(), Root::SignedOut);

    // Back at Home, answers for the old tokens and the old selection are dropped; the raised
    // ones are applied.
    ASSERT_TRUE(scripted.sendRoot(Root::Home));
    QSignalSpy notice(&model, &AppModel::conversationNotice);
    QSignalSpy scroll(&model, &AppModel::conversationScroll);
    ASSERT_TRUE(scripted.send([](ScriptedWorker& worker) {
        // Token 0 was current before sign-out and is now one behind, as is selection 1. Without
        // the raised numbers, an answer to a closed session could fill a dialog of the next one.
        emit worker.profileChanged(0, {{"ready", true}});
        emit worker.passwordChange(0, {{"challenge", "old"}});
        emit worker.notificationAnswer(0, {{"chat", "old"}});
        emit worker.reportAnswer(0, "");
        emit worker.conversationNotice(1, "sendFailed", true);
        emit worker.conversationScroll(1);
    }));
    EXPECT_TRUE(model.profile().isEmpty());
    EXPECT_TRUE(model.password().isEmpty());
    EXPECT_TRUE(model.notifications().isEmpty());
    EXPECT_TRUE(model.report().isEmpty());
    EXPECT_EQ(notice.size(), 0);
    EXPECT_EQ(scroll.size(), 0);

    ASSERT_TRUE(scripted.send([](ScriptedWorker& worker) {
        // The dialog tokens went from 0 to 1 and the selection from 1 to 2, so these answers are
        // taken. No dialog or conversation was opened in between, which shows that leaving Home
        // did the raising.
        emit worker.profileChanged(1, {{"ready", true}});
        emit worker.passwordChange(1, {{"challenge", "new"}});
        emit worker.notificationAnswer(1, {{"chat", "chat-2"}});
        emit worker.reportAnswer(1, "");
        emit worker.conversationNotice(2, "sendFailed", true);
        emit worker.conversationScroll(2);
    }));
    EXPECT_EQ(model.profile().value("ready"), true);
    EXPECT_EQ(model.password().value("challenge"), "new");
    EXPECT_EQ(model.notifications().value("chat"), "chat-2");
    EXPECT_EQ(model.report().value("sent"), true);
    EXPECT_EQ(notice.size(), 1);
    EXPECT_EQ(scroll.size(), 1);
}

TEST(AppModelAnswers, LateAnswersAreDroppedWithoutATrace) {
    ScriptedModel scripted;
    AppModel& model = scripted.model();
    ASSERT_TRUE(scripted.sendRoot(Root::Home));
    // A first answer with token 0 is applied, which proves that the token is current before the
    // dialog is closed.
    ASSERT_TRUE(scripted.send([](ScriptedWorker& worker) { emit worker.profileChanged(0, {{"busy", true}}); }));
    ASSERT_FALSE(model.profile().isEmpty());

    // A profile answer after the dialog closed, even with the token it had before.
    model.closeProfile();
    // The spy starts after closeProfile, so the signal that closing may raise is not counted. Zero
    // then means that the late answer changed nothing and announced nothing.
    QSignalSpy profile(&model, &AppModel::profileChanged);
    ASSERT_TRUE(scripted.send([](ScriptedWorker& worker) { emit worker.profileChanged(0, {{"ready", true}}); }));
    EXPECT_TRUE(model.profile().isEmpty());
    EXPECT_EQ(profile.size(), 0);

    // The current token away from Home.
    ASSERT_TRUE(scripted.sendRoot(Root::RecoveryKey));
    // These spies also start after the root change, so the expected zero refers to the answers
    // sent next.
    QSignalSpy password(&model, &AppModel::passwordChanged);
    QSignalSpy report(&model, &AppModel::reportChanged);
    ASSERT_TRUE(scripted.send([](ScriptedWorker& worker) {
        emit worker.passwordChange(0, {{"busy", false}});
        emit worker.reportAnswer(0, "");
        emit worker.notificationAnswer(0, {{"chat", "c"}});
    }));
    EXPECT_TRUE(model.password().isEmpty());
    EXPECT_TRUE(model.report().isEmpty());
    EXPECT_TRUE(model.notifications().isEmpty());
    EXPECT_EQ(password.size(), 0);
    EXPECT_EQ(report.size(), 0);
}

TEST(AppModelAnswers, AnswersMergeIntoTheirMaps) {
    ScriptedModel scripted;
    AppModel& model = scripted.model();
    ASSERT_TRUE(scripted.sendRoot(Root::Home));

    ASSERT_TRUE(scripted.send([](ScriptedWorker& worker) {
        // The second answer replaces busy, adds the error and leaves the challenge as it was. The
        // "sent" entry of the first answer is removed even though the second does not mention it,
        // so a success message cannot linger beside a later error.
        emit worker.passwordChange(0, {{"busy", true}, {"sent", true}, {"challenge", "c-1"}});
        emit worker.passwordChange(0, {{"busy", false}, {"error", "wrongCode"}});
        // The two profile answers have no key in common, so the map ends up holding the entries of
        // both, with the nested fields untouched.
        emit worker.profileChanged(0, {{"busy", false}, {"fields", QVariantMap{{"bio", "hi"}}}});
        emit worker.profileChanged(0, {{"ready", true}});
        // A report answer is a single code and not a map. The model builds the three entries from
        // it: busy ends, sent is false and the code becomes the error.
        emit worker.reportAnswer(0, "rateLimited");
    }));

    // "sent" belongs to the answer that carried it only; other keys stay until replaced.
    EXPECT_EQ(model.password(),
              (QVariantMap{{"busy", false}, {"challenge", "c-1"}, {"error", "wrongCode"}}));
    EXPECT_EQ(model.profile(),
              (QVariantMap{{"busy", false}, {"ready", true}, {"fields", QVariantMap{{"bio", "hi"}}}}));
    EXPECT_EQ(model.report(), (QVariantMap{{"busy", false}, {"sent", false}, {"error", "rateLimited"}}));
}

TEST(AppModelAnswers, CacheAndAvatarAnswers) {
    ScriptedModel scripted;
    AppModel& model = scripted.model();
    // The spies are in place before Home is reached, so their counts cover the whole test and not
    // just the last step.
    QSignalSpy cache(&model, &AppModel::cacheChanged);
    QSignalSpy cleared(&model, &AppModel::cacheCleared);
    QSignalSpy avatar(&model, &AppModel::avatarChanged);

    ASSERT_TRUE(scripted.sendRoot(Root::Home));
    ASSERT_TRUE(scripted.send([](ScriptedWorker& worker) {
        emit worker.cacheCleared(true);
        emit worker.cacheMeasured(4096);
        // The same source is sent twice in a row. Unlike snapshots, which are announced even when
        // equal, an unchanged avatar source raises no second signal.
        emit worker.ownAvatarChanged("data:image/png;base64,AAAA");
        emit worker.ownAvatarChanged("data:image/png;base64,AAAA");
    }));
    EXPECT_EQ(model.cacheBytes(), 4096);
    EXPECT_FALSE(model.cacheBusy());
    ASSERT_EQ(cleared.size(), 1);
    EXPECT_EQ(cleared[0][0], true);
    EXPECT_EQ(model.avatarSource(), "data:image/png;base64,AAAA");
    EXPECT_EQ(avatar.size(), 1);  // the same source twice announces once

    ASSERT_TRUE(scripted.sendRoot(Root::SignedOut));
    // A measurement that arrives away from Home is ignored, so the size stays at -1 and does not
    // return to 4096.
    ASSERT_TRUE(scripted.send([](ScriptedWorker& worker) { emit worker.cacheMeasured(4096); }));
    EXPECT_EQ(model.cacheBytes(), -1);
    // Two is the total over the answers at Home, the sign-out and the late measurement. If the
    // ignored measurement were announced as well, the count would be higher.
    EXPECT_EQ(cache.size(), 2);
}

TEST(AppModelThreads, DestructionWaitsForTheWorkerAndDeletesItOnItsThread) {
    ScriptedModel scripted;
    // The log is shared because it is read after the model and the worker are gone. The scripted
    // model's destruction of the worker must not take it along.
    std::shared_ptr<testing::ScriptedWorkerLog> log = scripted.sharedLog();
    // The flags are atomic because the session thread writes them while the test thread reads
    // them. The hook holds them through shared pointers of its own, so they stay valid as long as
    // the hook does.
    auto entered = std::make_shared<std::atomic<bool>>(false);
    auto left = std::make_shared<std::atomic<bool>>(false);
    {
        // The session thread uses the log too, so the hook is set under its mutex. The enclosing
        // block releases the lock before logout is queued.
        QMutexLocker lock(&log->mutex);
        log->hook = [entered, left](const QString& slot) {
            // The hook gets the name of the slot, and slots other than logout pass through it
            // without delay.
            if (slot != "logout") {
                return;
            }
            // This flag is set before the sleep, so the test can begin destroying the model while
            // the slot is still running.
            entered->store(true);
            // Long enough that a destructor that did not wait would finish first.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            left->store(true);
        };
    }
    scripted.model().logout();
    // Destruction must not begin until the slot has been entered. If the model went away while
    // logout was still queued, the call might not run at all, and the check for the second flag
    // would prove nothing about waiting.
    ASSERT_TRUE(kit::testing::runUntil([&] { return entered->load(); }, testing::kModelDeadlineMs,
                                       "the worker enters its slot"));
    // The pointer is taken before destruction and afterwards used just for its address. The thread
    // object itself may be gone by then, so it must not be dereferenced.
    QThread* sessionThread = log->callsOf("start").value(0).thread;

    scripted.destroyModel();

    // The second flag is set after the 300 ms sleep. Finding it true straight after destroyModel
    // means that the call waited for the running slot to end.
    EXPECT_TRUE(left->load());
    ASSERT_TRUE(log->isDestroyed());
    // The worker has to be deleted on the thread it lives on. Deleting a QObject from another
    // thread while its own thread may still deliver events to it is not allowed by Qt.
    EXPECT_EQ(log->destroyedOn, sessionThread);
    EXPECT_NE(log->destroyedOn, QThread::currentThread());
}

}  // namespace
}  // namespace vesk::app
