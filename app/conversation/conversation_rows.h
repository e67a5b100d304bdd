// The item rules of the open conversation: which menu actions an item allows under the chat's send
// decision, what kind of row it is, and the row map the interface binds to (ConversationView's 28
// roles, listed in app/model/conversation_view.h). Pure functions of their arguments; any thread.
//
// Rules:
// - An absent decision is unknown: every rule that needs "allowed" is then false, and the rules
//   that exclude a deleted account treat it as not deleted.
// - An attachment item's own action flags (kit::LocalAttachment) are required on top of the
//   general conditions for reply, hide and revoke.
// - Row kind: a text item is Text; an attachment whose metadata says Image is Photo; every other
//   attachment (video, audio, unclassified, file) is File.
#pragma once

#include "app/conversation/photo_state.h"
#include "app/model/peer.h"
#include "kit/auth/send_decision_name.h"
#include "kit/runtime/local_item.h"

#include <QVariantMap>

#include <optional>

namespace vesk::app {

using SendDecision = std::optional<kit::SendDecisionCode>;

bool itemCanReply(const kit::LocalItem& item, SendDecision decision);
bool itemCanEdit(const kit::LocalItem& item, SendDecision decision);
bool itemCanHide(const kit::LocalItem& item, SendDecision decision);
bool itemCanRevoke(const kit::LocalItem& item, SendDecision decision);
bool itemCanReport(const kit::LocalItem& item, SendDecision decision);

Peer::Preview rowKind(const kit::LocalItem& item);

// The text that stands for an item when it is quoted: its file name for an attachment, else its body.
QString quotedText(const kit::LocalItem& item);

// The row of `item`. `replied` is the loaded item its reply-to message id names (nullptr when
// none is loaded); `photo` its photo state (nullptr when it has none). A reply keeps its reply id
// whatever the target; its quote is empty when the target is not loaded or was removed.
QVariantMap conversationRow(const kit::LocalItem& item, const kit::LocalItem* replied, const PhotoState* photo,
                            SendDecision decision);

}  // namespace vesk::app
