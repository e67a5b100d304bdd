/*
 * Turns the answers of two HTTP lookups into typed outcomes that a caller can switch on. Each
 * fetch coroutine builds a request, awaits the exchange and hands the outcome to its reader, which
 * judges the status before it parses the body. Both readers share the field checks in the unnamed
 * namespace, so a generation, a status or a bundle obeys the same rules in either answer. The chat
 * lookup also gives its reader the URL and generation it asked for, to compare with what came
 * back.
 */
#include "kit/account_sync/key_lookups.h"

#include "kit/http/http_exchange.h"
#include "kit/http/http_status.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"
#include "kit/limits.h"
#include "kit/runtime/account_limits.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

#include <utility>

namespace vesk::kit {
namespace {

const QString kActive = QStringLiteral("active");
const QString kWithdrawn = QStringLiteral("withdrawn");

// A generation of 1..2147483647.
std::optional<std::int64_t> readGenerationNumber(const QJsonValue& value) {
    // The upper bound keeps an accepted number within a signed 32-bit integer although it travels
    // as 64 bits: 2147483647 passes, 2147483648 gives nullopt.
    const std::optional<std::int64_t> generation = readJsonPositiveInteger(value);
    if (!generation || *generation > kMaxAccountGeneration) return std::nullopt;
    return generation;
}

// "active" or "withdrawn", compared as JSON values: a number or any other type is refused.
std::optional<QString> readKeyStatus(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    const QString status = value.toString();
    if (status != kActive && status != kWithdrawn) return std::nullopt;
    return status;
}

// A bundle string of 1..2048 UTF-8 bytes.
std::optional<QString> readBundleText(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    const QString bundle = value.toString();
    // The limit counts UTF-8 bytes, not QString's UTF-16 units: 1025 letters of two bytes each
    // make 2050 bytes and are refused.
    const qsizetype bytes = bundle.toUtf8().size();
    if (bytes == 0 || bytes > kMaxTrustKeyMaterialBytes) return std::nullopt;
    return bundle;
}

std::optional<AccountKeyGeneration> readKeyGeneration(const QJsonValue& element) {
    if (!element.isObject()) return std::nullopt;
    const QJsonObject object = element.toObject();
    const std::optional<std::int64_t> generation = readGenerationNumber(object.value(QLatin1String("generation")));
    const std::optional<QString> status = readKeyStatus(object.value(QLatin1String("status")));
    const std::optional<QString> bundle = readBundleText(object.value(QLatin1String("capabilityBundle")));
    const QJsonValue publicKey = object.value(QLatin1String("publicKey"));
    if (!generation || !status || !bundle || !publicKey.isString()) return std::nullopt;
    // The key must decode and have the exact length for the element to count, though the returned
    // struct leaves it out.
    const std::optional<QByteArray> key = decodeStrictBase64(publicKey.toString());
    if (!key || key->size() != kAccountKeyPublicKeyBytes) return std::nullopt;
    return AccountKeyGeneration{*generation, *status, *bundle};
}

AccountKeysOutcome keysOutcome(AccountKeysKind kind) { return AccountKeysOutcome{kind, {}}; }

ChatAccountCapability capabilityOutcome(ChatCapabilityKind kind) { return ChatAccountCapability{kind, {}, false}; }

}  // namespace

// The transient statuses are picked out before the catch-all for anything but 200; in the other
// order a 503 would come back as Malformed instead of RetryLater. An empty list is Fetched with no
// generations.
AccountKeysOutcome readAccountKeysAnswer(const HttpOutcome& outcome) {
    if (!outcome.answer) return keysOutcome(AccountKeysKind::RetryLater);
    const HttpAnswer& answer = *outcome.answer;
    if (answer.status == kHttpUnauthorized || answer.status == kHttpForbidden) {
        return keysOutcome(AccountKeysKind::Unauthorized);
    }
    if (isTransientHttpStatus(answer.status)) return keysOutcome(AccountKeysKind::RetryLater);
    if (answer.status != kHttpOk) return keysOutcome(AccountKeysKind::Malformed);

    const std::optional<QJsonObject> body = parseJsonObject(answer.body);
    if (!body) return keysOutcome(AccountKeysKind::Malformed);
    const QJsonValue list = body->value(QLatin1String("generations"));
    if (!list.isArray()) return keysOutcome(AccountKeysKind::Malformed);

    AccountKeysOutcome result = keysOutcome(AccountKeysKind::Fetched);
    QSet<std::int64_t> seen;
    for (const QJsonValue& element : list.toArray()) {
        std::optional<AccountKeyGeneration> generation = readKeyGeneration(element);
        // A repeated generation spoils the whole answer and drops the entries gathered so far: 3,
        // 2, 3 gives Malformed, not two generations.
        if (!generation || seen.contains(generation->generation)) return keysOutcome(AccountKeysKind::Malformed);
        seen.insert(generation->generation);
        result.generations.append(std::move(*generation));
    }
    return result;
}

ChatAccountCapability readChatCapabilityAnswer(const HttpOutcome& outcome, const QUrl& requested,
                                               std::optional<std::int64_t> generation) {
    if (!outcome.answer) return capabilityOutcome(ChatCapabilityKind::RetryLater);
    const HttpAnswer& answer = *outcome.answer;
    // Compared before the status, so that a 404 from another URL is Malformed and not NotFound, on
    // which prepareOutboundRow would record the row as unpreparable.
    if (answer.url != requested) return capabilityOutcome(ChatCapabilityKind::Malformed);
    if (answer.status == kHttpUnauthorized) return capabilityOutcome(ChatCapabilityKind::Unauthorized);
    // Kept apart from 401, unlike in the key list: prepareOutboundRow raises
    // AuthenticationRequired for a 401 but records a 403 against the row.
    if (answer.status == kHttpForbidden) return capabilityOutcome(ChatCapabilityKind::Forbidden);
    if (answer.status == kHttpNotFound) return capabilityOutcome(ChatCapabilityKind::NotFound);
    if (isTransientHttpStatus(answer.status)) return capabilityOutcome(ChatCapabilityKind::RetryLater);
    if (answer.status != kHttpOk) return capabilityOutcome(ChatCapabilityKind::Malformed);

    const std::optional<QJsonObject> body = parseJsonObject(answer.body);
    if (!body) return capabilityOutcome(ChatCapabilityKind::Malformed);
    const std::optional<std::int64_t> outer = readGenerationNumber(body->value(QLatin1String("generation")));
    const std::optional<QString> status = readKeyStatus(body->value(QLatin1String("status")));
    const std::optional<QString> bundle = readBundleText(body->value(QLatin1String("capabilityBundle")));
    if (!outer || !status || !bundle) return capabilityOutcome(ChatCapabilityKind::Malformed);
    // Without a requested generation, whichever one the service names can pass; asking for 5 and
    // getting 6 is Malformed.
    if (generation && *generation != *outer) return capabilityOutcome(ChatCapabilityKind::Malformed);
    const std::optional<QJsonObject> bundleObject = parseJsonObject(bundle->toUtf8());
    if (!bundleObject) return capabilityOutcome(ChatCapabilityKind::Malformed);
    // The bundle is JSON text inside the JSON answer and carries its own generation; an outer 7
    // around an inner 6 is refused.
    const std::optional<std::int64_t> inner = readJsonPositiveInteger(bundleObject->value(QLatin1String("generation")));
    if (!inner || *inner != *outer) return capabilityOutcome(ChatCapabilityKind::Malformed);
    // A withdrawn capability is still Fetched, so callers must look at active before using the
    // bundle.
    return ChatAccountCapability{ChatCapabilityKind::Fetched, *bundle, *status == kActive};
}

// The parameters are taken by value because the Task starts only when awaited, by which time a
// caller's temporaries may be gone.
Task<AccountKeysOutcome> fetchAccountKeys(KeyLookupContext context, QString bearerToken) {
    HttpRequest request;
    request.url = endpointPath(*context.endpoints, QStringLiteral("v1/account/keys"));
    request.bearer = std::move(bearerToken);
    Task<HttpOutcome> exchange = runHttpExchange(context.network, std::move(request));
    const HttpOutcome outcome = co_await exchange;
    co_return readAccountKeysAnswer(outcome);
}

Task<ChatAccountCapability> fetchChatAccountCapability(KeyLookupContext context, QString bearerToken,
                                                       QString chatId, std::optional<std::int64_t> generation) {
    // Checked before the id goes into the URL; a generation of 0 or 2147483648 ends here without a
    // request.
    if (!isUuidText(chatId) || (generation && (*generation < 1 || *generation > kMaxAccountGeneration))) {
        co_return capabilityOutcome(ChatCapabilityKind::Malformed);
    }
    HttpRequest request;
    request.url = chatAccountCapabilityEndpoint(*context.endpoints, chatId, generation);
    request.bearer = std::move(bearerToken);
    request.responseBound = kChatCapabilityResponseBound;
    // Copied before request is moved into the exchange, since the reader needs the URL afterwards.
    const QUrl requested = request.url;
    Task<HttpOutcome> exchange = runHttpExchange(context.network, std::move(request));
    const HttpOutcome outcome = co_await exchange;
    co_return readChatCapabilityAnswer(outcome, requested, generation);
}

}  // namespace vesk::kit
