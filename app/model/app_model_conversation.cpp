// AppModel: the open conversation, its commands and reading positions, attachments, the
// clipboard.
//
// Invariants:
// - Every opening raises the selection; a view, notice, scroll request or saved file of another
//   selection is dropped. The conversation token "<selection>/<request generation>" taken by a
//   file dialog, a drop or a paste must still be current when its command comes back.
// - The draft sequence is the command sequence of the last draft-changing command ("draft",
//   "edit", "discard", "reply"); a view that has not seen it keeps the model's draft.
// - At most kSavedPositionLimit reading positions are kept, the least recently saved dropped first.
// - Files reach the worker only as local paths that pass the local-file rule; a received file is
//   opened only through SystemOpener::openReceived, which refuses types that run code.
#include "app/model/app_model.h"

#include "app/model/attachment_save_name.h"
#include "app/model/local_file.h"
#include "app/model/system_opener.h"
#include "app/model/worker_queue.h"
#include "app/photos/photo_encoder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <array>
#include <optional>

namespace vesk::app {

namespace {

const QString kChatId = QStringLiteral("chatId");
const QString kDraft = QStringLiteral("draft");
const QString kViewport = QStringLiteral("viewport");

// The commands that change the composer's draft or context.
bool changesDraft(const QString& command) {
    static const std::array<QString, 4> kDraftCommands = {QStringLiteral("draft"), QStringLiteral("edit"),
                                                          QStringLiteral("discard"), QStringLiteral("reply")};
    for (const QString& name : kDraftCommands) {
        if (command == name) return true;
    }
    return false;
}

// The attachment commands and what each does with its file: sending reads an existing file,
// saving (and saving to open) writes to a place.
std::optional<LocalFileUse> attachmentFileUse(const QString& command) {
    if (command == QLatin1String("sendFile") || command == QLatin1String("sendPhoto")) return LocalFileUse::Read;
    if (command == QLatin1String("saveFile") || command == QLatin1String("openFile")) return LocalFileUse::Write;
    return std::nullopt;
}

}  // namespace

void AppModel::copyToClipboard(const QString& text) { QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard); }

void AppModel::copySecretToClipboard(const QString& text) { secretClipboard_.copy(text); }

void AppModel::openConversation(const QString& chat, const QString& title, const QString& peer) {
    if (!atHome() || chat == conversation_.value(kChatId).toString()) return;
    // Before anything changes: the interface saves the place in the conversation it leaves.
    emit conversationRowsChanging();
    const SavedPosition saved = savedPositions_.value(chat);
    ++selection_;
    draftSequence_ = 0;
    historyEdge_ = saved.edge;
    conversation_ = QVariantMap{{kChatId, chat},
                                {QStringLiteral("title"), title},
                                {QStringLiteral("peer"), peer},
                                {kDraft, QString()},
                                {kViewport, saved.viewport}};
    replaceMessages({});
    emit conversationChanged();
    queueWorker(&WorkerInterface::openConversation, selection_, chat, title, peer, saved.edge);
}

void AppModel::applyConversationView(const ConversationView& view) {
    if (view.selection != selection_) return;
    const QVariant draft = conversation_.value(kDraft);
    const QVariant viewport = conversation_.value(kViewport);
    conversation_ = view.header;
    historyEdge_ = view.edge;
    if (!conversation_.isEmpty()) {
        conversation_.insert(kViewport, viewport);
        // The view was made before the latest draft-changing command reached the projection.
        if (view.sequence < draftSequence_) conversation_.insert(kDraft, draft);
    }

    bool sameRows = view.rows.size() == messages_.count();
    for (int index = 0; sameRows && index < messages_.count(); ++index) {
        sameRows = view.rows.at(index) == messages_.row(index);
    }
    if (sameRows) {
        emit conversationChanged();
        return;
    }
    emit conversationRowsChanging();
    replaceMessages(view.rows);
    emit conversationChanged();
    emit conversationRowsChanged();
}

