// The one timing record of the application layer: every delay, timeout and back-off of the
// session worker, its projections and the desktop shell is a field here with its default
// written out, so that tests can shorten them in one place and no code holds a literal
// duration. Durations are milliseconds.
#pragma once

#include "kit/timings.h"

namespace vesk::app {

struct AppTimings {
    // The avatar loader starts this long after the first of a burst of requests to start it, on
    // the event loop, so that a burst of list changes starts it once.
    int avatarLoadDeferMs = 0;

    // ---- The session worker ----
    // The network client's exchange and transfer timeouts (its drain poll is the logouts').
    kit::KitTimings network;
    // The update checker: a check at start-up, then every 21600000 ms after a successful one and
    // 600000 ms after a failed one; installer pieces of 262144 bytes.
    kit::UpdateTimings updates;
    // Opening the signed-in profile's local runtime: how long one call waits for the profile's
    // owner lock, the pause after a busy answer, and the most calls made before giving up.
    int localRuntimeWaitMs = 250;
    int localRuntimeBusyRetryMs = 100;
    int localRuntimeBusyCalls = 20;
    // The account check polls this often until the device session is bound.
    int accountSummaryPollMs = 200;
    // An unanswered account deletion is tried again after this, then after twice this.
    int accountDeletionRetryMs = 1000;
    // ---- end of the session worker ----

    // ---- The peer projection ----
    // The refresh passes of the chat list and the contacts: the first back-off wait after a failed
    // pass (and the wait after a success), doubling up to the cap.
    int peerRefreshFirstRetryMs = 1000;
    int peerRefreshRetryCapMs = 60000;
    // The pause before a chat list pass asked for by a reconnect or by message events, and before
    // the pass of both lists that presence events ask for, so that a burst gives one pass of each.
    int peerListPassDelayMs = 120;
    // ---- end of the peer projection ----

    // ---- The peer projection's event reactions and avatar references ----
    // The pause between the first runtime message announcement of a burst and the one re-read of
    // the chats' newest items it leads to.
    int peerPreviewsRereadMs = 50;
    // The pause before the passes a new disagreement between the lists' avatar references asks for.
    int peerAvatarConflictPassDelayMs = 120;
    // ---- end of the peer projection's event reactions and avatar references ----

    // ---- The application model ----
    // A secret copied to the clipboard (a new account's recovery key) is taken off it this long
    // after the copy, if the clipboard still holds it.
    int secretClipboardClearMs = 60000;
    // ---- end of the application model ----
    // ---- The conversation projection ----
    // The single-shot refresh that a burst of events starts once (never restarted), the poll of
    // the peer's key-change notice, and the pause before the next photo pass.
    int conversationRefreshMs = 50;
    int conversationKeyPollMs = 2000;
    int conversationPhotoPassMs = 10;
    // ---- end of the conversation projection ----
    // ---- The desktop shell ----
    // With the window hidden or minimised, the person counts as away after this.
    int shellAwayMs = 60000;
    // A notification-area icon the desktop refused is tried again this often, this many times.
    int shellIconRetryMs = 2000;
    int shellIconRetries = 30;
    // The longest wait for each step of handing over to a running instance (and of probing a
    // socket file left behind).
    int handOverConnectMs = 2000;
    // While another program answers on the hand-over socket, the holder of the instance lock
    // tries to listen there again this often.
    int handOverListenRetryMs = 1000;
    // ---- end of the desktop shell ----
};

}  // namespace vesk::app
