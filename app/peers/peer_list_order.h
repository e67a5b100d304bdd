// The order of the people lists as the interface shows them, and the headings of the contacts.
//
// - Chats: most recent activity first; a chat with no known time (0) after every chat with one (a
//   negative time still counts as known); equal activities by conversation id in code-unit order.
//   The order is total for unique ids, so an unstable sort is enough.
// - Contacts: by script group of the heading (Latin, Cyrillic, other letters, "#" last), then by
//   heading under the collator, and within one heading by collated title, equal titles by number
//   in code-unit order ("100" before "99"). Stable: rows the order cannot tell apart keep the
//   catalogue's order.
// - The collator is the system locale's, case-insensitive, every other setting left at its
//   default. sortContactRows makes one collator per sort and one sort key per heading and title,
//   never one comparison of texts per pair of rows.
//
// Pure functions; no state survives a sort.
#pragma once

#include "app/model/chats_view.h"
#include "app/model/contacts_view.h"

#include <QCollator>
#include <QList>
#include <QString>

namespace vesk::app {

// The heading a contact titled `title` is listed under: "#" unless it begins with a letter; Ё and
// ё under Е; a Latin letter under its upper-cased base letter (É under E, ß under SS); any other
// letter upper-cased.
QString contactSection(const QString& title);

// 0 Latin, 1 Cyrillic, 2 any other letter, 3 not a letter (an empty heading reads as "#").
int sectionScriptGroup(const QString& section);

// The collator of one contact sort: the system locale's, case-insensitive.
QCollator contactCollator();

// True when `a` goes before `b`.
bool chatRowOrder(const ChatRow& a, const ChatRow& b);
// True when `a` goes before `b` under `collator` (the comparison form; sortContactRows gives the
// same order from sort keys).
bool contactRowOrder(const ContactRow& a, const ContactRow& b, const QCollator& collator);

void sortChatRows(QList<ChatRow>& rows);
void sortContactRows(QList<ContactRow>& rows);

}  // namespace vesk::app
