// The logout journal's answers as the client reads them: the first 164 bytes are a journal result
// struct (status, ids and receipt secret as the journal writes them); the rest drives one effect
// callback (effect number and the three texts). Properties: a transcript is read only from
// lower-case UUID ids with a logout and user id other than nil; its request body is empty exactly
// without a device id and otherwise parses back to the four ids and the 32-byte secret in
// unpadded URL-safe Base64; the effect callback calls the effect function only for an effect 1..4
// with the context's three texts, passing that effect on, and answers 7 otherwise.
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "kit/auth/logout_journal_handle.h"
#include "kit/auth/logout_transcript.h"
#include "kit/http/value_checks.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>

using namespace vesk::kit;

namespace {

constexpr std::int32_t kDone = 1;
constexpr std::int32_t kRefused = 7;

void checkTranscript(const VeskRuntimeResumeLogoutResultV1& result) {
    const std::optional<LogoutTranscript> transcript = readLogoutTranscript(result);
    if (!transcript) return;
    FUZZ_CHECK(isUuidText(transcript->logoutId) && isUuidText(transcript->userId));
    FUZZ_CHECK(transcript->deviceId.isEmpty() || isUuidText(transcript->deviceId));
    FUZZ_CHECK(transcript->receiptSecret ==
               QByteArray(reinterpret_cast<const char*>(result.receiptSecret), sizeof result.receiptSecret));
    const QByteArray body = buildLogoutBody(*transcript);
    FUZZ_CHECK(body.isEmpty() == transcript->deviceId.isEmpty());
    if (body.isEmpty()) return;
    FUZZ_CHECK(body.startsWith("{\"deviceId\":\"") && !body.contains(' '));
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    FUZZ_CHECK(object.size() == 4);
    FUZZ_CHECK(object.value(QStringLiteral("deviceId")).toString() == transcript->deviceId);
    FUZZ_CHECK(object.value(QStringLiteral("logoutId")).toString() == transcript->logoutId);
    FUZZ_CHECK(object.value(QStringLiteral("userId")).toString() == transcript->userId);
    const QString secret = object.value(QStringLiteral("receiptSecret")).toString();
    FUZZ_CHECK(secret.size() == 43);
    FUZZ_CHECK(QByteArray::fromBase64(secret.toLatin1(), QByteArray::Base64UrlEncoding) == transcript->receiptSecret);
}

VeskRuntimeText viewOf(const std::string& text) { return VeskRuntimeText{text.data(), text.size()}; }

void checkEffect(FuzzInput& input) {
    LogoutEffectContext context;
    context.profile = "0a1b2c3d-0000-4000-8000-00000000000a";
    context.userId = context.profile;
    context.deviceId = "0d0d0d0d-0000-4000-8000-00000000000d";
    std::uint32_t called = 0;
    const LogoutEffectFunction effect = [&called](LogoutEffect which) -> unsigned {
        called = static_cast<std::uint32_t>(which);
        return kDone;
    };
    context.effect = &effect;
    const std::uint32_t number = input.u32();
    const std::uint8_t chosen = input.u8();
    const std::string texts[3] = {input.bytes(64), input.bytes(64), input.bytes(64)};
    // Each text is the context's own unless its bit is set.
    const std::string own[3] = {context.profile.toStdString(), context.userId.toStdString(),
                                context.deviceId.toStdString()};
    VeskRuntimeText views[3];
    bool matches = true;
    for (int i = 0; i < 3; ++i) {
        const bool fuzzed = (chosen >> i) & 1;
        views[i] = viewOf(fuzzed ? texts[i] : own[i]);
        if (fuzzed && texts[i] != own[i]) matches = false;
    }
    const bool nullText = (chosen >> 3) & 1;
    const std::int32_t answer = dispatchLogoutEffect(reinterpret_cast<std::uint64_t>(&context), number,
                                                     nullText ? nullptr : &views[0], &views[1], &views[2]);
    const bool valid = matches && !nullText && number >= 1 && number <= 4;
    FUZZ_CHECK(answer == (valid ? kDone : kRefused));
    FUZZ_CHECK(called == (valid ? number : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VeskRuntimeResumeLogoutResultV1 result;
    std::memset(&result, 0, sizeof result);
    std::memcpy(&result, data, std::min(size, sizeof result));
    checkTranscript(result);
    const std::size_t rest = size > sizeof result ? size - sizeof result : 0;
    FuzzInput input(data + (size - rest), rest);
    checkEffect(input);
    return 0;
}
