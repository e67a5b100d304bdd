// ProfileClient: the signed-in account's profile on the service, read (GET "v1/me/profile") and
// changed (PATCH "v1/me/profile"). Every result is a ProfileAnswer: the service's profile object
// on success, otherwise one outcome word (the kProfile* words below).
//
// Contract:
// - What goes out is checked first: a change names only "fullName", "bio", "website" and
//   "birthDate", each a JSON string; texts are trimmed, bounded in code points, free of control
//   and format characters; a website is https with a host and no "@" in its authority; a birth
//   date is a real YYYY-MM-DD no older than 130 years and not after today (UTC). A refused change
//   answers Invalid without a request and leaves the in-flight flag alone.
// - What comes back counts only when it is a 200 whose body is a JSON object passing
//   validateProfileObject; anything else maps to a word and carries no profile.
// - One request per client at a time: a second one answers InProgress at once and sends nothing.
//   The flag is cleared on every way out, also when the caller drops the Task while it waits.
// - The answer is Unavailable, whatever the service said, when the bearer token changed or
//   vanished while the request was on its way. An HTTP 401 is reported to the authorization
//   first. Nothing is retried, logged or moved to another API host.
//
// The session holds one client for its whole life. Session thread only; the endpoints, the
// network client and the authorization outlive the client and every Task.
#pragma once

#include "kit/auth/enrollment_authorization_provider.h"
#include "kit/coroutine/task.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/network_client.h"

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QLatin1String>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// The outcome words of a profile request; the success word is the empty text.
inline constexpr QLatin1String kProfileInProgress{"inProgress"};
inline constexpr QLatin1String kProfileUnavailable{"unavailable"};
inline constexpr QLatin1String kProfileInvalid{"invalid"};
inline constexpr QLatin1String kProfileRateLimited{"rateLimited"};
inline constexpr QLatin1String kProfileNetwork{"network"};
inline constexpr QLatin1String kProfileProtocol{"protocol"};

// Largest answer body a profile request accepts.
inline constexpr std::int64_t kProfileAnswerBound = 65536;
// Bounds in Unicode code points.
inline constexpr qsizetype kProfileNameBound = 255;
inline constexpr qsizetype kProfileBioBound = 2000;
inline constexpr qsizetype kProfileWebsiteBound = 2048;
// What the service may send back as a website (it may have stored longer ones).
inline constexpr qsizetype kProfileStoredWebsiteBound = 24584;
inline constexpr qsizetype kProfileDateBound = 10;
// The oldest accepted birth date lies this many years back; also the largest "age".
inline constexpr int kProfileYearsBack = 130;

struct ProfileAnswer {
    std::optional<QJsonObject> profile;  // present exactly on success, and then valid
    QString error;                       // empty on success, else one kProfile* word
};

class ProfileClient {
public:
    ProfileClient(ApiEndpoints* endpoints, NetworkClient* network, EnrollmentAuthorizationProvider& authorization)
        : endpoints(endpoints), network(network), authorization(authorization) {}
    ProfileClient(const ProfileClient&) = delete;
    ProfileClient& operator=(const ProfileClient&) = delete;

    ApiEndpoints* const endpoints;  // requests go to the current API host
    NetworkClient* const network;
    EnrollmentAuthorizationProvider& authorization;  // bearer token; told of an HTTP 401
    bool inFlight = false;                           // a request of this client is running
};

// One GET (no body) or PATCH (with `body`, compact JSON) of "v1/me/profile".
Task<ProfileAnswer> profileRequest(ProfileClient& client, std::optional<QByteArray> body);
// The profile as the service holds it.
Task<ProfileAnswer> loadProfile(ProfileClient& client);
// Changes the given fields (keys among the four editable ones); an emptied field is cleared.
Task<ProfileAnswer> saveProfile(ProfileClient& client, QJsonObject fields);

// The PATCH body for `fields` with `today` as the current UTC date, or none when a field is
// refused (then nothing may be sent). Pure.
std::optional<QByteArray> profileChangeBody(const QJsonObject& fields, const QDate& today);
// The first day of today's month 130 years back, moved on by today's day of the month minus one.
QDate earliestBirthDate(const QDate& today);

// The service's profile object is acceptable. Pure.
bool validateProfileObject(const QJsonObject& object);
// The profile of a 200 answer's body: a JSON object that passes validateProfileObject. Pure;
// exposed for its fuzz target.
std::optional<QJsonObject> parseProfileAnswer(const QByteArray& body);

// Valid UTF-16, at most `bound` code points, and no character of category Cc or Cf.
bool profileTextFits(const QString& text, qsizetype bound);
// Exactly the canonical YYYY-MM-DD form of a real calendar date.
bool isIsoDate(const QString& text);

}  // namespace vesk::kit
