// The client's main road with two real sessions against the loopback service, as the session
// worker runs them: each person has a data folder, an authentication, a network client and an
// ApplicationSession of their own, all on the test's event loop, over real HTTPS and a real
// WebSocket. A and B register, enrol, connect and become contacts; then
// 1. a text goes from A to B, B reads it (A hears of the delivery, then of the read), and A's edit
//    and revoke each wait for their delivery round and reach B;
// 2. a photo goes from A to B, B's attachment work downloads it and B reads A's bytes, and the
//    same photo sent again is reused by the service instead of uploaded;
// 3. A's revoke of a text and a photo leaves neither on either disk: not in the runtime database,
//    its write-ahead log or the attachment files; and once A revoked a text, an edited text and a
//    photo B downloaded, no file of either profile folder holds the words, the edit's words, the
//    file name, the photo or its thumbnail, and no stored copy, processed again, brings any back;
//    an edit the service holds back when A's revoke is accepted ends with the revoke: nothing of
//    it stays pending or on A's disk;
// 4. A logs out in order (runtime data, secrets and sign-in record are gone), signs in on a new
//    data folder with the password and the recovery key, and A's history with B comes back.
#include "kit/session/network_session_fixture.h"
#include "kit/session/session_fixture.h"

#include "kit/auth/authentication.h"
#include "kit/catalog/chat_catalog.h"
#include "kit/conversation/conversation_service.h"
#include "kit/json/json_document.h"
#include "kit/runtime/platform_binding.h"
#include "kit/support/contact_pair.h"
#include "kit/support/event_loop.h"

#include "windows/runtime_secret_store.h"

#include <sqlite3.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <vector>

namespace vesk::kit::testing {
namespace {

constexpr int kMainRoadDeadlineMs = 60000;

using K = NetworkStateKind;

QString freshId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QByteArray patternedRoadBytes(qsizetype size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 253);
    return bytes;
}

// The newest page of the chat's local history of `party` (empty without a runtime).
std::vector<LocalItem> history(SessionParty& party, const QString& chatId) {
    const std::optional<LocalRuntime> local = party.session->localRuntime(false);
    if (!local) return {};
    const RuntimeResult<LocalItemPage> page = local->runtime->readHistoryPage(chatId, QString(), local->generation);
    return page.value ? page.value->items : std::vector<LocalItem>{};
}

std::optional<LocalItem> itemWhere(SessionParty& party, const QString& chatId,
                                   const std::function<bool(const LocalItem&)>& matches) {
    for (const LocalItem& item : history(party, chatId)) {
        if (matches(item)) return item;
    }
    return std::nullopt;
}

// The files under `folder` (or `folder` itself) whose bytes hold `needle`.
std::vector<std::string> filesHolding(const std::string& folder, const QByteArray& needle) {
    std::vector<std::string> holding;
    std::error_code error;
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_regular_file(folder, error)) files.emplace_back(folder);
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error)) files.push_back(it->path());
    }
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end()) {
            holding.push_back(file.string());
        }
    }
    return holding;
}

// Waits until no file under `folder` holds `needle`; a failure names the folder and the first
// file that still does.
void expectNoFileHoldsSoon(const std::string& folder, const QByteArray& needle, const char* what) {
    std::vector<std::string> holding;
    const bool gone = runUntil(
        [&] {
            holding = filesHolding(folder, needle);
            return holding.empty();
        },
        kMainRoadDeadlineMs, what);
    EXPECT_TRUE(gone) << folder << " " << needle.toStdString() << ": " << (holding.empty() ? "" : holding.front());
}

// The sealed ciphertext (Base64 text) of every copy the account inbox in the database file at
// `database` keeps, read from the stored blob: version, then sixteen length-prefixed texts of which
// the fourteenth is the ciphertext, every number 8 bytes big-endian.
std::vector<QByteArray> storedCiphertexts(const std::string& database) {
    constexpr std::size_t kCiphertextText = 13;
    std::vector<QByteArray> sealed;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(connection, 10000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "SELECT immutable FROM account_security_inbox;", -1, &statement, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(statement, 0));
                const std::size_t size = static_cast<std::size_t>(sqlite3_column_bytes(statement, 0));
                const auto number = [&](std::size_t at) {
                    std::uint64_t value = 0;
                    for (std::size_t i = 0; i < 8 && at + i < size; ++i) value = (value << 8) | blob[at + i];
                    return value;
                };
                std::size_t position = 8;
                for (std::size_t text = 0; text <= kCiphertextText && position + 8 <= size; ++text) {
                    const std::uint64_t length = number(position);
                    position += 8;
                    if (length > size - position) break;
                    if (text == kCiphertextText) {
                        sealed.push_back(QByteArray(reinterpret_cast<const char*>(blob + position),
                                                    static_cast<qsizetype>(length)));
                    }
                    position += static_cast<std::size_t>(length);
                }
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return sealed;
}