void AppModel::replaceMessages(QList<QVariantMap> rows) {
    QList<QVariantMap> previous = messages_.allRows();
    messages_.replaceRows(std::move(rows));
    // Posted to the worker, so the last reference goes on its thread; a call still queued when the
    // worker is deleted (only at destruction) is dropped there with its rows.
    if (!previous.isEmpty() && worker_ != nullptr) {
        QMetaObject::invokeMethod(worker_, [previous = std::move(previous)]() mutable { previous = {}; },
                                  Qt::QueuedConnection);
    }
}

void AppModel::conversationCommand(const QString& command, const QString& item, const QString& text) {
    if (conversation_.isEmpty()) return;
    const std::uint64_t sequence = ++commandSequence_;
    if (changesDraft(command)) draftSequence_ = sequence;
    // The composer shows the model's draft: it must follow the typing at once, without a signal
    // that would rewrite the field under the cursor.
    if (command == QLatin1String("draft")) conversation_.insert(kDraft, text);
    queueWorker(&WorkerInterface::conversationCommand, selection_, command, item, text, sequence);
}

QString AppModel::conversationToken() const {
    return QStringLiteral("%1/%2").arg(selection_).arg(requestGeneration_);
}

void AppModel::saveConversationPosition(const QString& chat, const QString& item, double offset, bool bottom) {
    if (chat.isEmpty() || chat != conversation_.value(kChatId).toString() ||
        !conversation_.value(QStringLiteral("ready")).toBool()) {
        return;
    }
    const QVariantMap viewport{{QStringLiteral("item"), item},
                               {QStringLiteral("offset"), offset},
                               {QStringLiteral("bottom"), bottom}};
    conversation_.insert(kViewport, viewport);
    savedPositions_.insert(chat, SavedPosition{viewport, historyEdge_});
    positionOrder_.removeAll(chat);
    positionOrder_.append(chat);
    while (positionOrder_.size() > kSavedPositionLimit) savedPositions_.remove(positionOrder_.takeFirst());
}

void AppModel::attachmentCommand(const QString& token, const QString& command, const QString& item,
                                 const QUrl& file) {
    if (token != conversationToken() || !atHome()) return;
    const std::optional<LocalFileUse> use = attachmentFileUse(command);
    if (!use) return;
    const std::optional<QString> path = localFilePath(file, *use);
    if (!path) return;
    // The last argument carries the request generation, which comes back with the saved file.
    queueWorker(&WorkerInterface::conversationCommand, selection_, command, item, *path, requestGeneration_);
}

void AppModel::applyConversationFileSaved(qulonglong selection, const QString& path, bool open,
                                          qulonglong requestGeneration) {
    if (selection != selection_ || requestGeneration != requestGeneration_ || !atHome() || !open) return;
    if (SystemOpener::openReceived(path) != OpenOutcome::Opened) {
        emit conversationNotice(QStringLiteral("fileOpenFailed"), true);
    }
}

QUrl AppModel::attachmentSaveSuggestion(const QString& item) const {
    const int index = messages_.indexOfKey(item);
    const QString fileName = index < 0 ? QString() : messages_.row(index).value(QStringLiteral("fileName")).toString();
    return attachmentSaveUrl(fileName);
}

bool AppModel::pasteConversationImage(const QString& token) {
    if (token != conversationToken() || !atHome()) return false;
    if (conversation_.value(QStringLiteral("editing")).toBool() ||
        !conversation_.value(QStringLiteral("allowed")).toBool()) {
        return false;
    }
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (data == nullptr || !data->hasImage()) return false;
    const QImage image = qvariant_cast<QImage>(data->imageData());
    // The paste is taken either way: a picture that cannot be sent is reported, not pasted as text.
    if (!PhotoEncoder::acceptableSize(image.size())) {
        emit conversationNotice(QStringLiteral("photoFailed"), true);
        return true;
    }
    queueWorker(&WorkerInterface::conversationPhoto, selection_, image.copy());
    return true;
}

}  // namespace vesk::app
