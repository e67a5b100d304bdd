/*
 * Loads and changes the profile at "v1/me/profile". A load sends a GET; a save first turns the
 * edited fields into a PATCH body with profileChangeBody and sends nothing if that refuses them.
 * Both then run profileRequest, which allows one request per client, checks that the token is
 * still the same after the wait, and answers either the validated JSON object or one failure word.
 * The table of editable fields drives the checks in both directions, with separate bounds for sent
 * and received text.
 */
#include "kit/account/profile_client.h"

#include "kit/auth/authentication.h"
#include "kit/http/error_code.h"
#include "kit/http/http_exchange.h"
#include "kit/http/http_status.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"

#include <QChar>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonValue>
#include <QList>
#include <QUrl>

#include <utility>

namespace vesk::kit {
namespace {

const QString kProfilePath = QStringLiteral("v1/me/profile");
const QString kProfileDisplayName = QStringLiteral("displayName");
const QString kFullName = QStringLiteral("fullName");
const QString kBio = QStringLiteral("bio");
const QString kWebsite = QStringLiteral("website");
const QString kBirthDate = QStringLiteral("birthDate");
const QString kAge = QStringLiteral("age");
const QString kSchemeSeparator = QStringLiteral("://");
const QString kHttps = QStringLiteral("https");
const QString kHttpsPrefix = QStringLiteral("https://");

// The key is a reference on purpose: profileChangeBody recognises a field by the address of its
// key constant, so a rule holding a copy of the text would miss the checks special to that field.
struct FieldRule {
    const QString& key;
    qsizetype sentBound;
    qsizetype receivedBound;
};

// The editable fields in the order a change is checked.
const FieldRule kEditableFields[] = {
    {kFullName, kProfileNameBound, kProfileNameBound},
    {kBio, kProfileBioBound, kProfileBioBound},
    {kWebsite, kProfileWebsiteBound, kProfileStoredWebsiteBound},
    {kBirthDate, kProfileDateBound, kProfileDateBound},
};

ProfileAnswer failed(QLatin1String word) { return ProfileAnswer{std::nullopt, QString(word)}; }

// The word of any answer but a 200, in the order the statuses are decided (401 is handled first).
QLatin1String refusal(const HttpAnswer& answer) {
    const int status = answer.status;
    if (status == kHttpBadRequest) return kProfileInvalid;
    if (status == kHttpTooManyRequests) return kProfileRateLimited;
    // A 403 with any other code falls through to the protocol word.
    if (status == kHttpForbidden && readErrorCode(answer) == QLatin1String(kDeviceNotBoundCode)) {
        return kProfileUnavailable;
    }
    // Every status from 500 up, not only the 5xx class: none of them is a verdict on the request.
    if (status == kHttpRequestTimeout || status == kHttpTooEarly || status >= kHttpFirstServerError) {
        return kProfileNetwork;
    }
    return kProfileProtocol;
}

// The website as it is sent, or none: a bare host gets "https://" in front; the result must be a
// strict https URL with a host and without user information in its authority.
std::optional<QString> sentWebsite(const QString& text) {
    const QString candidate = text.contains(kSchemeSeparator) ? text : kHttpsPrefix + text;
    const QUrl url(candidate, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != kHttps || url.host(QUrl::FullyDecoded).isEmpty() ||
        url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@'))) {
        return std::nullopt;
    }
    // The text goes out as typed, apart from the prefix, and not as QUrl would normalise it.
    return candidate;
}

bool birthDateAllowed(const QString& text, const QDate& today) {
    if (!isIsoDate(text)) return false;
    const QDate date = QDate::fromString(text, Qt::ISODate);
    // Both ends are included: today and the earliest date itself are accepted.
    return date >= earliestBirthDate(today) && date <= today;
}

// An optional text member as received: absent and null pass, a string must fit `bound`.
bool optionalTextFits(const QJsonObject& object, const QString& key, qsizetype bound) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return true;
    return value.isString() && profileTextFits(value.toString(), bound);
}

}  // namespace

bool profileTextFits(const QString& text, qsizetype bound) {
    // Must come before the conversion, which would replace a lone surrogate with U+FFFD and so
    // hide it.
    if (!text.isValidUtf16()) return false;
    // A valid text's code points: a pair outside the Basic Multilingual Plane counts once.
    const QList<uint> codePoints = text.toUcs4();
    if (codePoints.size() > bound) return false;
    for (const uint codePoint : codePoints) {
        const QChar::Category category = QChar::category(codePoint);
        // Control characters include tab and line feed, and format characters include the
        // zero-width joiner, so text with line breaks or joined emoji is refused. Empty text
        // passes.
        if (category == QChar::Other_Control || category == QChar::Other_Format) return false;
    }
    return true;
}

bool isIsoDate(const QString& text) {
    // The bound serves as an exact length here, while the field rules use it as an upper limit.
    if (text.size() != kProfileDateBound) return false;
    const QDate date = QDate::fromString(text, Qt::ISODate);
    // "2023-02-29" gives an invalid date. Writing the date back and comparing refuses any spelling
    // the parser might accept but would not produce itself.
    return date.isValid() && date.toString(Qt::ISODate) == text;
}

QDate earliestBirthDate(const QDate& today) {
    // Counting days from the first of the month keeps the result valid on 29 February: if the
    // target year is not a leap year, 1 February plus 28 days is 1 March, where building the date
    // directly would give an invalid one.
    return QDate(today.year() - kProfileYearsBack, today.month(), 1).addDays(today.day() - 1);
}

