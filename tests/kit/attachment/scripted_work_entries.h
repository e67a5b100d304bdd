// Entries of the runtime facade for the attachment work tests: the real runtime answers every step
// (a fresh profile has nothing to do), except where the script holds work of its own: chunks to
// download, chunks to upload, a reuse decision, attachments to hand on. The scripted entries
// record what the work sent back, so tests see exactly which steps ran and what they recorded.
//
// One script at a time (a process-wide value, the session thread only); reset() before each test.
#pragma once

#include "kit/runtime/runtime.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace vesk::kit::testing {

inline constexpr char kScriptedDownloadTransfer[] = "down-transfer-1";
inline constexpr char kScriptedUploadTransfer[] = "up-transfer-1";
inline constexpr char kScriptedReuseTransfer[] = "reuse-transfer-1";
inline constexpr std::uint64_t kScriptedUploadPlaintext = 1000;

struct WorkScript {
    // Download: while downloads > 0 the next-chunk step hands out chunk 0 of the download transfer;
    // a recorded Downloaded result takes one off and answers Proceed, any other RetryLater.
    int downloads = 0;
    int downloadHandouts = 0;
    QList<std::uint32_t> recordedDownloads;  // the recorded result kinds
    // Upload: while uploads > 0 the next-chunk step hands out the single chunk of a 1000-byte
    // attachment; a recorded Stored or AlreadyStored takes one off and answers Recorded, any other
    // result answers Waiting (retry later).
    int uploads = 0;
    int uploadHandouts = 0;
    QList<std::uint32_t> recordedUploads;
    // Reuse: a pending decision until it is applied; the decisions applied.
    bool reusePending = false;
    QList<std::uint32_t> appliedDecisions;
    // Account attachments handed on while this is above 0.
    int queueable = 0;
    int queued = 0;

    void reset() { *this = WorkScript{}; }
};

WorkScript& workScript();

// The real entries with the scripted ones in place.
RuntimeEntries scriptedWorkEntries();

// The encrypted bytes of the scripted upload chunk.
QByteArray scriptedUploadBytes();

}  // namespace vesk::kit::testing
