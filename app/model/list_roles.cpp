// The role lists of the application model's lists, made once and never changed.
#include "app/model/list_roles.h"

namespace vesk::app::list_roles {

// The names match the keys written by chatRowMap, and their order sets the role ids: a name
// inserted in the middle shifts the id of each one after it.
const QStringList& chatRoles() {
    // Built on the first call; the returned reference stays valid until the program ends.
    static const QStringList roles{"avatarSource", "conversationId", "userNumber", "title",  "online",  "deleted",
                                   "preview",      "previewText",    "activity",   "unread", "removing"};
    return roles;
}

const QStringList& requestRoles() {
    static const QStringList roles{"userNumber", "title", "online", "actionable"};
    return roles;
}

// Row maps are looked up by name, so this order need not follow contactRowMap, but the spelling
// must.
const QStringList& contactRoles() {
    static const QStringList roles{"avatarSource", "userNumber",     "title",  "online",
                                   "decision",     "conversationId", "section"};
    return roles;
}

const QStringList& blockedRoles() {
    static const QStringList roles{"userNumber", "title"};
    return roles;
}

// Has to include "itemId", the key role named by kMessageKey.
const QStringList& messageRoles() {
    static const QStringList roles{
        "itemId",     "messageId",      "body",      "outgoing",         "messageState",   "timestamp", "edited",
        "retryPending", "kind",         "fileName",  "attachment",       "fileBytes",      "fileReady", "fileFailed",
        "fileRetryPending", "canRequestFile", "canCancel", "thumbnail",  "photo",          "photoAspect", "replyId",
        "replyText",  "replyDeleted",   "canReply",  "canEdit",          "canHide",        "canRevoke", "canReport"};
    return roles;
}

// Chats, requests, contacts and blocked rows all carry both names, so one filter list serves the
// four.
const QStringList& peerFilterRoles() {
    static const QStringList roles{"title", "userNumber"};
    return roles;
}

}  // namespace vesk::app::list_roles
