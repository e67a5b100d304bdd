// How one AttachmentTransfer lives in the runtime database, and the row functions every transfer
// operation goes through (the store's own and the account-security transaction's).
//
// A transfer is one row of runtime_attachment_transfers, exactly chunkCount rows of
// runtime_attachment_chunks, a runtime_attachment_prepare_intents row exactly when it carries
// application metadata (a zero-length BLOB for empty metadata), and, from its insertion on, one
// runtime_attachment_message_correlations row with item id "attachment:" + transfer id.
//
// These functions never begin, commit or roll back: the caller holds the store lock and has a
// transaction open, and rolls it back when a write answers failure. A write refuses (and writes
// nothing) any transfer that breaks AttachmentTransfer::isValid or whose generation does not fit
// a signed 64-bit integer.
#pragma once

#include "ports/account_security_status.h"
#include "ports/attachment_transfer_store_result.h"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk::runtime {

struct AttachmentTransferRead {
    RecordLoadStatus code = RecordLoadStatus::failed;  // failed also when corrupt
    std::optional<AttachmentTransfer> transfer;  // present only when found
};

// Reads a transfer with its prepare intent and chunks. A row is corrupt when a column has the
// wrong storage class or lies out of range, when more than one row answers, or when the assembled
// transfer breaks the invariant (chunk rows not numbered 0..chunkCount-1 among others); a corrupt
// transfer is never handed out in part. Writes nothing.
AttachmentTransferRead readAttachmentTransfer(sqlite3* connection, std::string_view transferId);

// Writes the whole transfer: as a new row with its correlation (insert) or over the existing row
// (update, which must match exactly one row), then its prepare intent and chunk rows. An update
// rewrites `state`, so the schema's state triggers run on every state change written here.
bool writeAttachmentTransferRow(sqlite3* connection, const AttachmentTransfer& transfer, bool insert);

// writeAttachmentTransferRow with insert false.
bool updateAttachmentTransferRow(sqlite3* connection, const AttachmentTransfer& transfer);

// Writes `changed` over `stored`, the transfer as this transaction read it, touching only what
// differs: the transfer row (always rewritten, so the state triggers see every state change), the
// prepare intent when the metadata changed, and the chunk rows whose values changed. The stored
// result is exactly that of updateAttachmentTransferRow(changed). Both must be the same transfer
// with the same chunk count; otherwise it falls back to the whole rewrite.
bool updateAttachmentTransferRow(sqlite3* connection, const AttachmentTransfer& stored,
                                 const AttachmentTransfer& changed);

// Inserts a download just created from its descriptor (inbound, AwaitingDownload, with its
// attachment id and crypto record). ok, invalid (not such a transfer), conflict (the id is
// taken; the stored row is left alone), unavailable (storage failure or a corrupt stored row).
AccountSecurityStatus insertInboundAttachmentTransfer(sqlite3* connection, const AttachmentTransfer& transfer);

// Inserts an upload in one of the states an upload may begin in: AwaitingSource as an initial
// transfer, MaterialReady with every chunk Pending, or Uploaded by reuse with every chunk Reused
// (both with source, attachment id and crypto record, no chunk identity or key). Answers as the
// inbound insertion.
AccountSecurityStatus insertOutboundAttachmentTransfer(sqlite3* connection, const AttachmentTransfer& transfer);

// ok with `transfer` set, notFound, or unavailable (storage failure or corrupt row).
AccountSecurityStatus lookupAttachmentTransferRow(sqlite3* connection, std::string_view transferId,
                                                  AttachmentTransfer& transfer);

// The transfer's upload attempt row. No row: an attempt with attemptSequence 0 and an empty
// transfer id. Nothing when the statement fails, a column has the wrong class or lies outside the
// bounds of AttachmentUploadAttempt, or a second row answers.
std::optional<AttachmentUploadAttempt> readAttachmentUploadAttempt(sqlite3* connection, std::string_view transferId);

}  // namespace vesk::runtime