// Every stored copy of the profile's account inbox set back to admitted (state 1), as if it had
// never been processed, in the database file at `database`; answers their envelope ids.
std::vector<QString> readmitInbox(const std::string& database) {
    std::vector<QString> envelopes;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(connection, 10000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "SELECT envelope_id FROM account_security_inbox ORDER BY seq;", -1,
                               &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                envelopes.push_back(QString::fromUtf8(id));
            }
        }
        sqlite3_finalize(statement);
        EXPECT_EQ(sqlite3_exec(connection, "UPDATE account_security_inbox SET state=1,reason='';", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(connection);
    }
    sqlite3_close(connection);
    return envelopes;
}

// The live events a session emitted: type and the "messageId" of their payload.
struct SeenEvent {
    QString type;
    QString messageId;
};

class MainRoad : public NetworkSessionTest {
protected:
    template <typename T>
    std::optional<T> run(Task<T> task, const std::string& step) {
        if (!runTask(task, kMainRoadDeadlineMs, step) || !task.result()) return std::nullopt;
        return *task.result();
    }

    // A and B registered, their sessions enrolled and connected, contacts with one allowed chat
    // that both chat catalogues show. `parties` data folders are made first (the later ones for
    // the people's next computers).
    void openRoad(int parties) {
        prepareParties(parties);
        alice_ = openParty(0, QStringLiteral("Alice"));
        ASSERT_TRUE(alice_);
        bob_ = openParty(1, QStringLiteral("Bob"));
        ASSERT_TRUE(bob_);
        QObject::connect(alice_->session.get(), &ApplicationSession::applicationEvent,
                         [this](const WebSocketEvent& event) { aliceEvents_.push_back(seen(event)); });
        ASSERT_TRUE(alice_->session->startNetworkWork());
        ASSERT_TRUE(bob_->session->startNetworkWork());
        ASSERT_TRUE(reaches(*alice_, K::Connected, kMainRoadDeadlineMs));
        ASSERT_TRUE(reaches(*bob_, K::Connected, kMainRoadDeadlineMs));
        ASSERT_TRUE(alice_->session->isDeviceSessionBound());
        ASSERT_TRUE(bob_->session->isDeviceSessionBound());

        ASSERT_TRUE(makeContacts(alice_->session->contactClient(), alice_->profile.userNumber,
                                 bob_->session->contactClient(), bob_->profile.userNumber));
        for (SessionParty* party : {alice_, bob_}) {
            const std::optional<CatalogResult<ChatCatalogSnapshot>> chats =
                run(party->session->chatCatalog().refresh(), "chat list");
            ASSERT_TRUE(chats && chats->value && chats->value->chats);
            ASSERT_EQ(chats->value->chats->size(), 1u);
            const ChatSummary& chat = chats->value->chats->front();
            EXPECT_EQ(chat.decision, PeerDecision::Allowed);
            if (chatId_.isEmpty()) chatId_ = chat.chatId;
            EXPECT_EQ(chat.chatId, chatId_) << "one chat for the pair";
        }
    }

    // A revokes its message `messageId`, applied on A's side; waits until B shows it removed.
    void revokeAndAwaitB(const QString& messageId) {
        const std::optional<MutationOutcome> revoked = run(
            alice_->session->conversations().revokeMessage(chatId_, bob_->profile.userNumber, messageId, freshId()),
            "revoke");
        ASSERT_TRUE(revoked);
        ASSERT_EQ(*revoked, MutationOutcome::Applied);
        ASSERT_TRUE(runUntil(
            [&] {
                return !itemWhere(*bob_, chatId_, [&](const LocalItem& item) {
                            return item.messageId == messageId && item.messageState != ItemState::Removed;
                        }).has_value();
            },
            kMainRoadDeadlineMs, "B sees the revoke"));
    }

    // A sends `text`; answers the message id once B's history holds it.
    QString deliverText(const QString& text) {
        const SendOutcome queued = alice_->session->conversations().prepareText(chatId_, bob_->profile.userNumber,
                                                                               text, QString(), freshId());
        EXPECT_EQ(queued, SendOutcome::Queued);
        std::optional<LocalItem> received;
        const bool arrived = runUntil(
            [&] {
                received = itemWhere(*bob_, chatId_, [&](const LocalItem& item) {
                    return item.direction == ItemDirection::Incoming && item.body == text;
                });
                return received.has_value();
            },
            kMainRoadDeadlineMs, "B holds A's text");
        return arrived ? received->messageId : QString();
    }

