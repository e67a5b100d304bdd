// ConversationService: what the open conversation does to the local runtime. It sends new text
// messages, edits and revokes sent ones (each an account outbound record created through the
// facade) and hides messages (a local hide the runtime queues as a hide mutation).
//
// Contract:
// - Every operation obtains the local runtime afresh from the environment at its start.
// - A record is created only for a chat whose stored send decision is 1 (allowed) and an intent
//   that OutboundIntent::isValid accepts, and an edit only of a message this profile sent in that
//   chat (the history's lookup); nothing is written otherwise.
// - After a create the epoch is read, then one delivery round is requested; prepareText returns at
//   once. Edits, revokes and hides then wait through awaitDelivery for the round to settle them:
//   an edit or revoke by its outbox row id, a hide by its mutation id.
// - A coroutine destroyed during the wait simply stops; the record stays queued in the runtime.
// - An edit or revoke whose wait ended Unsettled (answered Pending) is remembered with its chat
//   until its own row settles it (outboundDeliveryOf): takeRefusedDeferred, which the session
//   calls once each sync has completed, forgets the settled ones and answers the chats of those
//   given up since, each once. A record whose wait answered Refused is never remembered; an edit
//   the person withdrew by revoking its message (the revoke accepted first, or the service
//   answering that the message is revoked while this device knows the revoke) is settled, not
//   refused.
// - The refresh reads (sendDecision, loadConversation, hasUnread, readPeerTrust) and the marks
//   (recordMessageRead, dismissKeyNotice) are synchronous. Without a local runtime each answers
//   StaleGeneration (sendDecision: nothing) and calls nothing. A failed page read fails the whole
//   loadConversation; no partial window is answered.
//
// - Attachments (conversation_attachments.cpp): sendFile and sendPhoto check the chat's send
//   decision, then the file or the photo bytes, before anything is written; they admit the
//   attachment with its application metadata to the runtime's outbound queue and wake the
//   attachment work once on Queued. The file commands (conversation_files.cpp: readFile,
//   requestFile, saveFile, mediaCacheCommand, clearMediaCache) read or act on stored attachment
//   files; readFile reads photos only, of at most 4 MiB. An item whose message the runtime no
//   longer shows (revoked or hidden since the view read it) has no file to read, save or fetch.
//   A command that may have asked the runtime for a download wakes the attachment work.
//
// Threads: the session thread only; no lock. The only state kept between calls is the remembered
// deferred records. Several mutation coroutines may be in flight at once, each waiting on its own id.
#pragma once

#include "kit/auth/send_decision_name.h"
#include "kit/conversation/conversation_environment.h"
#include "kit/conversation/conversation_outcomes.h"
#include "kit/conversation/conversation_window.h"
#include "kit/coroutine/task.h"
#include "kit/runtime/account_outbound.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace vesk::kit {

class ConversationService {
public:
    explicit ConversationService(ConversationEnvironment environment);

    // A new text message (trimmed by the caller) with its fresh client message id; replyTo is empty
    // or the answered message's id.
    SendOutcome prepareText(const QString& chatId, const QString& recipientNumber, const QString& text,
                            const QString& replyToMessageId, const QString& clientMessageId);
    // Completes the sender fields, checks the send decision and the intent, creates the record and
    // asks for a delivery round.
    DispatchResult dispatchOutbound(OutboundIntent intent);

    Task<MutationOutcome> editText(QString chatId, QString recipientNumber, QString targetMessageId,
                                   std::int32_t expectedRevision, QString text, QString mutationId);
    // Once applied, the revoked message's files are removed: the media cache files no entry names
    // at once, the queued transfer files by the woken attachment work.
    Task<MutationOutcome> revokeMessage(QString chatId, QString recipientNumber, QString targetMessageId,
                                        QString mutationId);
    Task<MutationOutcome> hideMessage(QString chatId, QString targetMessageId, QString mutationId);
    // Dispatches an edit or revoke and waits for its delivery round; remembers it when the wait
    // answers Pending.
    Task<MutationOutcome> submitMutation(OutboundIntent intent);
    // Reads the row of every remembered deferred record: forgets the settled ones and answers the
    // chat id of each one given up since (once each, in outbox id order). Keeps every record, and
    // answers nothing, without a runtime; keeps a record whose read fails.
    QStringList takeRefusedDeferred();

