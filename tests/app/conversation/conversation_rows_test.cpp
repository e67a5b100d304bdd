// The open conversation's item rules and row maps: the row kind of every attachment kind, the menu
// actions under each send decision (a deleted peer leaves only hiding one's own failed messages),
// the file flags of transfer states, replies whose target is missing or removed, and photo fields.
#include "app/conversation/conversation_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesk::app {
namespace {

using kit::AttachmentKind;
using kit::ItemDirection;
using kit::ItemState;
using kit::LocalAttachmentState;
using kit::SendDecisionCode;

// Checks the item rules and the row map against items built by hand, with no session, service or
// database behind them. text() makes a plain message and file() turns one into an attachment item;
// a test then changes the fields it is about and passes the item to conversationRow or the itemCan
// functions. Most tests walk a table of named cases and read the resulting row by role name.
// conversationRow takes the item, the item it replies to, its photo state and the send decision,
// and a null pointer for either of the middle two means there is none.
kit::LocalItem text(ItemDirection direction, ItemState state, const QString& messageId = QStringLiteral("m-1")) {
    kit::LocalItem item;
    // Derived from the message id, so "m-1" gives "i-m-1". The case without a message id still
    // gets the item id "i-", so it lacks only the message id.
    item.itemId = QStringLiteral("i-") + messageId;
    // Every item shares this one-byte key. That is enough because each row is built from a single
    // item and no test here compares positions.
    item.orderKey = QByteArray("\x05", 1);
    item.messageId = messageId;
    item.conversationId = QStringLiteral("c");
    item.direction = direction;
    item.messageState = state;
    item.createdAt = QStringLiteral("2026-12-18T10:00:00Z");
    item.body = QStringLiteral("hello");
    return item;
}

// The default action bits let the reply, hide and revoke rules pass for a file. An argument
// replaces the whole set and adds nothing to it: passing only the ready bit also takes those three
// away.
kit::LocalItem file(ItemDirection direction, ItemState state, AttachmentKind kind,
                    std::uint8_t actions = kit::kAttachmentActionHide | kit::kAttachmentActionRevoke |
                                           kit::kAttachmentActionReply) {
    kit::LocalItem item = text(direction, state, QStringLiteral("m-file"));
    // Without this the item would keep "hello" from text(), and the reply test could not show that
    // a quoted attachment gives its file name.
    item.body.clear();
    kit::LocalAttachment attachment;
    attachment.transferId = QStringLiteral("t-1");
    attachment.metadata.kind = kind;
    attachment.metadata.fileName = QStringLiteral("report.pdf");
    attachment.byteLength = 4096;
    attachment.actions = actions;
    // Chosen from the direction alone, whatever the item state is. A test that needs another
    // transfer state must set it on the finished item.
    attachment.state = direction == ItemDirection::Incoming ? LocalAttachmentState::Incoming : LocalAttachmentState::Sent;
    item.attachment = attachment;
    return item;
}

TEST(ConversationRows, TheRowKindIsTextPhotoOrFileAndEveryOtherAttachmentShowsAsAFile) {
    struct Case {
        // Empty means an item with no attachment at all, which is not the same as an attachment of
        // kind Unclassified.
        std::optional<AttachmentKind> kind;
        Peer::Preview expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, Peer::Preview::Text},
        {AttachmentKind::Image, Peer::Preview::Photo},
        {AttachmentKind::Video, Peer::Preview::File},
        {AttachmentKind::Audio, Peer::Preview::File},
        {AttachmentKind::File, Peer::Preview::File},
        {AttachmentKind::Unclassified, Peer::Preview::File},
    };
    for (const Case& c : cases) {
        const kit::LocalItem item = c.kind ? file(ItemDirection::Incoming, ItemState::Settled, *c.kind)
                                           : text(ItemDirection::Incoming, ItemState::Settled);
        const QVariantMap row = conversationRow(item, nullptr, nullptr, SendDecisionCode::Allowed);
        EXPECT_EQ(rowKind(item), c.expected);
        EXPECT_EQ(row.value(QStringLiteral("kind")).toInt(), static_cast<int>(kit::numberOf(c.expected)));
        // Follows the presence of an attachment, not the row kind: a photo and an unclassified
        // attachment both give true, and only the text case gives false.
        EXPECT_EQ(row.value(QStringLiteral("attachment")).toBool(), c.kind.has_value());
    }
}

