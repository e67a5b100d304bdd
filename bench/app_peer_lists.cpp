// Publishing the people views for 2,000 chats and 2,000 contacts (rows, headings, both orders),
// beside a same-run baseline that builds the same rows and orders the contacts by plain
// QString::compare in place of the collator. The ratio BM_PeerViews / BM_PeerViewsPlainCompare is
// what collation costs on every republish; above 3 the collation keys are made per comparison
// (BM_PeerViewsCollatedPerComparison shows that cost). Wall-clock times; the locale is pinned.
#include "app/peers/peer_list_order.h"
#include "app/peers/peer_views.h"

#include <benchmark/benchmark.h>

#include <QLocale>

#include <algorithm>

namespace {

using namespace vesk;

// Sets the number of chats and of contacts alike: each index gives one chat and one contact that
// share number, name and chat id. The request and blocked numbers start from it too, so a change
// moves them along.
constexpr int kPeople = 2000;

// The three parts repeat at different rates, so the names stay distinct over the whole range: the
// two name parts repeat after 128 people, the trailing number after 97, and both together only
// after 12416. Person 37 takes first name 5, last name 37 / 16 = 2 and number 37, giving "Ελένη
// Nowak 37".
QString personName(int i) {
    static const QStringList first{
        QStringLiteral("Émile"), QStringLiteral("anna"),  QStringLiteral("Zoë"),    QStringLiteral("Борис"),
        QStringLiteral("ёж"),    QStringLiteral("Ελένη"), QStringLiteral("Łukasz"), QStringLiteral("Øyvind"),
        QStringLiteral("Мария"), QStringLiteral("Ömer"),  QStringLiteral("jules"),  QStringLiteral("42 Crew"),
        QStringLiteral("Ángel"), QStringLiteral("Σοφία"), QStringLiteral("Bea"),    QStringLiteral("Çelik")};
    static const QStringList last{QStringLiteral("Martin"), QStringLiteral("Иванов"), QStringLiteral("Nowak"),
                                  QStringLiteral("Papadopoulos"), QStringLiteral("Dubois"), QStringLiteral("Smith"),
                                  QStringLiteral("Schröder"), QStringLiteral("Kowalski")};
    // The literal 16 is the length of the first-name list, so the last name moves on once per full
    // pass through it; adding a first name means changing both.
    return first[i % first.size()] + QLatin1Char(' ') + last[(i / 16) % last.size()] + QLatin1Char(' ') +
           QString::number(i % 97);
}

// Every number made here has seven digits, so comparing two of them as strings gives their numeric
// order.
QString number(int i) {
    return QString::number(4200000 + i);
}

struct Lists {
    QList<kit::ChatSummary> chats;
    kit::CachedContacts contacts;
};

// Built on the first call and shared by the benchmarks, which read it only through a const
// reference.
const Lists& lists() {
    static const Lists made = [] {
        Lists out;
        for (int i = 0; i < kPeople; ++i) {
            kit::ChatSummary chat;
            // The index is padded to 12 digits to fill the last group of the id, so each chat gets
            // its own: 37 ends in 000000000037.
            chat.chatId = QStringLiteral("0c0c0c0c-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            chat.peerNumber = number(i);
            chat.peerDisplayName = personName(i);
            chat.unreadCount = i % 5;
            chat.decision = kit::PeerDecision::Allowed;
            // The day stops at 28, so it exists in every month. Chat 37 gets month 02, day 10 and
            // minute 37. The times do not rise with the index, and they repeat every 420 chats, so
            // the input holds both unsorted and equal times.
            chat.lastMessageAt = QStringLiteral("2026-%1-%2T10:%3:00Z")
                                     .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                     .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                                     .arg(i % 60, 2, 10, QLatin1Char('0'));
            // Every third chat, 667 of the 2,000, carries a latest item; its creation time equals
            // the chat's last message time.
            if (i % 3 == 0) {
                kit::LocalItem item;
                item.itemId = QStringLiteral("item");
                item.orderKey = QByteArray::number(i);
                item.direction = kit::ItemDirection::Incoming;
                item.messageState = kit::ItemState::Settled;
                item.createdAt = chat.lastMessageAt;
                item.body = QStringLiteral("See you tomorrow at ten");
                chat.latestItem = item;
            }
            out.chats.append(chat);
            // The fields are filled by position, so a reordering of the record's members must be
            // followed here.
            out.contacts.contacts.append(kit::ContactRecord{number(i), personName(i), QString(), i % 2 == 0,
                                                            kit::PeerDecision::Allowed, 2, 3, chat.chatId, {}});
        }
        // Requests take the 20 numbers after the contacts and blocked users the 20 after those, so
        // no number occurs twice, although the names repeat those of the first 20 contacts.
        for (int i = 0; i < 20; ++i) {
            out.contacts.incomingRequests.append(
                kit::ContactRequestRecord{number(kPeople + i), personName(i), false, QString(), 1});
            out.contacts.blocked.append(kit::BlockedUserRecord{number(kPeople + 20 + i), personName(i), {}, {}});
        }
        return out;
    }();
    return made;
}

// Serves as the picture lookup of the views and finds nothing, which keeps picture work out of the
// timings.
QString noPicture(const QString&) {
    return QString();
}

// The contact order with plain QString::compare in place of the collator.
bool plainContactOrder(const app::ContactRow& a, const app::ContactRow& b) {
    const int groupA = app::sectionScriptGroup(a.section);
    const int groupB = app::sectionScriptGroup(b.section);
    // The script group outranks the heading, so headings are compared only within one group.
    if (groupA != groupB) return groupA < groupB;
    if (a.section == b.section) {
        const int titles = QString::compare(a.title, b.title, Qt::CaseInsensitive);
        if (titles != 0) return titles < 0;
        // Equal titles fall back to the number, which gives contacts with the same name a fixed
        // order.
        return QString::compare(a.userNumber, b.userNumber) < 0;
    }
    return QString::compare(a.section, b.section, Qt::CaseInsensitive) < 0;
}

// Sorts with one collator comparison per pair.
void sortPerComparison(QList<app::ContactRow>& rows) {
    // One collator serves the whole sort, so the cost per pair is the comparison and not the
    // making of a collator.
    const QCollator collator = app::contactCollator();
    std::stable_sort(rows.begin(), rows.end(), [&collator](const app::ContactRow& a, const app::ContactRow& b) {
        return app::contactRowOrder(a, b, collator);
    });
}

// The default locale is process-wide and applies only to locale objects made afterwards. Each
// benchmark calls this before its loop, since a filter may run any one of them alone.
void pinLocale() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void BM_PeerViews(benchmark::State& state) {
    pinLocale();
    const Lists& data = lists();
    for (auto _ : state) {
        const app::ChatsView chats =
            app::buildChatsView(app::Peer::ListKind::Ready, app::PeerText::None, data.chats, {}, noPicture);
        const app::ContactsView contacts =
            app::buildContactsView(app::Peer::ListKind::Ready, app::PeerText::None, data.contacts, noPicture);
        // Keeps the compiler from dropping the views as unused results.
        benchmark::DoNotOptimize(chats.rows.data());
        benchmark::DoNotOptimize(contacts.contacts.data());
    }
}
BENCHMARK(BM_PeerViews)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same views with the contacts ordered by group, heading, title and number under plain
// QString::compare: everything but the collation.
void BM_PeerViewsPlainCompare(benchmark::State& state) {
    pinLocale();
    const Lists& data = lists();
    for (auto _ : state) {
        const app::ChatsView chats =
            app::buildChatsView(app::Peer::ListKind::Ready, app::PeerText::None, data.chats, {}, noPicture);
        // Starts with empty lists, which the loops below fill in the order of the source data;
        // only the contacts are then sorted.
        app::ContactsView contacts{app::Peer::ListKind::Ready, app::PeerText::None, {}, {}, {}};
        for (const kit::ContactRequestRecord& request : data.contacts.incomingRequests) {
            contacts.requests.append(app::buildRequestRow(request));
        }
        for (const kit::ContactRecord& contact : data.contacts.contacts) {
            app::ContactRow row = app::buildContactRow(contact);
            // Keeps the lookup call for each contact in the baseline.
            row.avatarSource = noPicture(row.userNumber);
            contacts.contacts.append(std::move(row));
        }
        std::stable_sort(contacts.contacts.begin(), contacts.contacts.end(),
                         plainContactOrder);
        for (const kit::BlockedUserRecord& blocked : data.contacts.blocked) {
            contacts.blocked.append(app::buildBlockedRow(blocked));
        }
        benchmark::DoNotOptimize(chats.rows.data());
        benchmark::DoNotOptimize(contacts.contacts.data());
    }
}
BENCHMARK(BM_PeerViewsPlainCompare)->Unit(benchmark::kMillisecond)->UseRealTime();

// The contacts' rows sorted with one collator comparison per pair, for scale.
void BM_PeerViewsCollatedPerComparison(benchmark::State& state) {
    pinLocale();
    const Lists& data = lists();
    for (auto _ : state) {
        const app::ChatsView chats =
            app::buildChatsView(app::Peer::ListKind::Ready, app::PeerText::None, data.chats, {}, noPicture);
        // Only contact rows are built here, without requests, blocked users or picture lookups.
        QList<app::ContactRow> rows;
        for (const kit::ContactRecord& contact : data.contacts.contacts) rows.append(app::buildContactRow(contact));
        sortPerComparison(rows);
        benchmark::DoNotOptimize(chats.rows.data());
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_PeerViewsCollatedPerComparison)->Unit(benchmark::kMillisecond)->UseRealTime();

// The contact sort alone on 2,000 built rows (each iteration sorts a fresh copy): with sort keys
// made once per heading and title, with one collator comparison per pair, and by plain
// QString::compare.
const QList<app::ContactRow>& contactRows() {
    // Kept in the order of the source data and never sorted in place, so each iteration starts
    // from the same input.
    static const QList<app::ContactRow> rows = [] {
        QList<app::ContactRow> out;
        for (const kit::ContactRecord& contact : lists().contacts.contacts) out.append(app::buildContactRow(contact));
        return out;
    }();
    return rows;
}

void BM_ContactSortKeys(benchmark::State& state) {
    pinLocale();
    for (auto _ : state) {
        QList<app::ContactRow> rows = contactRows();
        // The assignment only shares the list's storage; detaching makes the real copy here,
        // before the sort. The three sort benchmarks all do this, so the copy weighs equally on
        // each.
        rows.detach();
        app::sortContactRows(rows);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_ContactSortKeys)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ContactSortPerComparison(benchmark::State& state) {
    pinLocale();
    for (auto _ : state) {
        QList<app::ContactRow> rows = contactRows();
        rows.detach();
        sortPerComparison(rows);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_ContactSortPerComparison)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ContactSortPlain(benchmark::State& state) {
    pinLocale();
    for (auto _ : state) {
        QList<app::ContactRow> rows = contactRows();
        rows.detach();
        // Uses the comparator of the plain views benchmark, so both baselines order contacts by
        // the same rules.
        std::stable_sort(rows.begin(), rows.end(), plainContactOrder);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_ContactSortPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
