// The one timing record of the client layer: every delay, timeout and back-off of the kit is a
// field here with its default written out, so that tests can shorten them all in one place and
// no code holds a literal duration. Durations are milliseconds.
#pragma once

#include <cstdint>

namespace vesk::kit {

struct KitTimings {
    // An HTTP exchange gives up when its reply has not finished this long after sending.
    int exchangeTimeoutMs = 30000;
    // The network access manager aborts a transfer that moves no bytes for this long.
    int transferTimeoutMs = 15000;
    // A logout's drain tests the busy flag again after this pause.
    int drainPollMs = 10;
    // Attachment work: the first back-off of a step that asked to retry later, and the cap of its
    // doubling.
    int attachmentRetryFirstMs = 1000;
    int attachmentRetryMaxMs = 60000;

    // ---- Network work of the application session (session/) ----
    // Reconnect and enrolment back-off: the first delay, doubled per step up to the cap.
    std::int64_t reconnectBaseMs = 1000;
    std::int64_t reconnectCapMs = 30000;
    // A service's Retry-After is held to this range (the multiplication by 1000 happens after the
    // seconds were clamped to the ceiling, so it cannot overflow).
    std::int64_t retryAfterFloorMs = 250;
    std::int64_t retryAfterCeilingMs = 300000;
    // The service refused this client build: shown this long before the next attempt (15 min).
    std::int64_t clientTooOldPauseMs = 900000;
    // Every failure without its own rule waits this long (before jitter).
    std::int64_t otherFailurePauseMs = 60000;
    // A switched network path ends a reconnect wait early at most once in this span.
    std::int64_t switchWakeSpacingMs = 10000;
    // The sync retry timer of a connection with work left over: first interval, doubled per arming
    // up to the cap.
    std::int64_t syncRetryFirstMs = 5000;
    std::int64_t syncRetryCapMs = 300000;
    // ---- end network work ----

    // ---- Delivery wait and read reports of the application session (session/) ----
    // A delivery wait looks at the sync counters again after this pause.
    int deliveryPollMs = 50;
    // Read reports: the back-off after a failed round, doubled per failed round up to the cap.
    int readReportRetryFirstMs = 1000;
    int readReportRetryCapMs = 60000;
    // ---- end delivery wait and read reports ----
};

// The update checker's timings; the session worker passes the defaults.
struct UpdateTimings {
    // Next check after a successful one; also the length of the download budget window and the
    // wait after a failed installer start (6 h).
    int checkIntervalMs = 21600000;
    // Next check after a failed check, download or manifest storage (10 min).
    int retryIntervalMs = 600000;
    // The largest Range request, and the slack of the per-build download budget (bytes).
    std::int64_t chunkBytes = 262144;
    // Pause before appending a received chunk again after a failed write.
    int appendRetryMs = 300;
    // Added to the rest of a spent budget window before the next check.
    int budgetGraceMs = 1000;
};

// The WebSocket's four durations (milliseconds); the session passes these values.
struct WebSocketTimings {
    // From opening the socket until the session is ready.
    std::int32_t connectDeadline = 20000;
    // From opening the socket until the first message arrives.
    std::int32_t firstFrameDeadline = 10000;
    // From writing a command until its reply.
    std::int32_t commandReplyTimeout = 30000;
    // Interval of the keep-alive pings once the socket has connected.
    std::int32_t keepAlivePeriod = 10000;
};

}  // namespace vesk::kit
