/*
 * Brings two workers to the point where both have the same chat open, and lets a test command them
 * and read back what they publish. Set-up enrols the two accounts, makes them contacts, starts the
 * workers one after the other and opens the chat on each side. Calls are posted to a worker and
 * its answers are read from recorded signals, so no check touches the worker directly. A wait runs
 * the event loop until the newest recorded view meets a condition or the deadline passes. The
 * selection number ties commands and views together and has to be set before either is used.
 */
#include "app/conversation/conversation_pair_live.h"

#include "app/photos/photo_store.h"
#include "kit/runtime/local_item.h"
#include "kit/auth/authentication.h"
#include "kit/support/contact_pair.h"
#include "kit/support/event_loop.h"

namespace vesk::app::testing {

namespace {

// Applies to each single wait and not to the set-up as a whole: startAtHome waits three times, so
// it can take up to 90 seconds for one party before it fails.
constexpr int kConversationPairDeadlineMs = 30000;

// These four words take the party's next sequence number. A context word left out here would go
// out with the caller's number, 0 by default, and the party's sequence would stay behind.
bool isContextWord(const QString& word) {
    return word == QLatin1String("draft") || word == QLatin1String("discard") || word == QLatin1String("reply") ||
           word == QLatin1String("edit");
}

// Restores the party's worker from its stored record (a new account opens on the recovery key
// page), confirms the key as a person does, and waits for its one chat in the list.
void startAtHome(LiveParty& party, const WorkerInputs& inputs) {
    party.run = std::make_unique<WorkerRun>(inputs);
    party.run->post([](SessionWorker& worker) { worker.start(); });
    ASSERT_TRUE(party.run->seen().waitForPage(AppModel::Root::RegistrationKey, AppModel::Message::None,
                                              kConversationPairDeadlineMs));
    // Posted only once the key page has been seen, so the confirmation cannot overtake the page it
    // answers.
    party.run->post([](SessionWorker& worker) { worker.confirmRegistrationKeySaved(); });
    ASSERT_TRUE(
        party.run->seen().waitForPage(AppModel::Root::Home, AppModel::Message::None, kConversationPairDeadlineMs));
    ASSERT_TRUE(kit::testing::runUntil(
        [&party] {
            // Only the newest list counts, and it must be ready with exactly one row. The peer's
            // number is taken from that row and not from a profile, which lets SetUp compare the
            // two afterwards.
            const QSignalSpy& spy = party.run->seen().spy("chatsChanged");
            if (spy.isEmpty()) return false;
            const ChatsView view = spy.last().at(0).value<ChatsView>();
            if (view.kind != Peer::ListKind::Ready || view.rows.size() != 1) return false;
            party.chat = view.rows[0].conversationId;
            party.peer = view.rows[0].userNumber;
            return true;
        },
        kConversationPairDeadlineMs, "the chat in the list"));
}

// Stores the selection before posting, because waitForView accepts only views that carry it. The
// strings are copied for the lambda, which runs later on the worker's thread.
void openChat(LiveParty& party, qulonglong selection) {
    party.selection = selection;
    const QString chat = party.chat;
    const QString peer = party.peer;
    party.run->post([selection, chat, peer](SessionWorker& worker) {
        worker.openConversation(selection, chat, QStringLiteral("the other"), peer, std::nullopt);
    });
    ASSERT_TRUE(party.waitForView(
        [](const ConversationView& view) {
            // A view can be ready while sending is still refused, so a test that goes on to send
            // needs both flags.
            return view.header.value(QStringLiteral("ready")).toBool() &&
                   view.header.value(QStringLiteral("allowed")).toBool();
        },
        "the open chat, allowed"));
}

}  // namespace

// For a context word the sequence is raised first and `given` is ignored: from 0, a draft goes out
// with 1 and a reply after it with 2. Another word between them carries `given` and leaves the
// count at 1.
void LiveParty::command(const QString& word, const QString& item, const QString& text, qulonglong given) {
    const qulonglong number = isContextWord(word) ? ++sequence : given;
    const qulonglong open = selection;
    run->post([open, word, item, text, number](SessionWorker& worker) {
        worker.conversationCommand(open, word, item, text, number);
    });
}

// Goes through the recorded signals in order of arrival and keeps those of the current selection,
// so the last entry is the newest.
QList<ConversationView> LiveParty::views() const {
    QList<ConversationView> found;
    for (const QVariantList& arguments : run->seen().spy("conversationChanged")) {
        const ConversationView view = arguments.at(0).value<ConversationView>();
        if (view.selection == selection) found.append(view);
    }
    return found;
}

// Gives a default view when nothing has arrived for this selection, so callers can read it without
// a check of their own.
ConversationView LiveParty::last() const {
    const QList<ConversationView> all = views();
    return all.isEmpty() ? ConversationView{} : all.last();
}

bool LiveParty::waitForView(const std::function<bool(const ConversationView&)>& done, const std::string& step) {
    const bool reached = kit::testing::runUntil(
        [this, &done] {
            // Looks at the newest signal alone. A state that comes and goes between two checks is
            // missed, so a wait should name a condition that lasts.
            const QSignalSpy& spy = run->seen().spy("conversationChanged");
            if (spy.isEmpty()) return false;
            const ConversationView view = spy.last().at(0).value<ConversationView>();
            return view.selection == selection && done(view);
        },
        kConversationPairDeadlineMs, step);
    // This failure does not end the test; a caller that cannot go on without the view has to act
    // on the result, as openChat does with ASSERT_TRUE.
    if (!reached) ADD_FAILURE() << "the last view of " << step << ":\n" << describe();
    return reached;
}

std::string LiveParty::describe() const {
    QStringList lines;
    for (const QVariantMap& row : last().rows) {
        QString flags;
        for (const char* role : {"outgoing", "fileReady", "fileFailed", "canRequestFile", "canCancel"}) {
            if (row.value(QLatin1String(role)).toBool()) flags += QLatin1String(role) + u' ';
        }
        if (!row.value(QStringLiteral("photo")).toString().isEmpty()) flags += QStringLiteral("photo");
        lines.append(QStringLiteral("%1|%2|%3|%4|%5")
                         .arg(row.value(QStringLiteral("body")).toString())
                         .arg(row.value(QStringLiteral("messageState")).toInt())
                         .arg(row.value(QStringLiteral("kind")).toInt())
                         .arg(row.value(QStringLiteral("fileName")).toString(), flags));
    }
    for (const QVariantList& arguments : run->seen().spy("conversationNotice")) {
        lines.append(QStringLiteral("notice ") + arguments.at(1).toString());
    }
    return lines.join(u'\n').toStdString();
}

// The first match in row order wins, so messages that a test wants to tell apart need different
// bodies.
QVariantMap rowWithBody(const ConversationView& view, const QString& body) {
    for (const QVariantMap& row : view.rows) {
        if (row.value(QStringLiteral("body")).toString() == body) return row;
    }
    return {};
}

QVariantMap rowWithFile(const ConversationView& view, const QString& fileName) {
    for (const QVariantMap& row : view.rows) {
        if (row.value(QStringLiteral("fileName")).toString() == fileName) return row;
    }
    return {};
}

QString roleOf(const QVariantMap& row, const char* role) { return row.value(QLatin1String(role)).toString(); }
// A row without this role, the empty row included, reads as 0. Callers therefore test for an empty
// row before they trust the state.
int stateOf(const QVariantMap& row) { return row.value(QStringLiteral("messageState")).toInt(); }

// Also true for a body that was not shown at all, so a test should see the message first and only
// then wait for its removal.
bool shownRemoved(const ConversationView& view, const QString& body) {
    const QVariantMap row = rowWithBody(view, body);
    return row.isEmpty() || stateOf(row) == static_cast<int>(kit::numberOf(kit::ItemState::Removed));
}

// The state is compared for equality and not as a minimum: a message that moves past `state`
// between two checks is not matched.
bool waitForBody(LiveParty& party, const QString& body, int state, const std::string& step) {
    return party.waitForView(
        [&](const ConversationView& view) {
            const QVariantMap row = rowWithBody(view, body);
            return !row.isEmpty() && stateOf(row) == state;
        },
        step);
}

// Unlike views(), this does not filter by selection, so notices from an earlier opened chat would
// be listed too.
QStringList noticesOf(const LiveParty& party) {
    QStringList codes;
    for (const QVariantList& arguments : party.run->seen().spy("conversationNotice")) {
        codes.append(arguments.at(1).toString() + (arguments.at(2).toBool() ? QStringLiteral("!") : QString()));
    }
    return codes;
}

void ConversationPairLive::SetUp() {
    LiveWorkerTest::SetUp();
    alice.paths = paths_;
    bob.paths = windows_platform::layoutInBase(bobBase_.root());
    {
        // Both registered and enrolled in their own folders, then made contacts; the folders are
        // released before the workers open them.
        const OpenedFolder aliceFolder(alice.paths);
        const OpenedFolder bobFolder(bob.paths);
        const kit::AuthenticationEnvironment aliceEnvironment = aliceFolder.environment(&endpoints(), client());
        const kit::AuthenticationEnvironment bobEnvironment = bobFolder.environment(&endpoints(), client());
        kit::Authentication aliceAuthentication(aliceEnvironment);
        kit::Authentication bobAuthentication(bobEnvironment);
        ASSERT_TRUE(aliceAuthentication.loadSignInRecord());
        ASSERT_TRUE(bobAuthentication.loadSignInRecord());
        const std::optional<kit::AuthenticatedProfile> a = enrol(aliceEnvironment, aliceAuthentication);
        const std::optional<kit::AuthenticatedProfile> b = enrol(bobEnvironment, bobAuthentication);
        // Both results are dereferenced just below, so an enrolment that failed has to end the
        // set-up here.
        ASSERT_TRUE(a && b);
        alice.profile = *a;
        bob.profile = *b;
        kit::ContactClient aliceContacts{&endpoints(), client(), &aliceAuthentication, false};
        kit::ContactClient bobContacts{&endpoints(), client(), &bobAuthentication, false};
        ASSERT_TRUE(kit::testing::makeContacts(aliceContacts, a->userNumber, bobContacts, b->userNumber));
    }
    // Each worker has its own photo store, as each program has.
    WorkerInputs aliceInputs = inputsFromEnvironment(&alice.paths);
    aliceInputs.photos = std::make_shared<PhotoStore>();
    WorkerInputs bobInputs = inputsFromEnvironment(&bob.paths);
    bobInputs.photos = std::make_shared<PhotoStore>();
    startAtHome(alice, aliceInputs);
    // A fatal assertion in startAtHome leaves only that function. Without this return the set-up
    // would go on with a chat and a peer that were not filled in.
    if (HasFatalFailure()) return;
    startAtHome(bob, bobInputs);
    if (HasFatalFailure()) return;
    // The two lists must name one and the same chat, and Alice's peer must be the number Bob was
    // enrolled with.
    ASSERT_EQ(alice.chat, bob.chat);
    ASSERT_EQ(alice.peer, bob.profile.userNumber);
    // The selections differ from each other and from the initial 0, so a view carrying the wrong
    // one fails the comparison in waitForView.
    openChat(alice, 11);
    if (HasFatalFailure()) return;
    openChat(bob, 21);
}

void ConversationPairLive::TearDown() {
    // The worker is null when the set-up stopped before creating it. Both are stopped before the
    // base class takes down the environment they were started in.
    if (alice.run) alice.run->stop();
    if (bob.run) bob.run->stop();
    LiveWorkerTest::TearDown();
}

}  // namespace vesk::app::testing