    // ---- Refresh, read marks and the key notice (the conversation view's calls, in the order the
    // refresh makes them: sendDecision, loadConversation, hasUnread, readPeerTrust). ----

    // The merged window: without an anchor at least two pages (when they exist), with one every
    // page down to the one whose oldest item is at or before the anchor (an order key, compared
    // bytewise); then extraPages more. Stops early at the oldest page.
    RuntimeResult<ConversationWindow> loadConversation(const QString& chatId,
                                                       const std::optional<TimelineOrderKey>& anchor,
                                                       std::int32_t extraPages);
    // The chat's stored send decision; nothing unless the read succeeded and found one.
    std::optional<SendDecisionCode> sendDecision(const QString& chatId);
    RuntimeResult<std::optional<std::int64_t>> hasUnread(const QString& chatId);
    RuntimeResult<std::optional<PeerKeyNotice>> readPeerTrust(const QString& peerNumber);
    RuntimeResult<bool> dismissKeyNotice(const QString& peerNumber, const PeerKeyNotice& notice);
    // Moves the chat's read point to the message; a move (true) asks the session to report reads.
    RuntimeResult<bool> recordMessageRead(const QString& chatId, const QString& messageId);

    // ---- Sending files and photos (conversation_attachments.cpp). Synchronous; nothing touches
    // the network. ----

    // A picked file at an absolute `path` (a regular file of 1..104,857,600 bytes, no symbolic
    // link on the way, a base name of at most 512 UTF-8 bytes); clientMessageId is a fresh
    // lower-case UUID, also the transfer id.
    AttachmentSendOutcome sendFile(const QString& chatId, const QString& recipientNumber, const QString& path,
                                   const QString& replyToMessageId, const QString& clientMessageId);
    // A photo the caller encoded: a JPEG of 1..245,760 bytes and a JPEG thumbnail of 1..8000 bytes.
    // The photo is published to the media cache under photoSourceKey(jpeg) first.
    AttachmentSendOutcome sendPhoto(const QString& chatId, const QString& recipientNumber, const QByteArray& jpeg,
                                    const QByteArray& thumbnail, const QString& replyToMessageId,
                                    const QString& clientMessageId);

    // ---- File commands (conversation_files.cpp). ----

    // The bytes of a photo item's stored copy (at most 4 MiB).
    AttachmentFileRead readFile(const LocalItem& item);
    // Asks the runtime to download the item's file; success with false when it cannot be requested.
    RuntimeResult<bool> requestFile(const LocalItem& item);
    // Writes the item's ready file to `destination` atomically; success with false, writing
    // nothing, when the item has no ready file or the destination is refused.
    RuntimeResult<bool> saveFile(const LocalItem& item, const QString& destination);
    // The bytes the media cache and downloaded attachments take.
    RuntimeResult<std::int64_t> mediaCacheCommand();
    // Clears the media cache (answers the bytes in use before) and wakes the attachment work.
    RuntimeResult<std::int64_t> clearMediaCache();

private:
    // The local runtime with its facade, or nothing.
    std::optional<LocalRuntime> localRuntime() const;
    // Fills the route of an outgoing attachment, admits it and maps the answer; wakes the
    // attachment work on Queued.
    AttachmentSendOutcome admitAttachment(const LocalRuntime& local, const QString& chatId,
                                          const QString& recipientNumber, const QString& replyToMessageId,
                                          const QString& clientMessageId, const QByteArray& metadata,
                                          const QString& sourcePath, std::uint64_t sourceSize,
                                          const QString& sourceIdentity,
                                          const std::optional<AttachmentReuseRequest>& material);

    ConversationEnvironment environment_;
    // Edits and revokes answered Pending: outbox id -> chat id.
    QMap<QString, QString> deferred_;
};

}  // namespace vesk::kit