// All or nothing: one bad field refuses the whole change. A field that is absent is left out of
// the body.
std::optional<QByteArray> profileChangeBody(const QJsonObject& fields, const QDate& today) {
    QJsonObject output;
    for (const FieldRule& rule : kEditableFields) {
        if (!fields.contains(rule.key)) continue;
        const QJsonValue value = fields.value(rule.key);
        // A JSON null is refused as input; a field is emptied by passing blank text.
        if (!value.isString()) return std::nullopt;
        QString text = value.toString().trimmed();
        if (!profileTextFits(text, rule.sentBound)) return std::nullopt;
        // Blank text is sent as null. This has to precede the checks below, or an empty website
        // would get a prefix and an empty birth date would be refused.
        if (text.isEmpty()) {
            output.insert(rule.key, QJsonValue::Null);
            continue;
        }
        if (&rule.key == &kFullName && !isShortText(text)) return std::nullopt;
        if (&rule.key == &kWebsite) {
            std::optional<QString> website = sentWebsite(text);
            if (!website) return std::nullopt;
            text = std::move(*website);
        }
        if (&rule.key == &kBirthDate && !birthDateAllowed(text, today)) return std::nullopt;
        output.insert(rule.key, text);
    }
    // An unknown key is refused rather than dropped: the person asked for something not sent.
    if (output.isEmpty() || output.size() < fields.size()) return std::nullopt;
    return QJsonDocument(output).toJson(QJsonDocument::Compact);
}

bool validateProfileObject(const QJsonObject& object) {
    const QJsonValue displayName = object.value(kProfileDisplayName);
    if (!displayName.isString()) return false;
    const QString name = displayName.toString();
    if (name.isEmpty() || name.contains(QChar(0)) || name.trimmed().isEmpty() ||
        !profileTextFits(name, kProfileNameBound)) {
        return false;
    }
    for (const FieldRule& rule : kEditableFields) {
        // Received text is only measured and searched for forbidden characters; it is not trimmed,
        // and a website is not held to the https rules for sending.
        if (!optionalTextFits(object, rule.key, rule.receivedBound)) return false;
    }
    const QJsonValue birthDate = object.value(kBirthDate);
    // Only the form is checked, not the range that birthDateAllowed demands of a sent date. An
    // empty string is refused, unlike null.
    if (birthDate.isString() && !isIsoDate(birthDate.toString())) return false;
    const QJsonValue age = object.value(kAge);
    if (age.isUndefined() || age.isNull()) return true;
    const std::optional<std::int64_t> years = readJsonInteger(age);
    return years && *years >= 0 && *years <= kProfileYearsBack;
}

std::optional<QJsonObject> parseProfileAnswer(const QByteArray& body) {
    std::optional<QJsonObject> object = parseJsonObject(body);
    if (!object || !validateProfileObject(*object)) return std::nullopt;
    // The object is returned whole, so members without a check above stay in it.
    return object;
}

Task<ProfileAnswer> profileRequest(ProfileClient& client, std::optional<QByteArray> body) {
    // Tested before the guard exists, since the guard of a refused call would otherwise clear the
    // running request's flag.
    if (client.inFlight) co_return failed(kProfileInProgress);
    // Clears the flag on every way out, the destruction of this frame while it waits included.
    const BusyGuard inFlight(client.inFlight);

    const BearerAuthorization sent = client.authorization.bearerAuthorization();
    // Signed out, closing and an unusable token all end in the same word.
    if (sent.state != BearerState::Available || !isOpaqueToken(sent.token)) co_return failed(kProfileUnavailable);

    HttpRequest request;
    request.url = endpointPath(*client.endpoints, kProfilePath);
    request.method = body ? QByteArrayLiteral("PATCH") : QByteArrayLiteral("GET");
    request.bearer = sent.token;
    request.jsonBody = std::move(body);
    request.responseBound = kProfileAnswerBound;

    Task<HttpOutcome> exchange = runHttpExchange(client.network, std::move(request));
    const HttpOutcome outcome = co_await exchange;

    // An answer to another sign-in than the current one says nothing about this one.
    const BearerAuthorization now = client.authorization.bearerAuthorization();
    // Comes before the answer is looked at, so a 401 meant for an old token is not reported
    // against the new one. A 200 that arrives after the token changed is dropped too.
    if (now.state != BearerState::Available || now.token != sent.token) co_return failed(kProfileUnavailable);
    if (!outcome.answer) co_return failed(kProfileNetwork);

    const HttpAnswer& answer = *outcome.answer;
    // Must be handled before refusal, which has no case for 401 and would call it a protocol
    // failure.
    if (answer.status == kHttpUnauthorized) {
        client.authorization.authorizationState();
        co_return failed(kProfileUnavailable);
    }
    if (answer.status != kHttpOk) co_return failed(refusal(answer));
    // A change is confirmed by the same full check as a load, so its answer must also carry a
    // valid display name.
    std::optional<QJsonObject> profile = parseProfileAnswer(answer.body);
    if (!profile) co_return failed(kProfileProtocol);
    co_return ProfileAnswer{std::move(profile), QString()};
}

Task<ProfileAnswer> loadProfile(ProfileClient& client) {
    Task<ProfileAnswer> request = profileRequest(client, std::nullopt);
    co_return co_await request;
}

Task<ProfileAnswer> saveProfile(ProfileClient& client, QJsonObject fields) {
    // The allowed birth dates are judged by the current day in UTC, not in local time. A refused
    // change returns before the in-flight flag is looked at, so it answers invalid even while
    // another request runs.
    std::optional<QByteArray> body = profileChangeBody(fields, QDateTime::currentDateTimeUtc().date());
    if (!body) co_return failed(kProfileInvalid);
    Task<ProfileAnswer> request = profileRequest(client, std::move(body));
    co_return co_await request;
}

}  // namespace vesk::kit
