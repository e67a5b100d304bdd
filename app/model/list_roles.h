// The role lists of the application model's five lists: role names in role order (the i-th name
// has role id 256 + i), the key role of each list and the roles the search filter reads. The
// interface binds to these names; the row maps of the views use them as keys.
#pragma once

#include <QStringList>

namespace vesk::app::list_roles {

inline constexpr char kChatKey[] = "conversationId";
inline constexpr char kRequestKey[] = "userNumber";
inline constexpr char kContactKey[] = "userNumber";
inline constexpr char kBlockedKey[] = "userNumber";
inline constexpr char kMessageKey[] = "itemId";

const QStringList& chatRoles();
const QStringList& requestRoles();
const QStringList& contactRoles();
const QStringList& blockedRoles();
// The 28 roles of the open conversation's rows.
const QStringList& messageRoles();
// The filter roles of the four people lists; the messages list has none.
const QStringList& peerFilterRoles();

}  // namespace vesk::app::list_roles
