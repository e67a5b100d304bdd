// AppModel: the open conversation, its commands and reading positions, attachments, the
// clipboard.
#include "app/model/app_model.h"

#include "app/model/worker_queue.h"

namespace vesk::app {

void AppModel::copyToClipboard(const QString& text) { Q_UNUSED(text); }

void AppModel::openConversation(const QString& chat, const QString& title, const QString& peer) {
    if (!atHome() || chat == conversation_.value(QStringLiteral("chatId")).toString()) {
        return;
    }
    emit conversationRowsChanging();
    ++selection_;
    draftSequence_ = 0;
    historyEdge_.reset();
    conversation_ = QVariantMap{{QStringLiteral("chatId"), chat},
                                {QStringLiteral("title"), title},
                                {QStringLiteral("peer"), peer},
                                {QStringLiteral("draft"), QString()},
                                {QStringLiteral("viewport"), QVariantMap()}};
    messages_.replaceRows({});
    emit conversationChanged();
    queueWorker("openConversation", qulonglong{selection_}, chat, title, peer, historyEdge_);
}

void AppModel::saveConversationPosition(const QString& chat, const QString& item, double offset, bool bottom) {
    Q_UNUSED(chat);
    Q_UNUSED(item);
    Q_UNUSED(offset);
    Q_UNUSED(bottom);
}

void AppModel::conversationCommand(const QString& command, const QString& item, const QString& text) {
    Q_UNUSED(command);
    Q_UNUSED(item);
    Q_UNUSED(text);
}

QString AppModel::conversationToken() const { return {}; }

void AppModel::attachmentCommand(const QString& token, const QString& command, const QString& item,
                                 const QUrl& file) {
    Q_UNUSED(token);
    Q_UNUSED(command);
    Q_UNUSED(item);
    Q_UNUSED(file);
}

QUrl AppModel::attachmentSaveSuggestion(const QString& item) const {
    Q_UNUSED(item);
    return {};
}

bool AppModel::pasteConversationImage(const QString& token) {
    Q_UNUSED(token);
    return false;
}

void AppModel::applyConversationView(const ConversationView& view) {
    if (view.selection != selection_) {
        return;
    }
    conversation_ = view.header;
    messages_.replaceRows(view.rows);
    emit conversationChanged();
}

void AppModel::applyConversationFileSaved(qulonglong selection, const QString& path, bool open,
                                          qulonglong requestGeneration) {
    Q_UNUSED(selection);
    Q_UNUSED(path);
    Q_UNUSED(open);
    Q_UNUSED(requestGeneration);
}

}  // namespace vesk::app
