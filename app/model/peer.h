// The numbering spaces of the people lists, the lookup and the conversation header, shared by the
// session worker (which publishes them), the application model and the interface (which compare
// the numbers). One definition each, numbers written out; code compares names.
//
// Peer::Decision is the interface's side of vesk::kit::PeerDecision: the two must keep equal
// numbers, which the asserts below hold. ConversationDecision is the conversation header's
// "decision" (the stored send decision, 1..5, or 0 while unknown) and is a different scale.
#pragma once

#include "kit/catalog/peer_decision.h"
#include "kit/numbers.h"

#include <QObject>

#include <cstdint>

namespace vesk::app {

namespace Peer {
Q_NAMESPACE

// The state of a people list (chats or contacts).
enum class ListKind : std::uint32_t {
    Loading = 0,
    NotCached = 1,
    Ready = 2,
    Failed = 3,
};
Q_ENUM_NS(ListKind)

// What a chat row's last-message preview shows; also the conversation rows' "kind".
enum class Preview : std::uint32_t {
    NoPreview = 0,
    Text = 1,
    Photo = 2,
    File = 3,
};
Q_ENUM_NS(Preview)

// The decision about a person: whether the signed-in account may write to them.
enum class Decision : std::uint32_t {
    Allowed = 0,
    RequestPending = 1,
    NotAuthorized = 2,
    Blocked = 3,
    AccountDeleted = 4,
};
Q_ENUM_NS(Decision)

// The state of a lookup by number.
enum class LookupKind : std::uint32_t {
    Idle = 0,
    Searching = 1,
    NotFound = 2,
    LookupFailed = 3,
    Found = 4,
};
Q_ENUM_NS(LookupKind)

// What a person found by number is to the signed-in account.
enum class Relation : std::uint32_t {
    Own = 0,
    BlockedByMe = 1,
    Incoming = 2,
    ContactOpen = 3,
    ContactAlready = 4,
    ContactPending = 5,
    ContactNoAccess = 6,
    ContactUnavailable = 7,
    Stranger = 8,
};
Q_ENUM_NS(Relation)

}  // namespace Peer

// The messages of the people lists, their actions and the lookup; 0 is no message. The
// application model shows each as a fixed English text.
enum class PeerText : std::uint32_t {
    None = 0,
    ChatListFailed = 1,             // "Couldn't load the chat list."
    ChatListRateLimited = 2,        // "Too many requests. Retry later."
    ChatListUnavailable = 3,        // "The chat list is temporarily unavailable."
    SessionEnded = 4,               // "The server ended the session."
    ChatDeleteUnavailable = 5,      // "Deleting chats is temporarily unavailable."
    ChatDeleteFailed = 6,           // "Couldn't delete the chat. Try again."
    ContactsUpdateFailed = 7,       // "Couldn't update contacts."
    CheckNumber = 8,                // "Check the user number."
    UserNotFound = 9,               // "No user with this number."
    RequestAlreadySent = 10,        // "A request to this user was already sent."
    RequestIncoming = 11,           // "This user has already sent you a request."
    RequestAlreadyHandled = 12,     // "The request was already handled."
    ContactUnchangeable = 13,       // "This contact can't be changed."
    TooManyAttempts = 14,           // "Too many attempts. Retry later."
    AuthorizationUnavailable = 15,  // "Authorization is temporarily unavailable."
    InvalidContactData = 16,        // "The server returned invalid contact data."
    ContactsOperationRunning = 17,  // "A contacts operation is already in progress."
    ContactsUnavailable = 18,       // "Contacts are temporarily unavailable."
    EnterNumber = 19,               // "Enter a user number."
    WaitForOperation = 20,          // "Wait for the current operation to finish."
    ContactRequestLabel = 21,       // "Contact request"
    ContactRequestSent = 22,        // "Contact request sent"
    RequestUpdateFailed = 23,       // "Couldn't update the request."
    ApproveLabel = 24,              // "Accepting the request"
    RequestApproved = 25,           // "Request accepted"
    RejectLabel = 26,               // "Declining the request"
    RequestRejected = 27,           // "Request declined"
    BlockLabel = 28,                // "Blocking"
    UnblockLabel = 29,              // "Unblocking"
    UserBlocked = 30,               // "User blocked"
    UserUnblocked = 31,             // "User unblocked"
    DeleteContactLabel = 32,        // "Deleting the contact"
    ContactListRefreshFailed = 33,  // "Couldn't refresh the contact list."
    ContactUpdateFailed = 34,       // "Couldn't update the contact."
    LookupFailed = 35,              // "Couldn't find the user. Try again."
    LookupInvalidNumber = 36,       // "Enter a valid user number."
    LookupRateLimited = 37,         // "Too many attempts. Try again a little later."
    LookupOffline = 38,             // "Couldn't search. Check your connection."
    NoConnection = 39,              // "No connection."
    ConnectionRecovering = 40,      // "The connection is recovering. Try again."
    ActionBusy = 41,                // "The app is busy with another action. Retry in a moment."
};

// The open conversation's send decision as its header shows it: the stored decision 1..5, 0 while
// it is not known.
enum class ConversationDecision : std::uint32_t {
    Unknown = 0,
    Allowed = 1,
    RequestPending = 2,
    NotAuthorized = 3,
    Blocked = 4,
    AccountDeleted = 5,
};

using kit::numberOf;

static_assert(numberOf(Peer::ListKind::Loading) == 0);
static_assert(numberOf(Peer::ListKind::NotCached) == 1);
static_assert(numberOf(Peer::ListKind::Ready) == 2);
static_assert(numberOf(Peer::ListKind::Failed) == 3);

static_assert(numberOf(Peer::Preview::NoPreview) == 0);
static_assert(numberOf(Peer::Preview::Text) == 1);
static_assert(numberOf(Peer::Preview::Photo) == 2);
static_assert(numberOf(Peer::Preview::File) == 3);

static_assert(numberOf(Peer::Decision::Allowed) == 0);
static_assert(numberOf(Peer::Decision::RequestPending) == 1);
static_assert(numberOf(Peer::Decision::NotAuthorized) == 2);
static_assert(numberOf(Peer::Decision::Blocked) == 3);
static_assert(numberOf(Peer::Decision::AccountDeleted) == 4);
static_assert(numberOf(Peer::Decision::Allowed) == numberOf(kit::PeerDecision::Allowed));
static_assert(numberOf(Peer::Decision::RequestPending) == numberOf(kit::PeerDecision::RequestPending));
static_assert(numberOf(Peer::Decision::NotAuthorized) == numberOf(kit::PeerDecision::NotAuthorized));
static_assert(numberOf(Peer::Decision::Blocked) == numberOf(kit::PeerDecision::Blocked));
static_assert(numberOf(Peer::Decision::AccountDeleted) == numberOf(kit::PeerDecision::AccountDeleted));

static_assert(numberOf(Peer::LookupKind::Idle) == 0);
static_assert(numberOf(Peer::LookupKind::Searching) == 1);
static_assert(numberOf(Peer::LookupKind::NotFound) == 2);
static_assert(numberOf(Peer::LookupKind::LookupFailed) == 3);
static_assert(numberOf(Peer::LookupKind::Found) == 4);

static_assert(numberOf(Peer::Relation::Own) == 0);
static_assert(numberOf(Peer::Relation::BlockedByMe) == 1);
static_assert(numberOf(Peer::Relation::Incoming) == 2);
static_assert(numberOf(Peer::Relation::ContactOpen) == 3);
static_assert(numberOf(Peer::Relation::ContactAlready) == 4);
static_assert(numberOf(Peer::Relation::ContactPending) == 5);
static_assert(numberOf(Peer::Relation::ContactNoAccess) == 6);
static_assert(numberOf(Peer::Relation::ContactUnavailable) == 7);
static_assert(numberOf(Peer::Relation::Stranger) == 8);

static_assert(numberOf(PeerText::None) == 0);
static_assert(numberOf(PeerText::ChatListFailed) == 1);
static_assert(numberOf(PeerText::ChatListRateLimited) == 2);
static_assert(numberOf(PeerText::ChatListUnavailable) == 3);
static_assert(numberOf(PeerText::SessionEnded) == 4);
static_assert(numberOf(PeerText::ChatDeleteUnavailable) == 5);
static_assert(numberOf(PeerText::ChatDeleteFailed) == 6);
static_assert(numberOf(PeerText::ContactsUpdateFailed) == 7);
static_assert(numberOf(PeerText::CheckNumber) == 8);
static_assert(numberOf(PeerText::UserNotFound) == 9);
static_assert(numberOf(PeerText::RequestAlreadySent) == 10);
static_assert(numberOf(PeerText::RequestIncoming) == 11);
static_assert(numberOf(PeerText::RequestAlreadyHandled) == 12);
static_assert(numberOf(PeerText::ContactUnchangeable) == 13);
static_assert(numberOf(PeerText::TooManyAttempts) == 14);
static_assert(numberOf(PeerText::AuthorizationUnavailable) == 15);
static_assert(numberOf(PeerText::InvalidContactData) == 16);
static_assert(numberOf(PeerText::ContactsOperationRunning) == 17);
static_assert(numberOf(PeerText::ContactsUnavailable) == 18);
static_assert(numberOf(PeerText::EnterNumber) == 19);
static_assert(numberOf(PeerText::WaitForOperation) == 20);
static_assert(numberOf(PeerText::ContactRequestLabel) == 21);
static_assert(numberOf(PeerText::ContactRequestSent) == 22);
static_assert(numberOf(PeerText::RequestUpdateFailed) == 23);
static_assert(numberOf(PeerText::ApproveLabel) == 24);
static_assert(numberOf(PeerText::RequestApproved) == 25);
static_assert(numberOf(PeerText::RejectLabel) == 26);
static_assert(numberOf(PeerText::RequestRejected) == 27);
static_assert(numberOf(PeerText::BlockLabel) == 28);
static_assert(numberOf(PeerText::UnblockLabel) == 29);
static_assert(numberOf(PeerText::UserBlocked) == 30);
static_assert(numberOf(PeerText::UserUnblocked) == 31);
static_assert(numberOf(PeerText::DeleteContactLabel) == 32);
static_assert(numberOf(PeerText::ContactListRefreshFailed) == 33);
static_assert(numberOf(PeerText::ContactUpdateFailed) == 34);
static_assert(numberOf(PeerText::LookupFailed) == 35);
static_assert(numberOf(PeerText::LookupInvalidNumber) == 36);
static_assert(numberOf(PeerText::LookupRateLimited) == 37);
static_assert(numberOf(PeerText::LookupOffline) == 38);
static_assert(numberOf(PeerText::NoConnection) == 39);
static_assert(numberOf(PeerText::ConnectionRecovering) == 40);
static_assert(numberOf(PeerText::ActionBusy) == 41);

static_assert(numberOf(ConversationDecision::Unknown) == 0);
static_assert(numberOf(ConversationDecision::Allowed) == 1);
static_assert(numberOf(ConversationDecision::RequestPending) == 2);
static_assert(numberOf(ConversationDecision::NotAuthorized) == 3);
static_assert(numberOf(ConversationDecision::Blocked) == 4);
static_assert(numberOf(ConversationDecision::AccountDeleted) == 5);

}  // namespace vesk::app