    // A sends the photo; B's history gets it and asking for the file (as the conversation view
    // does) downloads it. Answers B's item once the file is ready.
    std::optional<LocalItem> deliverPhoto(const QByteArray& photo, const QByteArray& thumbnail) {
        EXPECT_EQ(alice_->session->conversations().sendPhoto(chatId_, bob_->profile.userNumber, photo, thumbnail,
                                                             QString(), freshId()),
                  AttachmentSendOutcome::Queued);
        std::optional<LocalItem> incoming;
        const bool held = runUntil(
            [&] {
                incoming = itemWhere(*bob_, chatId_, [](const LocalItem& item) {
                    return item.direction == ItemDirection::Incoming && item.attachment.has_value();
                });
                return incoming.has_value();
            },
            kMainRoadDeadlineMs, "B holds the photo message");
        if (!held) return std::nullopt;
        if (incoming->attachment->canRequestFile()) {
            const RuntimeResult<bool> requested = bob_->session->conversations().requestFile(*incoming);
            EXPECT_TRUE(requested.value);
        }
        bob_->session->scheduleAttachmentWork(true);
        bob_->session->requestDelivery();
        const bool ready = runUntil(
            [&] {
                incoming = itemWhere(*bob_, chatId_, [](const LocalItem& item) {
                    return item.direction == ItemDirection::Incoming && item.attachment && item.attachment->fileReady();
                });
                return incoming.has_value();
            },
            kMainRoadDeadlineMs, "B's photo downloaded and assembled");
        return ready ? incoming : std::nullopt;
    }

    static SeenEvent seen(const WebSocketEvent& event) {
        const QJsonObject frame = parseJsonObject(event.payload).value_or(QJsonObject{});
        return {event.type, frame.value(QLatin1String("payload")).toObject().value(QLatin1String("messageId")).toString()};
    }
    // Where A saw the event of `type` about `messageId` first; -1 when not (yet).
    int aliceSaw(const QString& type, const QString& messageId) const {
        for (std::size_t i = 0; i < aliceEvents_.size(); ++i) {
            if (aliceEvents_[i].type == type && aliceEvents_[i].messageId == messageId) return static_cast<int>(i);
        }
        return -1;
    }

    // The requests the service received after `after` ({"route","status"} each) and its last seq.
    QJsonArray received(int after, int* last = nullptr) {
        const std::optional<HttpAnswer> answer = control("GET", QStringLiteral("received?after=%1").arg(after));
        const QJsonObject body = answer ? parseJsonObject(answer->body).value_or(QJsonObject{}) : QJsonObject{};
        if (last) *last = body.value(QLatin1String("last")).toInt();
        return body.value(QLatin1String("items")).toArray();
    }

    SessionParty* alice_ = nullptr;
    SessionParty* bob_ = nullptr;
    QString chatId_;
    std::vector<SeenEvent> aliceEvents_;
};

TEST_F(MainRoad, ATextIsDeliveredReadEditedAndRevoked) {
    openRoad(2);
    ASSERT_FALSE(HasFatalFailure());
    const QString messageId = deliverText(QStringLiteral("hello from the main road"));
    ASSERT_FALSE(messageId.isEmpty());
    const std::optional<LocalItem> sent = itemWhere(*alice_, chatId_, [&](const LocalItem& item) {
        return item.direction == ItemDirection::Outgoing && item.messageId == messageId;
    });
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->messageState, ItemState::Settled);

    // B reads it: the read point is reported, and A hears of the delivery, then of the read.
    const RuntimeResult<bool> read = bob_->session->conversations().recordMessageRead(chatId_, messageId);
    ASSERT_TRUE(read.value && *read.value);
    ASSERT_TRUE(runUntil([&] { return aliceSaw(QStringLiteral("message.read"), messageId) >= 0; }, kMainRoadDeadlineMs,
                         "A hears of the read"));
    const int delivered = aliceSaw(QStringLiteral("message.delivered"), messageId);
    ASSERT_GE(delivered, 0);
    EXPECT_LT(delivered, aliceSaw(QStringLiteral("message.read"), messageId));
    const LocalRuntime bobLocal = *bob_->session->localRuntime(true);
    ASSERT_TRUE(runUntil(
        [&] {
            const auto pending = bobLocal.runtime->pendingConversationReads(bobLocal.generation);
            return pending.value && !*pending.value;
        },
        kMainRoadDeadlineMs, "B's read point reported"));

    // The edit and the revoke each wait for their delivery round: Applied is the wait's Delivered.
    const std::optional<MutationOutcome> edited =
        run(alice_->session->conversations().editText(chatId_, bob_->profile.userNumber, messageId, 1,
                                                      QStringLiteral("hello, edited"), freshId()),
            "edit");
    ASSERT_TRUE(edited);
    EXPECT_EQ(*edited, MutationOutcome::Applied);
    ASSERT_TRUE(runUntil(
        [&] {
            return itemWhere(*bob_, chatId_, [&](const LocalItem& item) {
                       return item.messageId == messageId && item.body == QLatin1String("hello, edited") &&
                              item.revision == 2;
                   }).has_value();
        },
        kMainRoadDeadlineMs, "B sees the edit"));

    const std::optional<MutationOutcome> revoked =
        run(alice_->session->conversations().revokeMessage(chatId_, bob_->profile.userNumber, messageId, freshId()),
            "revoke");
    ASSERT_TRUE(revoked);
    EXPECT_EQ(*revoked, MutationOutcome::Applied);
    // A revoked message leaves B's history (or stays only as removed).
    ASSERT_TRUE(runUntil(
        [&] {
            const LocalRuntime local = *bob_->session->localRuntime(false);
            const RuntimeResult<LocalItemPage> page =
                local.runtime->readHistoryPage(chatId_, QString(), local.generation);
            return page.value && std::none_of(page.value->items.begin(), page.value->items.end(), [&](const LocalItem& item) {
                       return item.messageId == messageId && item.messageState != ItemState::Removed;
                   });
        },
        kMainRoadDeadlineMs, "B sees the revoke"));
}

