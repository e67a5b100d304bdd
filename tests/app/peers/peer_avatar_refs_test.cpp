// Which pictures the people lists show, over a real session whose avatar cache (a real profile
// folder) already holds every picture: a picture appears in a row exactly when the person is
// wanted, so the rows show what the gathering decided. The session stays unconnected: nothing is
// fetched, and a pass the gathering asks for runs and parks (Deferred), which the lifecycles show.
#include "app/peers/peer_probe.h"
#include "app/peers/peer_session_fixture.h"

#include "kit/auth/stored_profile.h"
#include "kit/session/session_fixture.h"
#include "kit/support/event_loop.h"
#include "kit/websocket/websocket_records.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>

namespace vesk::app {
namespace {

using kit::AvatarReference;
using kit::testing::runFor;
using kit::testing::runUntil;

constexpr int kPeerAvatarDeadlineMs = 10000;
const QString kTime = QStringLiteral("2026-01-02T03:04:05Z");

AvatarReference personAvatar(int person, std::int64_t revision) {
    return AvatarReference{QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c33%1").arg(person, 2, 10, QLatin1Char('0')),
                           revision, kTime};
}

QByteArray filledJpeg(Qt::GlobalColor colour) {
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Never the signed-in person's own number (4200001).
QString number(int person) { return QStringLiteral("43000%1").arg(person, 2, 10, QLatin1Char('0')); }

kit::ChatSummary personChat(int person, std::optional<AvatarReference> avatar,
                            kit::PeerDecision decision = kit::PeerDecision::Allowed) {
    kit::ChatSummary entry;
    entry.chatId = QStringLiteral("0c0c0c0c-0000-4000-8000-0000000000%1").arg(person, 2, 10, QLatin1Char('0'));
    entry.peerNumber = number(person);
    entry.peerDisplayName = QStringLiteral("Person %1").arg(person);
    entry.peerAvatar = std::move(avatar);
    entry.decision = decision;
    return entry;
}

kit::ContactRecord personContact(int person, std::optional<AvatarReference> avatar,
                                 kit::PeerDecision decision = kit::PeerDecision::Allowed) {
    kit::ContactRecord record;
    record.userNumber = number(person);
    record.displayName = QStringLiteral("Person %1").arg(person);
    record.decision = decision;
    record.relationRevision = 2;
    record.avatar = std::move(avatar);
    return record;
}

kit::BlockedUserRecord blockedPerson(int person) {
    kit::BlockedUserRecord record;
    record.userNumber = number(person);
    record.displayName = QStringLiteral("Person %1").arg(person);
    return record;
}

class PeerAvatarRefsTest : public testing::PeerSessionTest {
protected:
    PeerAvatarRefsTest() {
        timings.peerAvatarConflictPassDelayMs = 120;
        // Every picture the cases name is in the cache, so a wanted person shows one at once.
        const QByteArray picture = filledJpeg(Qt::darkCyan);
        for (int person = 1; person <= 6; ++person) {
            for (std::int64_t revision = 1; revision <= 3; ++revision) {
                session().avatarCache().write(personAvatar(person, revision), picture);
            }
        }
        session().avatarCache().write(personAvatar(99, 1), filledJpeg(Qt::darkRed));  // the own picture
        projection = makeProjection();
        ownSpy = std::make_unique<QSignalSpy>(projection.get(), &PeerProjection::ownAvatarChanged);
        projection->start();
    }

    // Shows these lists (both Ready) and publishes both, as a pass would.
    void show(QList<kit::ChatSummary> chats, kit::CachedContacts contacts) {
        PeerProjectionProbe probe(*projection);
        probe.setChats(Peer::ListKind::Ready, std::move(chats));
        probe.setContacts(Peer::ListKind::Ready, std::move(contacts));
        projection->publishChats();
        projection->publishContacts();
        QCoreApplication::processEvents();  // the avatar projection's changes republish, queued
    }
    // The picture each row of the last chat view shows, by peer number.
    QHash<QString, bool> chatPictures() const {
        QHash<QString, bool> out;
        for (const ChatRow& row : chatViews.last().rows) out.insert(row.userNumber, !row.avatarSource.isEmpty());
        return out;
    }
    QHash<QString, bool> contactPictures() const {
        QHash<QString, bool> out;
        for (const ContactRow& row : contactViews.last().contacts) {
            out.insert(row.userNumber, !row.avatarSource.isEmpty());
        }
        return out;
    }
    bool passesParked() {
        PeerProjectionProbe probe(*projection);
        return !probe.chatsRefresh().running() && !probe.contactsRefresh().running();
    }

    std::unique_ptr<PeerProjection> projection;
    std::unique_ptr<QSignalSpy> ownSpy;
};

TEST_F(PeerAvatarRefsTest, OnlyPeopleTheListsAgreeOnGetAPicture) {
    PeerProjectionProbe probe(*projection);
    QElapsedTimer sinceShown;
    sinceShown.start();
    show({personChat(1, personAvatar(1, 2)), personChat(2, personAvatar(2, 1)), personChat(3, personAvatar(3, 1)),
          personChat(4, personAvatar(4, 1), kit::PeerDecision::RequestPending), personChat(5, personAvatar(5, 1))},
         kit::CachedContacts{
             {personContact(1, personAvatar(1, 3)), personContact(2, personAvatar(2, 1)),
              personContact(4, personAvatar(4, 1)), personContact(6, personAvatar(6, 1), kit::PeerDecision::Blocked)},
             {},
             {blockedPerson(5)}});

    // 1: two revisions; 2: the same reference in both lists; 3: one list only; 4: a pending chat says
    // none against the contact's reference; 5: blocked, although its chat carries one; 6: not Allowed.
    EXPECT_EQ(chatPictures(), (QHash<QString, bool>{{number(1), false},
                                                    {number(2), true},
                                                    {number(3), true},
                                                    {number(4), false},
                                                    {number(5), false}}));
    EXPECT_EQ(contactPictures(), (QHash<QString, bool>{{number(1), false}, {number(2), true}, {number(4), false},
                                                       {number(6), false}}));
    const QString id1 = personAvatar(1, 1).avatarId;
    const QString id4 = personAvatar(4, 1).avatarId;
    EXPECT_EQ(probe.avatarConflicts(),
              (QSet<QString>{number(1) + "/" + id1 + ":2:" + kTime + "/" + id1 + ":3:" + kTime,
                             number(4) + "/none/" + id4 + ":1:" + kTime}));

    // Each new disagreement asks for one more pass of each list after the pause.
    EXPECT_TRUE(probe.chatsRefresh().running());
    EXPECT_TRUE(probe.contactsRefresh().running());
    ASSERT_TRUE(runUntil([&] { return probe.chatsRefresh().isDeferred() && probe.contactsRefresh().isDeferred(); },
                         kPeerAvatarDeadlineMs, "both passes ran"));
    EXPECT_GE(sinceShown.elapsed(), 120 * 95 / 100 - 2);
    ASSERT_TRUE(passesParked());

    // The same disagreement published again asks for nothing more.
    show(probe.chatEntries(), probe.contactsSnapshot());
    EXPECT_TRUE(passesParked());

    // Once the lists agree, the picture comes back and nothing is asked for.
    show({personChat(1, personAvatar(1, 3)), personChat(2, personAvatar(2, 1))},
         kit::CachedContacts{{personContact(1, personAvatar(1, 3))}, {}, {}});
    EXPECT_EQ(chatPictures(), (QHash<QString, bool>{{number(1), true}, {number(2), true}}));
    EXPECT_TRUE(probe.avatarConflicts().isEmpty());
    EXPECT_TRUE(passesParked());

    // A new disagreement asks again.
    show({personChat(1, personAvatar(1, 3))}, kit::CachedContacts{{personContact(1, personAvatar(1, 2))}, {}, {}});
    EXPECT_EQ(chatPictures(), (QHash<QString, bool>{{number(1), false}}));
    EXPECT_TRUE(probe.chatsRefresh().running());
}

TEST_F(PeerAvatarRefsTest, AChangedSendDecisionLeavesOnlyTheOwnPictureUntilBothListsAreFetched) {
    PeerProjectionProbe probe(*projection);
    const QString own = kit::testing::sampleProfile().userNumber;
    projection->setOwnAvatar(personAvatar(99, 1));
    QCoreApplication::processEvents();
    ASSERT_EQ(ownSpy->count(), 1);
    EXPECT_FALSE(ownSpy->last().at(0).toString().isEmpty());
    show({personChat(2, personAvatar(2, 1))}, kit::CachedContacts{{personContact(2, personAvatar(2, 1))}, {}, {}});
    ASSERT_EQ(chatPictures(), (QHash<QString, bool>{{number(2), true}}));

    const qsizetype views = chatViews.size();
    emit session().applicationEvent(kit::WebSocketEvent{QStringLiteral("chat.message_send_decision"),
                                                        "{\"type\":\"chat.message_send_decision\",\"payload\":{}}"});
    ASSERT_TRUE(runUntil([&] { return chatViews.size() > views && !chatPictures().value(number(2)); },
                         kPeerAvatarDeadlineMs, "the other person's picture goes"));
    runFor(50);
    EXPECT_EQ(ownSpy->count(), 1) << "the own picture does not flicker";

    // Publishing before both lists were fetched again still wants only the own picture.
    show(probe.chatEntries(), probe.contactsSnapshot());
    EXPECT_FALSE(chatPictures().value(number(2)));
    EXPECT_EQ(ownSpy->count(), 1);

    // The own number takes the own reference whatever a list says about it.
    probe.markListsApplied();
    kit::ChatSummary ownChat = personChat(3, personAvatar(1, 1));
    ownChat.peerNumber = own;
    show({ownChat}, kit::CachedContacts{{personContact(3, personAvatar(3, 1))}, {}, {}});
    EXPECT_EQ(ownSpy->count(), 1);
    EXPECT_EQ(chatViews.last().rows.value(0).avatarSource, ownSpy->last().at(0).toString());
    EXPECT_EQ(contactPictures(), (QHash<QString, bool>{{number(3), true}}));
}

// While a changed relation hides the pictures, their files stay for the people the lists still
// name; a person who left both lists, or whose reference changed, loses the file.
TEST_F(PeerAvatarRefsTest, HiddenPicturesKeepTheirFilesUntilThePersonLeavesOrChanges) {
    PeerProjectionProbe probe(*projection);
    const auto cached = [this](const AvatarReference& reference) {
        return std::filesystem::exists(session().avatarCache().path(reference));
    };
    show({personChat(1, personAvatar(1, 1)), personChat(2, personAvatar(2, 1)), personChat(3, personAvatar(3, 1))},
         kit::CachedContacts{{personContact(1, personAvatar(1, 1))}, {}, {}});
    ASSERT_EQ(chatPictures(), (QHash<QString, bool>{{number(1), true}, {number(2), true}, {number(3), true}}));

    projection->onLiveEvent(kit::WebSocketEvent{QStringLiteral("chat.message_send_decision"),
                                                "{\"type\":\"chat.message_send_decision\",\"payload\":{}}"});
    show(probe.chatEntries(), probe.contactsSnapshot());
    EXPECT_EQ(chatPictures(), (QHash<QString, bool>{{number(1), false}, {number(2), false}, {number(3), false}}));
    for (int person = 1; person <= 3; ++person) EXPECT_TRUE(cached(personAvatar(person, 1))) << person;

    // Fetched again: 1 is unchanged, 2 has a new revision, 3 left both lists.
    probe.markListsApplied();
    show({personChat(1, personAvatar(1, 1)), personChat(2, personAvatar(2, 2))},
         kit::CachedContacts{{personContact(1, personAvatar(1, 1))}, {}, {}});
    EXPECT_EQ(chatPictures(), (QHash<QString, bool>{{number(1), true}, {number(2), true}}));
    EXPECT_TRUE(cached(personAvatar(1, 1)));
    EXPECT_FALSE(cached(personAvatar(2, 1)));
    EXPECT_FALSE(cached(personAvatar(3, 1)));
}

TEST_F(PeerAvatarRefsTest, TheOwnPictureIsPublishedOncePerChange) {
    projection->setOwnAvatar(personAvatar(99, 1));
    projection->setOwnAvatar(personAvatar(99, 1));
    QCoreApplication::processEvents();
    ASSERT_EQ(ownSpy->count(), 1);
    EXPECT_TRUE(ownSpy->at(0).at(0).toString().startsWith(QStringLiteral("data:image/png;base64,")));

    projection->setOwnAvatar(std::nullopt);
    projection->setOwnAvatar(std::nullopt);
    QCoreApplication::processEvents();
    ASSERT_EQ(ownSpy->count(), 2);
    EXPECT_TRUE(ownSpy->at(1).at(0).toString().isEmpty());
}

}  // namespace
}  // namespace vesk::app
