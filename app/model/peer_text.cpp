// Peer texts: one table indexed by the PeerText number. The source texts are marked for the
// translation tools and translated only when asked for, so a translator installed later applies.
#include "app/model/peer_text.h"

#include <QCoreApplication>

#include <array>

namespace vesk::app {
namespace {

// Must equal the literal context in the table below: the translation tools collect the texts under
// that literal, while the lookup uses this constant. If they differ, lookups miss and the English
// source text is shown.
constexpr char kContext[] = "Strings";

// A text's position is its PeerText number, so order matters: CheckNumber is 8 and its text is the
// ninth element, after the null that stands for None. Too many texts fail to compile, but a
// missing one leaves a null at the end and shifts those after the gap.
constexpr std::array<const char*, 42> kSourceTexts = {
    nullptr,
    QT_TRANSLATE_NOOP("Strings", "Couldn't load the chat list."),
    QT_TRANSLATE_NOOP("Strings", "Too many requests. Retry later."),
    QT_TRANSLATE_NOOP("Strings", "The chat list is temporarily unavailable."),
    QT_TRANSLATE_NOOP("Strings", "The server ended the session."),
    QT_TRANSLATE_NOOP("Strings", "Deleting chats is temporarily unavailable."),
    QT_TRANSLATE_NOOP("Strings", "Couldn't delete the chat. Try again."),
    QT_TRANSLATE_NOOP("Strings", "Couldn't update contacts."),
    QT_TRANSLATE_NOOP("Strings", "Check the user number."),
    QT_TRANSLATE_NOOP("Strings", "No user with this number."),
    QT_TRANSLATE_NOOP("Strings", "A request to this user was already sent."),
    QT_TRANSLATE_NOOP("Strings", "This user has already sent you a request."),
    QT_TRANSLATE_NOOP("Strings", "The request was already handled."),
    QT_TRANSLATE_NOOP("Strings", "This contact can't be changed."),
    QT_TRANSLATE_NOOP("Strings", "Too many attempts. Retry later."),
    QT_TRANSLATE_NOOP("Strings", "Authorization is temporarily unavailable."),
    QT_TRANSLATE_NOOP("Strings", "The server returned invalid contact data."),
    QT_TRANSLATE_NOOP("Strings", "A contacts operation is already in progress."),
    QT_TRANSLATE_NOOP("Strings", "Contacts are temporarily unavailable."),
    QT_TRANSLATE_NOOP("Strings", "Enter a user number."),
    QT_TRANSLATE_NOOP("Strings", "Wait for the current operation to finish."),
    QT_TRANSLATE_NOOP("Strings", "Contact request"),
    QT_TRANSLATE_NOOP("Strings", "Contact request sent"),
    QT_TRANSLATE_NOOP("Strings", "Couldn't update the request."),
    QT_TRANSLATE_NOOP("Strings", "Accepting the request"),
    QT_TRANSLATE_NOOP("Strings", "Request accepted"),
    QT_TRANSLATE_NOOP("Strings", "Declining the request"),
    QT_TRANSLATE_NOOP("Strings", "Request declined"),
    QT_TRANSLATE_NOOP("Strings", "Blocking"),
    QT_TRANSLATE_NOOP("Strings", "Unblocking"),
    QT_TRANSLATE_NOOP("Strings", "User blocked"),
    QT_TRANSLATE_NOOP("Strings", "User unblocked"),
    QT_TRANSLATE_NOOP("Strings", "Deleting the contact"),
    QT_TRANSLATE_NOOP("Strings", "Couldn't refresh the contact list."),
    QT_TRANSLATE_NOOP("Strings", "Couldn't update the contact."),
    QT_TRANSLATE_NOOP("Strings", "Couldn't find the user. Try again."),
    QT_TRANSLATE_NOOP("Strings", "Enter a valid user number."),
    QT_TRANSLATE_NOOP("Strings", "Too many attempts. Try again a little later."),
    QT_TRANSLATE_NOOP("Strings", "Couldn't search. Check your connection."),
    QT_TRANSLATE_NOOP("Strings", "No connection."),
    QT_TRANSLATE_NOOP("Strings", "The connection is recovering. Try again."),
    QT_TRANSLATE_NOOP("Strings", "The app is busy with another action. Retry in a moment."),
};
// Ties the size to the last enumerator, 41 + 1 = 42. It checks neither the order of the texts nor
// that every slot is filled, and a value added after ActionBusy has to be named here instead.
static_assert(kSourceTexts.size() == numberOf(PeerText::ActionBusy) + 1);

}  // namespace

QString peerText(PeerText value) {
    const auto number = numberOf(value);
    // The bound is tested first, so a number of 42 or more never indexes the table; the null test
    // then catches None before a null source text reaches the translator.
    if (number >= kSourceTexts.size() || kSourceTexts[number] == nullptr) return {};
    return QCoreApplication::translate(kContext, kSourceTexts[number]);
}

// Both halves go through peerText, so each is translated on its own and only the punctuation
// between them is fixed.
QString peerNoticeText(const PeerNotice& notice) {
    const QString outcome = peerText(notice.code);
    // Without an action there is nothing to put before the separator, so the outcome stands alone.
    if (notice.detail == PeerText::None) return outcome;
    // The refresh failure follows a finished action as a sentence of its own; every other
    // outcome explains the action it follows.
    const QString pattern =
        notice.code == PeerText::ContactListRefreshFailed ? QStringLiteral("%1. %2") : QStringLiteral("%1: %2");
    // Both markers are filled in one call, so a "%2" inside a translated action would stay as
    // text. BlockLabel with NoConnection gives "Blocking: No connection."; ContactRequestSent with
    // ContactListRefreshFailed gives "Contact request sent. Couldn't refresh the contact list."
    return pattern.arg(peerText(notice.detail), outcome);
}

}  // namespace vesk::app
