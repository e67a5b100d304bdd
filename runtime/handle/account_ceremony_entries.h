// The key ceremony entries: preparing this device's enrolment intent with the account's escrow,
// recovering the account master from escrow, revealing and acknowledging the registration key,
// and parsing a typed recovery key (the one entry that takes no handle).
//
// The preparation answers its own (status, outcome) pairs, two of them outside the account
// status range (12 rejected permanently, 13 missing device identity). The registration key is a
// secret: the runtime's text of it is wiped on every path, and the recovery secret a request
// carries is copied only into a wiping buffer.
#pragma once

#include <vesk/runtime.h>

#include "account_runtime/account_key_ceremony.h"
#include "handle/account_entry_frame.h"
#include "ports/account_bootstrap.h"
#include "ports/account_recovery_input.h"
#include "ports/device_enrollment_operations.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::runtime {

// The bootstrap a ceremony request names; none for a mode other than 1 or 2 or an id over its
// bound.
std::optional<AccountBootstrap> ceremonyBootstrapOf(const VeskRuntimeAccountCeremonyRequestV2& request);

struct AccountEnrollmentArguments {
    EnrollmentPreparationRequest request;
    AccountBootstrap bootstrap;
};

// What an enrolment preparation request carries (the enrolment text is the account id); none for
// a mode other than 1 or 2 or a view that does not fit its bound.
std::optional<AccountEnrollmentArguments> enrollmentArgumentsOf(const VeskRuntimeAccountCeremonyRequestV2& request);

struct AccountRecoveryArguments {
    AccountBootstrap bootstrap;
    AccountRecoveryInput input;
    std::string bundle;
};

// What a master recovery request carries; none when a view does not fit its bound.
std::optional<AccountRecoveryArguments> recoveryArgumentsOf(const VeskRuntimeAccountCeremonyRequestV2& request);

// The status and, on success, the bundle and the new escrow.
AccountWork writeRecoveryResult(const AccountKeyCeremonyResult& answer, VeskRuntimeAccountCeremonyResultV2& result);

// The preparation's answer: its kind (0..9) becomes (status, outcome); a ready or completed
// answer also gives the device id (exactly 36 bytes), the request body (at most 32768 bytes) and
// the revision. Another kind leaves the prefill.
AccountWork writeEnrollmentPreparation(std::int32_t kind, std::string_view deviceId, std::string_view body,
                                       std::uint64_t revision, VeskRuntimeAccountCeremonyResultV2& result);

// The registration-key answer: status + 1 for 0..5, the enrolment summary as keyState (1..3,
// else 0), and with status 0 the key text (at most 19 bytes, else FAILURE).
void writeRegistrationKey(std::int32_t status, std::string_view keyText, std::int32_t summary,
                          VeskRuntimeRegistrationKeyResultV1& result) noexcept;

}  // namespace vesk::runtime