TEST(ConversationRows, ATextRowHasAllTwentyEightRolesAndNoFileOrPhotoFields) {
    kit::LocalItem item = text(ItemDirection::Outgoing, ItemState::Settled);
    // The revision and the edit time are set together, so the "edited" role below is shown for
    // both at once and not for either alone.
    item.revision = 2;
    item.editedAt = QStringLiteral("2026-12-18T10:05:00Z");
    const QVariantMap row = conversationRow(item, nullptr, nullptr, SendDecisionCode::Allowed);
    // The exact count matters for the checks below: a role missing from a QVariantMap reads as 0,
    // false or an empty string, so the empty file and photo fields would pass even if they had
    // been dropped. Adding or removing a role has to change this number.
    EXPECT_EQ(row.size(), 28);
    // A literal on purpose of the check: renumbering the preview kinds fails here, while the table
    // test above converts its expected value through numberOf and would still pass.
    EXPECT_EQ(row.value(QStringLiteral("kind")).toInt(), 1);
    EXPECT_EQ(row.value(QStringLiteral("body")).toString(), QStringLiteral("hello"));
    EXPECT_EQ(row.value(QStringLiteral("timestamp")).toString(), item.createdAt);
    EXPECT_TRUE(row.value(QStringLiteral("edited")).toBool());
    EXPECT_TRUE(row.value(QStringLiteral("outgoing")).toBool());
    EXPECT_EQ(row.value(QStringLiteral("messageState")).toInt(), 2);
    EXPECT_EQ(row.value(QStringLiteral("fileBytes")).toLongLong(), 0);
    EXPECT_TRUE(row.value(QStringLiteral("thumbnail")).toString().isEmpty());
    EXPECT_TRUE(row.value(QStringLiteral("photo")).toString().isEmpty());
    EXPECT_EQ(row.value(QStringLiteral("photoAspect")).toDouble(), 0.0);
    EXPECT_TRUE(row.value(QStringLiteral("canEdit")).toBool());
    EXPECT_TRUE(row.value(QStringLiteral("canRevoke")).toBool());
    EXPECT_FALSE(row.value(QStringLiteral("canReport")).toBool());  // only incoming messages are reported
}

TEST(ConversationRows, MenuActionsFollowTheItemAndTheSendDecision) {
    struct Case {
        const char* name;
        kit::LocalItem item;
        // Either a decision code or empty, where empty means that no decision is known yet.
        SendDecision decision;
        // The cases are filled by position, so the five answers in each line must stay in this
        // order.
        bool reply, edit, hide, revoke, report;
    };
    const SendDecision allowed = SendDecisionCode::Allowed;
    const SendDecision deleted = SendDecisionCode::AccountDeleted;
    const SendDecision blocked = SendDecisionCode::Blocked;
    const SendDecision unknown = std::nullopt;
    // Blocked or unknown decisions stop reply and edit but leave hide, and the blocked case also
    // keeps revoke. For files the action bits are needed but not sufficient: the received photo
    // carries the revoke bit from file() and still cannot be revoked, since it is incoming, while
    // the own file with no bits allows nothing.
    const std::vector<Case> cases = {
        {"own delivered text", text(ItemDirection::Outgoing, ItemState::Settled), allowed, true, true, true, true, false},
        {"own pending text", text(ItemDirection::Outgoing, ItemState::Pending), allowed, true, false, true, false, false},
        {"own failed text", text(ItemDirection::Outgoing, ItemState::Failed), allowed, false, false, true, false, false},
        {"received text", text(ItemDirection::Incoming, ItemState::Settled), allowed, true, false, true, false, true},
        {"removed text", text(ItemDirection::Incoming, ItemState::Removed), allowed, false, false, true, false, false},
        {"text without a message id", text(ItemDirection::Outgoing, ItemState::Settled, QString()), allowed, false,
         false, false, false, false},
        {"blocked chat", text(ItemDirection::Outgoing, ItemState::Settled), blocked, false, false, true, true, false},
        {"unknown decision", text(ItemDirection::Incoming, ItemState::Settled), unknown, false, false, true, false,
         true},
        {"deleted peer, own delivered", text(ItemDirection::Outgoing, ItemState::Settled), deleted, false, false,
         false, false, false},
        {"deleted peer, own failed", text(ItemDirection::Outgoing, ItemState::Failed), deleted, false, false, true,
         false, false},
        {"deleted peer, received", text(ItemDirection::Incoming, ItemState::Settled), deleted, false, false, false,
         false, false},
        {"received photo", file(ItemDirection::Incoming, ItemState::Settled, AttachmentKind::Image), allowed, true,
         false, true, false, true},
        {"received video", file(ItemDirection::Incoming, ItemState::Settled, AttachmentKind::Video), allowed, true,
         false, true, false, false},
        {"own file without action flags", file(ItemDirection::Outgoing, ItemState::Settled, AttachmentKind::File, 0),
         allowed, false, false, false, false, false},
        {"own file with its flags", file(ItemDirection::Outgoing, ItemState::Settled, AttachmentKind::File), allowed,
         true, false, true, true, false},
    };
    for (const Case& c : cases) {
        // Adds the case name to each failure. The checks are EXPECTs, so one run reports every
        // failing case.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(itemCanReply(c.item, c.decision), c.reply);
        EXPECT_EQ(itemCanEdit(c.item, c.decision), c.edit);
        EXPECT_EQ(itemCanHide(c.item, c.decision), c.hide);
        EXPECT_EQ(itemCanRevoke(c.item, c.decision), c.revoke);
        EXPECT_EQ(itemCanReport(c.item, c.decision), c.report);
        // Built with the same decision as the direct calls, so a row whose roles drift from the
        // rule functions fails even when the functions themselves are right.
        const QVariantMap row = conversationRow(c.item, nullptr, nullptr, c.decision);
        EXPECT_EQ(row.value(QStringLiteral("canReply")).toBool(), c.reply);
        EXPECT_EQ(row.value(QStringLiteral("canEdit")).toBool(), c.edit);
        EXPECT_EQ(row.value(QStringLiteral("canHide")).toBool(), c.hide);
        EXPECT_EQ(row.value(QStringLiteral("canRevoke")).toBool(), c.revoke);
        EXPECT_EQ(row.value(QStringLiteral("canReport")).toBool(), c.report);
    }
}

