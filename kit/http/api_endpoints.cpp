#include "kit/http/api_endpoints.h"

#include <QHostAddress>

namespace vesk::kit {
namespace {

#if HALVO_TEST_SEAMS
constexpr char kApiHostsVariable[] = "HALVO_API_HOSTS";
#endif

std::optional<QUrl> baseUrlOf(const QString& text) {
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    const bool loopbackHttp = scheme == QLatin1String("http") && isLoopbackHost(url);
    if (!url.isValid() || url.isRelative() || (scheme != QLatin1String("https") && !loopbackHttp) ||
        url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return std::nullopt;
    }
    url.setPath(QStringLiteral("/"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QUrl withPath(const ApiEndpoints& endpoints, const QString& path) {
    QUrl url = endpoints.urls.value(endpoints.current);
    url.setPath(path, QUrl::DecodedMode);
    return url;
}

// One path segment as encoded text: every character but the unreserved ones is percent-encoded,
// "/" included, so that a value (an id from the interface, a number) stays the one segment it was
// given as and never adds a segment, a query or a fragment. QUrl keeps "." and ".." as they are
// (it decodes an encoded unreserved character), so the clients still accept only values of their
// form (UUIDs, canonical numbers) before they build a path.
QString segment(const QString& value) { return QString::fromLatin1(value.toUtf8().toPercentEncoding()); }

// The current base URL with `path`, whose values were given through segment().
QUrl withEncodedPath(const ApiEndpoints& endpoints, const QString& path) {
    QUrl url = endpoints.urls.value(endpoints.current);
    url.setPath(path, QUrl::StrictMode);
    return url;
}

}  // namespace

bool isLoopbackHost(const QUrl& url) {
    const QString host = url.host();  // lower case; an IPv6 address without its brackets
    if (host == QLatin1String("localhost")) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

ApiEndpointsParse parseApiHostList(const char* variable, const QString& list) {
    ApiEndpointsParse parsed;
    ApiEndpoints endpoints;
    const QStringList entries = list.split(QLatin1Char(','));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const std::optional<QUrl> url = baseUrlOf(entries[i]);
        if (!url) {
            parsed.error = QStringLiteral("%1: entry %2 \"%3\" is not an absolute https URL with a host and no user "
                                          "information (plain http only for 127.0.0.0/8, ::1 or localhost)")
                               .arg(QLatin1String(variable))
                               .arg(i + 1)
                               .arg(entries[i]);
            return parsed;
        }
        endpoints.urls.append(*url);
    }
    parsed.endpoints = std::move(endpoints);
    return parsed;
}

ApiEndpoints defaultApiEndpoints() {
    // Exactly three https URLs: kit/CMakeLists.txt refuses any other setting when configuring.
    ApiEndpointsParse parsed = parseApiHostList("HALVO_BUILTIN_API_HOSTS", QStringLiteral(HALVO_BUILTIN_API_HOSTS));
    return parsed.endpoints.value_or(ApiEndpoints{});
}

#if HALVO_TEST_SEAMS
ApiEndpointsParse apiEndpointsFromEnvironment() {
    if (!qEnvironmentVariableIsSet(kApiHostsVariable)) return ApiEndpointsParse{defaultApiEndpoints(), QString()};
    return parseApiHostList(kApiHostsVariable, qEnvironmentVariable(kApiHostsVariable));
}
#endif

void failOverHost(ApiEndpoints& endpoints, const QUrl& failed) {
    if (endpoints.urls.size() < 2) return;
    const QString currentHost = endpoints.urls.value(endpoints.current).host(QUrl::FullyDecoded);
    if (failed.host(QUrl::FullyDecoded) != currentHost) return;
    endpoints.current = (endpoints.current + 1) % endpoints.urls.size();
}

QUrl endpointPath(const ApiEndpoints& endpoints, const QString& relativePath) {
    return withPath(endpoints, QLatin1Char('/') + relativePath);
}

QUrl chatEndpoint(const ApiEndpoints& endpoints, const QString& chatId) {
    return withEncodedPath(endpoints, QStringLiteral("/v1/chats/%1").arg(segment(chatId)));
}

QUrl contactEndpoint(const ApiEndpoints& endpoints, const QString& userNumber, const std::optional<QString>& action) {
    if (!action) return withEncodedPath(endpoints, QStringLiteral("/v1/contacts/%1").arg(segment(userNumber)));
    return withEncodedPath(endpoints, QStringLiteral("/v1/contacts/%1/%2").arg(segment(userNumber), segment(*action)));
}

QUrl contactRequestEndpoint(const ApiEndpoints& endpoints, const QString& userNumber, const QString& action) {
    return withEncodedPath(endpoints,
                           QStringLiteral("/v1/contact-requests/%1/%2").arg(segment(userNumber), segment(action)));
}

QUrl chatAccountCapabilityEndpoint(const ApiEndpoints& endpoints, const QString& chatId,
                                   std::optional<std::int64_t> generation) {
    QUrl url = withEncodedPath(endpoints, QStringLiteral("/v1/chats/%1/account-capability").arg(segment(chatId)));
    if (generation) url.setQuery(QStringLiteral("generation=%1").arg(*generation));
    return url;
}

QUrl userByNumberEndpoint(const ApiEndpoints& endpoints, const QString& userNumber) {
    return withEncodedPath(endpoints, QStringLiteral("/v1/users/by-number/%1").arg(segment(userNumber)));
}

QUrl attachmentChunkEndpoint(const ApiEndpoints& endpoints, const QString& attachmentId, std::uint64_t chunkIndex) {
    return withEncodedPath(endpoints, QStringLiteral("/v1/attachments/%1/chunks/%2")
                                          .arg(segment(attachmentId), QString::number(chunkIndex)));
}

}  // namespace vesk::kit
