// Trust in a peer's account keys as the facade reads and commands it.
//
// A trust answer is the account status with the stored trust revision. A read answering 1 whose
// stored trust carries the runtime's attention flag is reported as status 5 (the client's attention
// status, which classifyAccountStatus treats as Proceed for trust); the same flag on a command's
// answer is MalformedAnswer. The facade's command c is sent as the C kind c + 7.
#pragma once

#include "kit/runtime/request_texts.h"
#include "kit/runtime/runtime_result.h"

#include <vesk/runtime.h>

#include <QString>

#include <cstdint>

namespace vesk::kit {

struct AccountTrustAnswer {
    std::uint32_t status = 0;
    std::uint64_t trustRevision = 0;  // status 1 and 5 only
};

// userId a lower-case UUID, number 1..19 characters, keyMaterial 1..2048 UTF-8 bytes,
// keyGeneration 1..2147483647, expectedRevision not negative.
bool isValidTrustTarget(const QString& userId, const QString& number, const QString& keyMaterial,
                        std::int64_t keyGeneration, std::int64_t expectedRevision);

// The read's argument rule: userId empty or a lower-case UUID, number 1..19 characters.
bool isValidTrustReadTarget(const QString& userId, const QString& number);

VeskRuntimeAccountTrustRequestV2 accountTrustReadRequest(std::uint64_t generation, const QString& userId,
                                                         const QString& number, RequestTexts& views);
VeskRuntimeAccountTrustRequestV2 accountTrustCommandRequest(std::uint64_t generation, const QString& userId,
                                                            const QString& number, const QString& keyMaterial,
                                                            std::int64_t keyGeneration, std::int64_t expectedRevision,
                                                            std::uint8_t command, RequestTexts& views);

// A trust result after the entry returned `returnCode`; `command` applies the command rule.
RuntimeResult<AccountTrustAnswer> readAccountTrustResult(std::uint32_t returnCode,
                                                         const VeskRuntimeAccountTrustResultV2& result,
                                                         std::uint64_t generation, bool command);

}  // namespace vesk::kit