TEST_F(MainRoad, APhotoIsDownloadedByBAndItsResendIsReused) {
    openRoad(2);
    ASSERT_FALSE(HasFatalFailure());
    const QByteArray photo = patternedRoadBytes(150000, 'p');
    const QByteArray thumbnail = patternedRoadBytes(600, 't');
    const std::optional<LocalItem> incoming = deliverPhoto(photo, thumbnail);
    ASSERT_TRUE(incoming);
    const AttachmentFileRead file = bob_->session->conversations().readFile(*incoming);
    ASSERT_EQ(file.status, AttachmentFileStatus::Ready);
    EXPECT_EQ(file.bytes, photo);

    // The same photo again: the service has every chunk of it and answers reuse, so nothing is
    // uploaded a second time.
    int before = 0;
    received(std::numeric_limits<int>::max(), &before);  // nothing listed: only the last seq
    ASSERT_EQ(alice_->session->conversations().sendPhoto(chatId_, bob_->profile.userNumber, photo, thumbnail,
                                                         QString(), freshId()),
              AttachmentSendOutcome::Queued);
    ASSERT_TRUE(runUntil(
        [&] {
            int photos = 0;
            for (const LocalItem& item : history(*bob_, chatId_)) photos += item.attachment ? 1 : 0;
            return photos == 2;
        },
        kMainRoadDeadlineMs, "B holds the second photo message"));
    int reuses = 0;
    int uploads = 0;
    for (const QJsonValue& value : received(before)) {
        const QJsonObject item = value.toObject();
        const QString route = item.value(QLatin1String("route")).toString();
        if (route == QLatin1String("POST /v1/attachments/reuse/init") && item.value(QLatin1String("status")).toInt() == 200) {
            ++reuses;
        }
        if (route.startsWith(QLatin1String("PUT /v1/attachments/"))) ++uploads;
    }
    EXPECT_GE(reuses, 1);
    EXPECT_EQ(uploads, 0) << "the resend was reused, not uploaded";
}

TEST_F(MainRoad, ARevokedTextAndPhotoLeaveNeitherDisk) {
    openRoad(2);
    ASSERT_FALSE(HasFatalFailure());
    const QString text = QStringLiteral("main road words that a revoke must wipe");
    const QString textId = deliverText(text);
    ASSERT_FALSE(textId.isEmpty());
    const QByteArray photo = patternedRoadBytes(150000, 'r');
    const std::optional<LocalItem> incoming = deliverPhoto(photo, patternedRoadBytes(600, 'u'));
    ASSERT_TRUE(incoming);
    const QString photoId = incoming->messageId;

    for (const QString& messageId : {textId, photoId}) {
        revokeAndAwaitB(messageId);
        ASSERT_FALSE(HasFatalFailure());
    }

    // The attachment work each side's revoke woke removes what the revoke queued; then nothing in
    // the profile folder (the database, its log, the attachment files) holds either.
    const QByteArray photoSlice = photo.mid(1000, 64);
    for (SessionParty* party : {alice_, bob_}) {
        const std::string profileFolder = party->folder->layout().profilePath(party->profile.userId.toStdString());
        expectNoFileHoldsSoon(profileFolder, photoSlice, "the photo's files removed");
        EXPECT_TRUE(std::filesystem::exists(profileFolder + "/runtime.sqlite3-wal"));
        for (const std::string& file : filesHolding(profileFolder, text.toUtf8())) ADD_FAILURE() << file;
    }
}

