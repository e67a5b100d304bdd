// The inbox entries: adopting the account envelopes the service delivers, processing, listing and
// confirming inbox copies, the history frontier of the account sync, and the per-copy keys of an
// abuse report.
//
// Request texts are read with copyBoundedText, so a NUL byte refuses them like an over-long view.
// An inbox record is written only when it fits whole: its envelope, message, chat and sender ids
// are exactly 36 characters, its sender's security id 1..19, and a rejected copy carries one of the
// four known rejection reasons; anything else is refused as unavailable with the result zeroed.
#pragma once

#include <vesk/runtime.h>

#include "handle/account_entry_frame.h"
#include "ports/account_inbound_envelope_v2.h"
#include "ports/account_inbound_record.h"
#include "ports/account_report_disclosure.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

// The open copies an inbox may hold before adopt refuses more: the adopt and the adopt-extended
// entry.
inline constexpr std::uint64_t kAdoptPendingBound = 500;
inline constexpr std::uint64_t kAdoptExtendedPendingBound = 1000;

struct AccountAdoption {
    AccountInboundEnvelopeV2 envelope;
    bool delivered = false;
};

// The envelope of an adopt request; none when a view does not fit its bound, the scheme is not
// "vesk-account-v2", cryptoVersion is not 2 or delivered is above 1.
std::optional<AccountAdoption> adoptionOf(const VeskRuntimeAccountInboundRequestV2& request);

// The inbox request forms, one per entry.
enum class AccountInboxCall : std::uint32_t {
    process = 0,
    pending = 1,
    confirm = 2,  // acknowledgement and rejection
    frontier = 3,
    advance = 4,
};

struct AccountInboxArguments {
    std::string accountEnvelopeId;
    std::string messageId;
    std::int64_t sequence = 0;
    bool awaitingConfirmation = false;
};

// The arguments of an inbox request for `call`; none when it names what that entry does not take.
std::optional<AccountInboxArguments> inboxArgumentsOf(const VeskRuntimeAccountInboxRequestV2& request,
                                                      AccountInboxCall call);

// The status, and the record when there is one.
AccountWork writeInboxResult(AccountSecurityStatus status, const AccountInboundRecord* record,
                             VeskRuntimeAccountInboxResultV2& result);

// The status, and on success the one or two disclosure entries.
AccountWork writeDisclosureResult(const AccountReportDisclosureResult& answer,
                                  VeskRuntimeAccountReportDisclosureResultV2& result);

}  // namespace vesk::runtime