TEST(ConversationRows, FileFlagsFollowTheTransferState) {
    struct Case {
        const char* name;
        LocalAttachmentState state;
        bool terminal;
        bool stored;
        std::uint8_t actions;
        ItemState itemState;
        // Expected values, again by position, after the five inputs above.
        bool ready, failed, retryPending, canRequest, canCancel;
    };
    const std::uint8_t readyBits = kit::kAttachmentActionFileReady;
    // A file is ready only when three things agree: the ready bit, a stored copy and an item that
    // is not removed. The last two cases each lack one of them. A pending retry counts as failed
    // too but can be requested, whereas an incoming transfer that is terminal without its file is
    // failed and cannot.
    const std::vector<Case> cases = {
        {"retry pending", LocalAttachmentState::RetryPending, false, false, 0, ItemState::Settled, false, true, true,
         true, false},
        {"failed upload", LocalAttachmentState::Failed, false, false, 0, ItemState::Settled, false, true, false, false,
         false},
        {"incoming, waiting", LocalAttachmentState::Incoming, false, false, kit::kAttachmentActionCancel,
         ItemState::Settled, false, false, false, true, true},
        {"incoming, ended without the file", LocalAttachmentState::Incoming, true, false, 0, ItemState::Settled, false,
         true, false, false, false},
        {"incoming, stored", LocalAttachmentState::Incoming, false, true, readyBits, ItemState::Settled, true, false,
         false, false, false},
        {"stored but removed", LocalAttachmentState::Incoming, false, true, readyBits, ItemState::Removed, false,
         false, false, false, false},
        {"ready flag without a local copy", LocalAttachmentState::Sent, false, false, readyBits, ItemState::Settled,
         false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The direction stays incoming in every case; the transfer state file() derives from it is
        // replaced on the next line.
        kit::LocalItem item = file(ItemDirection::Incoming, c.itemState, AttachmentKind::File, c.actions);
        item.attachment->state = c.state;
        item.attachment->terminal = c.terminal;
        // The stored copy is what tells "incoming, stored" from a mere ready flag. Its length
        // equals the 4096 set by file(), so the size check below holds with or without it.
        if (c.stored) {
            item.attachment->artifact =
                kit::AttachmentArtifact{QStringLiteral("key"), QString(64, QLatin1Char('a')), 4096};
        }
        const QVariantMap row = conversationRow(item, nullptr, nullptr, SendDecisionCode::Allowed);
        EXPECT_EQ(row.value(QStringLiteral("fileReady")).toBool(), c.ready);
        EXPECT_EQ(row.value(QStringLiteral("fileFailed")).toBool(), c.failed);
        EXPECT_EQ(row.value(QStringLiteral("fileRetryPending")).toBool(), c.retryPending);
        EXPECT_EQ(row.value(QStringLiteral("canRequestFile")).toBool(), c.canRequest);
        EXPECT_EQ(row.value(QStringLiteral("canCancel")).toBool(), c.canCancel);
        // The name and size are expected in every case, including the removed item and the failed
        // transfers.
        EXPECT_EQ(row.value(QStringLiteral("fileName")).toString(), QStringLiteral("report.pdf"));
        EXPECT_EQ(row.value(QStringLiteral("fileBytes")).toLongLong(), 4096);
    }

    // An incoming transfer reports no size; once stored, the row shows the stored copy's length.
    kit::LocalItem received = file(ItemDirection::Incoming, ItemState::Settled, AttachmentKind::File);
    // Zero here and 7340 below make the two sources of the size distinguishable, which the table's
    // equal lengths do not.
    received.attachment->byteLength = 0;
    // Compared as a QVariant, so a missing role fails here instead of converting to 0.
    EXPECT_EQ(conversationRow(received, nullptr, nullptr, SendDecisionCode::Allowed).value(QStringLiteral("fileBytes")),
              QVariant(qlonglong{0}));
    received.attachment->artifact = kit::AttachmentArtifact{QStringLiteral("key"), QString(64, QLatin1Char('b')), 7340};
    EXPECT_EQ(conversationRow(received, nullptr, nullptr, SendDecisionCode::Allowed).value(QStringLiteral("fileBytes")),
              QVariant(qlonglong{7340}));
}

TEST(ConversationRows, AReplyQuotesItsLoadedTargetAndKeepsItsIdWithAnEmptyQuoteWhenTheTargetIsMissingOrRemoved) {
    kit::LocalItem answer = text(ItemDirection::Incoming, ItemState::Settled, QStringLiteral("m-2"));
    answer.replyToMessageId = QStringLiteral("m-1");
    const kit::LocalItem target = text(ItemDirection::Outgoing, ItemState::Settled);
    // The copy keeps its body "hello", so the empty quote expected for it shows that the state
    // suppresses the text, not an empty body.
    kit::LocalItem removed = target;
    removed.messageState = ItemState::Removed;
    // Its message id is "m-file", not the "m-1" the answer names. The row quotes whichever item it
    // is handed, so finding the right target is the caller's task.
    const kit::LocalItem photo = file(ItemDirection::Outgoing, ItemState::Settled, AttachmentKind::Image);

    struct Case {
        const char* name;
        // Null stands for a target that is not loaded. The others point at the locals above, which
        // outlive the loop.
        const kit::LocalItem* replied;
        QString text;
        bool deleted;
    };
    const std::vector<Case> cases = {
        {"loaded text", &target, QStringLiteral("hello"), false},
        {"outside the window", nullptr, QString(), false},
        {"removed", &removed, QString(), true},
        {"an attachment", &photo, QStringLiteral("report.pdf"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap row = conversationRow(answer, c.replied, nullptr, SendDecisionCode::Allowed);
        // Taken from the answer itself, so it stays "m-1" even with no target or with the photo
        // whose own id differs.
        EXPECT_EQ(row.value(QStringLiteral("replyId")).toString(), QStringLiteral("m-1"));
        EXPECT_EQ(row.value(QStringLiteral("replyText")).toString(), c.text);
        // True only for a target known to be removed; one that is not loaded gives the same empty
        // text but is not reported as deleted.
        EXPECT_EQ(row.value(QStringLiteral("replyDeleted")).toBool(), c.deleted);
    }
}

TEST(ConversationRows, APhotoRowShowsItsPhotoState) {
    // No stored copy is set, so the photo fields below can come only from the PhotoState passed
    // in.
    const kit::LocalItem item = file(ItemDirection::Incoming, ItemState::Settled, AttachmentKind::Image);
    PhotoState state;
    state.thumbnail = QStringLiteral("data:image/jpeg;base64,AA==");
    state.photo = QStringLiteral("image://chat/abc");
    state.aspect = 1.5;
    const QVariantMap row = conversationRow(item, nullptr, &state, SendDecisionCode::Allowed);
    EXPECT_EQ(row.value(QStringLiteral("thumbnail")).toString(), state.thumbnail);
    EXPECT_EQ(row.value(QStringLiteral("photo")).toString(), state.photo);
    // 1.5 has an exact binary form, so plain equality is enough for this double.
    EXPECT_EQ(row.value(QStringLiteral("photoAspect")).toDouble(), 1.5);
}

}  // namespace
}  // namespace vesk::app
