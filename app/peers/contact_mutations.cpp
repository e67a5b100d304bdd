// PeerProjection: the contact mutations (add, approve, reject, block, unblock, delete), the common
// mutation coroutine, and what every people action shares: the connection precondition, the busy
// flag and the one action slot.
//
// Invariants:
// - `busy` is set only by an accepted action and cleared only by that action's ActionExit; a
//   refusal (one failure notice with detail None) touches neither `busy`, `actionTask` nor a list.
// - While a mutation runs, the contacts lifecycle is held, so no contacts pass meets the contact
//   call (the contact client serves one call at a time); the hold is given back on every road.
// - A mutation that resumes after the projection began to go publishes and says nothing.
// - The outcomes that mean the sign-in is no longer valid are never shown: sessionCheck is asked.
#include "app/peers/peer_projection.h"

#include "app/peers/action_exit.h"
#include "app/peers/contact_outcome_text.h"
#include "kit/catalog/contact_client.h"
#include "kit/catalog/relation_changes.h"
#include "kit/http/value_checks.h"
#include "kit/session/application_session.h"

#include <utility>

namespace vesk::app {

namespace {

using ActionAnswer = std::optional<PeerText>;

bool contactSignInRefused(kit::ContactOutcome outcome) {
    return outcome == kit::ContactOutcome::UnusableToken || outcome == kit::ContactOutcome::Unauthorized;
}

// A failed contact call as an action's answer: the sign-in refused goes to the session check and
// says nothing; every other outcome has its text.
PeerText failureOf(kit::ContactOutcome outcome, const std::function<void()>& sessionCheck) {
    if (contactSignInRefused(outcome)) {
        if (sessionCheck) sessionCheck();
        return PeerText::None;
    }
    return contactOutcomeText(outcome);
}

ActionAnswer answerOf(const kit::ContactChangeResult& result, const std::function<void()>& sessionCheck) {
    if (result.success) return std::nullopt;
    return failureOf(result.outcome, sessionCheck);
}

// The actions take every argument by value: their frames must not refer to the caller's closure.

kit::Task<ActionAnswer> addAction(kit::ContactClient& client, std::function<void()> sessionCheck, QString number,
                                  std::optional<std::int64_t> revision) {
    if (!revision) {
        kit::Task<kit::UserLookupResult> lookup = kit::lookUpUserByNumber(client, number);
        const kit::UserLookupResult found = co_await lookup;
        if (!found.success) co_return failureOf(found.outcome, sessionCheck);
        if (!found.user) co_return PeerText::UserNotFound;
        revision = found.user->relationRevision;
    }
    kit::Task<kit::ContactChangeResult> add = kit::addContactByNumber(client, number, *revision);
    const kit::ContactChangeResult added = co_await add;
    co_return answerOf(added, sessionCheck);
}

kit::Task<ActionAnswer> answerAction(kit::ContactClient& client, std::function<void()> sessionCheck, bool accept,
                                     QString number, std::int64_t revision) {
    kit::Task<kit::ContactChangeResult> change = accept ? kit::approveContactRequest(client, number, revision)
                                                        : kit::rejectContactRequest(client, number, revision);
    const kit::ContactChangeResult changed = co_await change;
    co_return answerOf(changed, sessionCheck);
}

kit::Task<ActionAnswer> blockAction(kit::ContactClient& client, std::function<void()> sessionCheck, QString number,
                                    bool blocked) {
    kit::Task<kit::ContactChangeResult> change = kit::setUserBlocked(client, blocked, number);
    const kit::ContactChangeResult changed = co_await change;
    co_return answerOf(changed, sessionCheck);
}

kit::Task<ActionAnswer> deleteAction(kit::ContactClient& client, std::function<void()> sessionCheck,
                                     QString number) {
    // A number the service cannot hold is refused before the list is fetched, as removeContact
    // would refuse it before its own request.
    if (!kit::isCanonicalDecimal(number)) co_return contactOutcomeText(kit::ContactOutcome::Invalid);
    kit::Task<kit::ContactListResult> fetch = kit::fetchContacts(client);
    const kit::ContactListResult listed = co_await fetch;
    if (!listed.contacts) co_return failureOf(listed.outcome, sessionCheck);
    std::int64_t revision = 0;
    for (const kit::ContactRecord& contact : *listed.contacts) {
        if (contact.userNumber == number) revision = contact.relationRevision;  // the last one wins
    }
    if (revision < 1) co_return PeerText::ContactUpdateFailed;
    kit::Task<kit::ContactChangeResult> remove = kit::removeContact(client, number, revision);
    const kit::ContactChangeResult removed = co_await remove;
    co_return answerOf(removed, sessionCheck);
}

// The relation revision of the incoming request from `number`; the last one listed wins, 0 when
// there is none.
std::int64_t requestRevision(const kit::CachedContacts& lists, const QString& number) {
    std::int64_t revision = 0;
    for (const kit::ContactRequestRecord& request : lists.incomingRequests) {
        if (request.userNumber == number) revision = request.relationRevision;
    }
    return revision;
}

}  // namespace

// ---- What every action shares ----

std::optional<PeerText> PeerProjection::connectionRefusal() const {
    const std::optional<bool> path = session.networkPathAvailable();
    if (path.has_value() && !*path) return PeerText::NoConnection;
    if (!session.isDeviceSessionBound() || !sessionConnected()) return PeerText::ConnectionRecovering;
    return std::nullopt;
}

void PeerProjection::raiseRefusal(PeerText code) {
    emit notice(PeerNotice{true, code, PeerText::None});
}

void PeerProjection::takeBusy() {
    busy = true;
    emit busyChanged(true);
}

void PeerProjection::startAction(kit::Task<void> task) {
    actionTask = std::move(task);
    actionTask.start();
}

// ---- Entry methods ----

void PeerProjection::addContact(const QString& number) {
    const QString trimmed = number.trimmed();
    if (trimmed.isEmpty()) return raiseRefusal(PeerText::EnterNumber);
    if (busy) return raiseRefusal(PeerText::WaitForOperation);
    if (const std::optional<PeerText> refusal = connectionRefusal()) return raiseRefusal(*refusal);
    takeBusy();
    std::optional<std::int64_t> revision;
    if (lookupView.kind == Peer::LookupKind::Found && lookupView.query == trimmed) revision = foundRelationRevision;
    kit::ContactClient& client = session.contactClient();
    ContactAction action = [&client, check = sessionCheck, trimmed, revision] {
        return addAction(client, check, trimmed, revision);
    };
    startAction(mutateContacts(PeerText::ContactRequestLabel, PeerText::ContactRequestSent, false, std::move(action)));
}

void PeerProjection::approve(const QString& userNumber) {
    answerRequest(userNumber, true);
}

void PeerProjection::reject(const QString& userNumber) {
    answerRequest(userNumber, false);
}

void PeerProjection::answerRequest(const QString& userNumber, bool accept) {
    const std::int64_t revision = requestRevision(contactsSnapshot, userNumber);
    if (revision < 1) return raiseRefusal(PeerText::RequestUpdateFailed);  // checked before busy
    if (busy) return raiseRefusal(PeerText::ActionBusy);
    takeBusy();
    kit::ContactClient& client = session.contactClient();
    ContactAction action = [&client, check = sessionCheck, accept, userNumber, revision] {
        return answerAction(client, check, accept, userNumber, revision);
    };
    // Only an accepted request creates a chat.
    startAction(accept ? mutateContacts(PeerText::ApproveLabel, PeerText::RequestApproved, true, std::move(action))
                       : mutateContacts(PeerText::RejectLabel, PeerText::RequestRejected, false, std::move(action)));
}

void PeerProjection::setBlocked(const QString& userNumber, bool blocked) {
    if (busy) return raiseRefusal(PeerText::ActionBusy);
    takeBusy();
    kit::ContactClient& client = session.contactClient();
    ContactAction action = [&client, check = sessionCheck, userNumber, blocked] {
        return blockAction(client, check, userNumber, blocked);
    };
    const PeerText label = blocked ? PeerText::BlockLabel : PeerText::UnblockLabel;
    const PeerText success = blocked ? PeerText::UserBlocked : PeerText::UserUnblocked;
    startAction(mutateContacts(label, success, true, std::move(action)));
}

void PeerProjection::deleteContact(const QString& userNumber) {
    if (busy) return raiseRefusal(PeerText::ActionBusy);
    takeBusy();
    kit::ContactClient& client = session.contactClient();
    ContactAction action = [&client, check = sessionCheck, userNumber] {
        return deleteAction(client, check, userNumber);
    };
    startAction(mutateContacts(PeerText::DeleteContactLabel, PeerText::None, false, std::move(action)));
}

// ---- The mutation ----

kit::Task<void> PeerProjection::mutateContacts(PeerText label, PeerText success, bool refreshChats,
                                               ContactAction action) {
    const ActionExit exit([this] {
        busy = false;
        if (alive) emit busyChanged(false);
    });
    if (const std::optional<PeerText> refusal = connectionRefusal()) {
        raiseRefusal(*refusal);
        co_return;
    }
    ++mutationCounter;
    // The lists may predate the change: only the own picture stays wanted until both are fetched.
    avatarConflicts.clear();
    applyAvatarReferences({}, gatherAvatarReferences().agreed());
    RefreshHold hold(contactsRefresh);

    kit::Task<std::optional<PeerText>> running = action();
    const std::optional<PeerText> failure = co_await running;
    if (!alive) co_return;

    if (!failure) {
        if (success != PeerText::None) emit notice(PeerNotice{false, success, PeerText::None});
        const std::uint64_t mutations = mutationCounter;
        kit::Task<kit::CatalogResult<kit::ContactCatalogSnapshot>> refresh = session.contactCatalog().refresh();
        const kit::CatalogResult<kit::ContactCatalogSnapshot> refreshed = co_await refresh;
        if (!alive) co_return;
        if (refreshed.value) {
            applyContacts(*refreshed.value, mutations);
            if (!refreshed.value->cacheCurrent) {
                contactsRefresh.want();
                contactsRefresh.kick(0);  // runs once the hold is given back
            }
        } else {
            if (refreshed.failure.source == kit::CatalogSource::ContactRequest &&
                contactSignInRefused(refreshed.failure.contact)) {
                if (sessionCheck) sessionCheck();
            } else {
                emit notice(PeerNotice{true, PeerText::ContactListRefreshFailed, label});
            }
            contactsRefresh.want();
            contactsRefresh.kick(0);
        }
    } else if (*failure != PeerText::None) {
        emit notice(PeerNotice{true, *failure, label});
    }

    hold.release();
    if (!failure && refreshChats) {
        chatsRefresh.want();
        chatsRefresh.kick(0);
    }
    if (chatsAppliedCounter != mutationCounter) {
        chatsRefresh.want();
        chatsRefresh.kick(0);
    }
    if (contactsAppliedCounter != mutationCounter) {
        contactsRefresh.want();
        contactsRefresh.kick(0);
    }
}

}  // namespace vesk::app