TEST_F(MainRoad, ARevokedPhotoLeavesNoCachedCopy) {
    openRoad(2);
    ASSERT_FALSE(HasFatalFailure());
    const QByteArray photo = patternedRoadBytes(150000, 'c');
    const std::optional<LocalItem> incoming = deliverPhoto(photo, patternedRoadBytes(600, 'k'));
    ASSERT_TRUE(incoming);
    const std::string aliceFolder = alice_->folder->layout().profilePath(alice_->profile.userId.toStdString());
    const std::optional<MutationOutcome> revoked = run(
        alice_->session->conversations().revokeMessage(chatId_, bob_->profile.userNumber, incoming->messageId, freshId()),
        "revoke");
    ASSERT_TRUE(revoked);
    EXPECT_EQ(*revoked, MutationOutcome::Applied);
    expectNoFileHoldsSoon(aliceFolder, photo.mid(1000, 64), "A's cached photo removed");
}

// A revoked photo and file keep neither their file name nor the photo's thumbnail on either disk
// (the transfer, route, descriptor, reuse and outbox records are rewritten without them), and
// both histories still read.
TEST_F(MainRoad, ARevokedPhotoAndFileLeaveNoNameOrThumbnail) {
    openRoad(2);
    ASSERT_FALSE(HasFatalFailure());
    const QByteArray thumbnail = patternedRoadBytes(600, 'n');
    const std::optional<LocalItem> photo = deliverPhoto(patternedRoadBytes(150000, 'm'), thumbnail);
    ASSERT_TRUE(photo);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fileName = QStringLiteral("quarterly-plan-5x7k.txt");
    {
        QFile file(folder.filePath(fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_GT(file.write(patternedRoadBytes(4000, 'f')), 0);
    }
    ASSERT_EQ(alice_->session->conversations().sendFile(chatId_, bob_->profile.userNumber, folder.filePath(fileName),
                                                        QString(), freshId()),
              AttachmentSendOutcome::Queued);
    std::optional<LocalItem> file;
    ASSERT_TRUE(runUntil(
        [&] {
            file = itemWhere(*bob_, chatId_, [&](const LocalItem& item) {
                return item.attachment && item.attachment->metadata.fileName == fileName;
            });
            return file.has_value();
        },
        kMainRoadDeadlineMs, "B holds the file message"));

    for (const QString& messageId : {photo->messageId, file->messageId}) {
        revokeAndAwaitB(messageId);
        ASSERT_FALSE(HasFatalFailure());
    }

    const QByteArray thumbnailText = thumbnail.toBase64().mid(100, 64);
    for (SessionParty* party : {alice_, bob_}) {
        const std::string profileFolder = party->folder->layout().profilePath(party->profile.userId.toStdString());
        for (const QByteArray& needle : {thumbnailText, fileName.toUtf8()}) {
            expectNoFileHoldsSoon(profileFolder, needle, "the name and the thumbnail erased");
        }
        const LocalRuntime local = *party->session->localRuntime(false);
        const RuntimeResult<LocalItemPage> page = local.runtime->readHistoryPage(chatId_, QString(), local.generation);
        EXPECT_TRUE(page.value) << "the rewritten records still read";
    }
}

// B's view may still hold a revoked photo: asking for its download and reading its file are
// refused, so neither the photo B had downloaded nor the one B had not comes back to B's disk.
TEST_F(MainRoad, BGetsNoFileOfARevokedPhotoItsViewStillHolds) {
    openRoad(2);
    ASSERT_FALSE(HasFatalFailure());
    const QByteArray downloadedPhoto = patternedRoadBytes(150000, 'd');
    const std::optional<LocalItem> downloaded = deliverPhoto(downloadedPhoto, patternedRoadBytes(600, 'e'));
    ASSERT_TRUE(downloaded);
    const QByteArray heldPhoto = patternedRoadBytes(150000, 'h');
    ASSERT_EQ(alice_->session->conversations().sendPhoto(chatId_, bob_->profile.userNumber, heldPhoto,
                                                         patternedRoadBytes(600, 'i'), QString(), freshId()),
              AttachmentSendOutcome::Queued);
    std::optional<LocalItem> held;
    ASSERT_TRUE(runUntil(
        [&] {
            held = itemWhere(*bob_, chatId_, [&](const LocalItem& item) {
                return item.attachment && item.messageId != downloaded->messageId;
            });
            return held.has_value();
        },
        kMainRoadDeadlineMs, "B holds the second photo message"));
    ASSERT_TRUE(held->attachment->canRequestFile()) << "not yet downloaded";

    for (const QString& messageId : {downloaded->messageId, held->messageId}) {
        revokeAndAwaitB(messageId);
        ASSERT_FALSE(HasFatalFailure());
    }

    ConversationService& bobConversations = bob_->session->conversations();
    const RuntimeResult<bool> requested = bobConversations.requestFile(*held);
    ASSERT_TRUE(requested.value);
    EXPECT_FALSE(*requested.value) << "the revoked photo's download stays held";
    for (const LocalItem& item : {*downloaded, *held}) {
        EXPECT_EQ(bobConversations.readFile(item).status, AttachmentFileStatus::NotAvailable) << item.messageId.toStdString();
    }
    bob_->session->scheduleAttachmentWork(true);
    const std::string bobFolder = bob_->folder->layout().profilePath(bob_->profile.userId.toStdString());
    for (const QByteArray& photo : {downloadedPhoto, heldPhoto}) {
        expectNoFileHoldsSoon(bobFolder, photo.mid(1000, 64), "B keeps no file of a revoked photo");
    }
}

// Everything a revoke has to take away from both disks at once: a text, a text A edited (its first
// and its edited words), and a photo B downloaded (its bytes, its thumbnail as bytes and as the
// Base64 the metadata carries, and its file name). After the three revokes settled, no file of
// either profile folder (databases, write-ahead logs, caches, attachment folders) holds any of
// them nor the sealed copies of them the inboxes kept (the disk holds the keys that open those),
// and every copy the account inbox keeps, set back to admitted and processed again through the
// runtime's C entry, brings none of them back: not into the history and not onto the disk.
TEST_F(MainRoad, ARevokedTextEditAndPhotoLeaveNothingOnDiskNorInAStoredCopy) {
    openRoad(2);
    ASSERT_FALSE(HasFatalFailure());
    const QString plain = QStringLiteral("main road plain words that a revoke must wipe");
    const QString draft = QStringLiteral("main road first words of an edited text");
    const QString edited = QStringLiteral("main road edited words that a revoke must wipe");
    const QString plainId = deliverText(plain);
    ASSERT_FALSE(plainId.isEmpty());
    const QString editedId = deliverText(draft);
    ASSERT_FALSE(editedId.isEmpty());
    const std::optional<MutationOutcome> edit = run(
        alice_->session->conversations().editText(chatId_, bob_->profile.userNumber, editedId, 1, edited, freshId()),
        "edit");
    ASSERT_TRUE(edit);
    ASSERT_EQ(*edit, MutationOutcome::Applied);
    ASSERT_TRUE(runUntil(
        [&] {
            return itemWhere(*bob_, chatId_, [&](const LocalItem& item) { return item.body == edited; }).has_value();
        },
        kMainRoadDeadlineMs, "B sees the edit"));
    const QByteArray photo = patternedRoadBytes(150000, 'e');
    const QByteArray thumbnail = patternedRoadBytes(600, 't');
    const std::optional<LocalItem> incoming = deliverPhoto(photo, thumbnail);
    ASSERT_TRUE(incoming);
    ASSERT_EQ(incoming->attachment->metadata.fileName, QStringLiteral("photo.jpg"));
    const QString photoId = incoming->messageId;

    // The sealed copies of the three messages and of the edit, as both inboxes keep them now: the
    // disk holds the keys that open them, so after the revokes no file may hold one.
    std::vector<QByteArray> sealedCopies;
    for (SessionParty* party : {alice_, bob_}) {
        const std::string folder = party->folder->layout().profilePath(party->profile.userId.toStdString());
        for (const QByteArray& sealed : storedCiphertexts(folder + "/runtime.sqlite3")) {
            if (sealed.size() >= 96) sealedCopies.push_back(sealed.mid(sealed.size() / 2 - 24, 48));
        }
    }
    EXPECT_GE(sealedCopies.size(), 8u) << "a sender's and a recipient's copy of three messages and an edit";

    const std::vector<QString> revoked{plainId, editedId, photoId};
    for (const QString& messageId : revoked) {
        revokeAndAwaitB(messageId);
        ASSERT_FALSE(HasFatalFailure());
    }

    std::vector<std::pair<const char*, QByteArray>> needles{
        {"the words", plain.toUtf8()},
        {"the edited text's first words", draft.toUtf8()},
        {"the edit's words", edited.toUtf8()},
        {"the file name", QByteArrayLiteral("photo.jpg")},
        {"the photo", photo.mid(1000, 64)},
        {"the thumbnail", thumbnail.mid(100, 64)},
        {"the thumbnail's Base64", thumbnail.toBase64().mid(100, 64)},
    };
    for (const QByteArray& sealed : sealedCopies) needles.emplace_back("a sealed copy of the words", sealed);
    // Each file of the profile folder that holds a needle, as "what: file".
    const auto holdings = [&](SessionParty& party) {
        const std::string folder = party.folder->layout().profilePath(party.profile.userId.toStdString());
        std::vector<std::string> found;
        for (const auto& [what, needle] : needles) {
            for (const std::string& file : filesHolding(folder, needle)) {
                found.push_back(std::string(what) + ": " + file);
            }
        }
        return found;
    };
    const std::map<SessionParty*, const char*> names{{alice_, "A (the sender)"}, {bob_, "B (the recipient)"}};

    // The attachment work each revoke woke removes the files it queued; the rest holds at once.
    for (SessionParty* party : {alice_, bob_}) {
        std::vector<std::string> found;
        runUntil(
            [&] {
                found = holdings(*party);
                return found.empty();
            },
            kMainRoadDeadlineMs, "nothing left on the disk");
        for (const std::string& holding : found) ADD_FAILURE() << names.at(party) << " keeps " << holding;
    }

    // Every stored copy processed again, through vesk_runtime_handle_account_process_v2.
    for (SessionParty* party : {alice_, bob_}) {
        const std::string folder = party->folder->layout().profilePath(party->profile.userId.toStdString());
        const std::vector<QString> envelopes = readmitInbox(folder + "/runtime.sqlite3");
        EXPECT_FALSE(envelopes.empty());
        const std::optional<LocalRuntime> local = party->session->localRuntime(false);
        ASSERT_TRUE(local);
        for (const QString& envelope : envelopes) {
            const RuntimeResult<AccountInboxAnswer> processed = local->runtime->runAccountInbox(
                numberOf(AccountInboxOperation::Process), envelope, QString(), 0, 0, local->generation);
            EXPECT_TRUE(processed.value) << envelope.toStdString();
        }
        for (const LocalItem& item : history(*party, chatId_)) {
            if (std::find(revoked.begin(), revoked.end(), item.messageId) == revoked.end()) continue;
            EXPECT_EQ(item.messageState, ItemState::Removed)
                << names.at(party) << " shows a revoked message again: " << item.body.toStdString();
        }
        for (const std::string& holding : holdings(*party)) {
            ADD_FAILURE() << names.at(party) << " after processing its copies again keeps " << holding;
        }
    }
}

// An edit the service holds back (refused for a later re-send: A keeps it prepared, its sync
// retry timer armed) when A revokes its message: the revoke's acceptance ends the edit with it.
// Its words are then in no file of A's profile folder (the database, its write-ahead log), A has
// nothing left to send and no retry timer armed, and a later sync sends the edit no more; B never
// held its words.
TEST_F(MainRoad, AnEditHeldBackWhenTheRevokeIsAcceptedLeavesNothingPendingNorOnDisk) {
    openRoad(2);
    ASSERT_FALSE(HasFatalFailure());
    const QString messageId = deliverText(QStringLiteral("main road words whose edit is held back"));
    ASSERT_FALSE(messageId.isEmpty());
    const QString heldPath = QStringLiteral("accounts/%1/held-edits").arg(alice_->profile.userId);
    // Holds A's edits (or, once held, reads the count); answers how many were held back so far.
    const auto holdEdits = [&](bool held) {
        const std::optional<HttpAnswer> answer = control("POST", heldPath, QJsonObject{{"held", held}});
        EXPECT_TRUE(answer && answer->status == 200);
        const QJsonObject body = answer ? parseJsonObject(answer->body).value_or(QJsonObject{}) : QJsonObject{};
        return body.value(QLatin1String("heldBack")).toInt(-1);
    };
    ASSERT_EQ(holdEdits(true), 0);

    const QString words = QStringLiteral("main road edit words held back until a revoke");
    const std::optional<MutationOutcome> edit = run(
        alice_->session->conversations().editText(chatId_, bob_->profile.userNumber, messageId, 1, words, freshId()),
        "edit");
    ASSERT_TRUE(edit);
    EXPECT_EQ(*edit, MutationOutcome::Pending);
    ASSERT_GE(holdEdits(true), 1) << "the edit was sent and held back";
    ApplicationSession& sender = *alice_->session;
    const SessionProbe probe(sender);
    const LocalRuntime local = *sender.localRuntime(true);
    const std::string folder = alice_->folder->layout().profilePath(alice_->profile.userId.toStdString());
    ASSERT_TRUE(local.runtime->pendingAccountOutbound(local.generation)) << "the edit waits";
    ASSERT_TRUE(probe.syncRetryArmed()) << "the waiting edit keeps the retry timer armed";
    ASSERT_FALSE(filesHolding(folder, words.toUtf8()).empty()) << "the waiting edit keeps its words";

    revokeAndAwaitB(messageId);
    ASSERT_FALSE(HasFatalFailure());
    const int heldBack = holdEdits(true);
    EXPECT_FALSE(local.runtime->pendingAccountOutbound(local.generation)) << "nothing is left to send";
    EXPECT_FALSE(probe.syncRetryArmed());
    for (const std::string& file : filesHolding(folder, words.toUtf8())) {
        ADD_FAILURE() << "A keeps the edit in " << file;
    }
    EXPECT_TRUE(std::filesystem::exists(folder + "/runtime.sqlite3-wal"));

    // A sync asked for after the revoke sends the edit no more.
    const std::uint64_t ticket = sender.syncCounter();
    sender.requestDelivery();
    ASSERT_TRUE(runUntil([&] { return sender.lastCompletedSync() > ticket; }, kMainRoadDeadlineMs, "A syncs again"));
    EXPECT_EQ(holdEdits(false), heldBack) << "the edit was not sent again";
    EXPECT_FALSE(probe.syncRetryArmed());
    EXPECT_FALSE(local.runtime->pendingAccountOutbound(local.generation));
    const std::string bobFolder = bob_->folder->layout().profilePath(bob_->profile.userId.toStdString());
    EXPECT_EQ(filesHolding(bobFolder, words.toUtf8()), std::vector<std::string>{});
}

TEST_F(MainRoad, ALogsOutInOrderAndComesBackWithTheRecoveryKey) {
    openRoad(3);
    ASSERT_FALSE(HasFatalFailure());
    // The recovery key is the registration key the new account's runtime reveals.
    const RuntimeResult<RegistrationKeyAnswer> revealed = alice_->session->registrationKey();
    ASSERT_TRUE(revealed.value);
    ASSERT_EQ(revealed.value->outcome, RegistrationKeyOutcome::Key);
    const QString recoveryKey = revealed.value->key;
    const QString text = QStringLiteral("before leaving");
    ASSERT_FALSE(deliverText(text).isEmpty());

    // The ordered logout: the network work stops, the journal destroys the local data in order.
    const QString userId = alice_->profile.userId;
    const std::string profileFolder = alice_->folder->layout().profilePath(userId.toStdString());
    std::unique_ptr<PlatformBinding> binding = makePlatformBinding(
        alice_->environment.logoutLayout, QByteArray::fromStdString(alice_->environment.secretsRoot), userId.toUtf8());
    ASSERT_TRUE(binding);
    const std::string secretsFolder = binding->secrets().folder();
    binding.reset();
    ASSERT_TRUE(existsOnDisk(profileFolder));
    ASSERT_TRUE(existsOnDisk(secretsFolder));
    const std::optional<ApplicationSession::LogoutOutcome> outcome = run(alice_->session->logOut(), "logout");
    ASSERT_TRUE(outcome);
    ASSERT_EQ(*outcome, LogoutOutcome::Completed);
    EXPECT_EQ(alice_->session->sessionState().kind, K::Closed);
    EXPECT_FALSE(alice_->session->localRuntime(false));
    EXPECT_FALSE(existsOnDisk(profileFolder)) << "runtime data";
    EXPECT_FALSE(existsOnDisk(secretsFolder)) << "secrets";
    EXPECT_FALSE(alice_->folder->stored()) << "sign-in record";
    EXPECT_FALSE(alice_->authentication->currentProfile());
    alice_->session.reset();

    // A's next computer: sign in with the password, enter with the recovery key, open and connect.
    SessionParty& again = *parties_.at(2);
    again.endpoints = endpoints();
    NetworkClientCreation created = createNetworkClient(KitTimings{});
    ASSERT_TRUE(created.client);
    again.client = std::move(created.client);
    again.environment = again.folder->environment(&again.endpoints, again.client.get());
    again.authentication = std::make_unique<Authentication>(again.environment);
    ASSERT_TRUE(again.authentication->loadSignInRecord());
    const std::optional<SignInResult> signedIn =
        run(again.authentication->signIn(alice_->profile.email, QStringLiteral("live password 1")), "sign-in");
    ASSERT_TRUE(signedIn && signedIn->success);
    const std::optional<RecoveryResult> recovered =
        run(again.authentication->enterRecoveryKey(recoveryKey, QStringLiteral("Halvo Windows")), "recovery");
    ASSERT_TRUE(recovered);
    ASSERT_EQ(recovered->outcome, RecoveryOutcome::Entered) << numberOf(recovered->failure);
    again.session = std::make_unique<ApplicationSession>(again.environment, *again.authentication, userId,
                                                         QStringLiteral("Halvo Windows"), SessionOptions{});
    ApplicationSession::NetworkSeams seams;
    seams.reachability = &again.reachability;
    seams.random = &again.random;
    again.session->setNetworkSeams(seams);
    ASSERT_EQ(again.session->openLocalRuntime(250), OpenFailure::None) << again.session->sessionState().failure.toStdString();
    ASSERT_TRUE(again.session->startNetworkWork());
    ASSERT_TRUE(runUntil([&] { return again.session->sessionState().kind == K::Connected; }, kMainRoadDeadlineMs,
                         "A's new computer connects"));
    ASSERT_TRUE(runUntil(
        [&] {
            return itemWhere(again, chatId_, [&](const LocalItem& item) { return item.body == text; }).has_value();
        },
        kMainRoadDeadlineMs, "A's history with B comes back"));
}

}  // namespace
}  // namespace vesk::kit::testing
