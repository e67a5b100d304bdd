/*
 * Supplies the download page and the feed key, from the build's constants or, in a seam build,
 * with halves replaced by environment variables. The page is settled before the key, because the
 * key's acceptance depends on the host that the page variable names. Each replacement passes its
 * own text check, and the first failure returns an error without a source.
 */
#include "kit/updates/update_source.h"

#include "kit/http/api_endpoints.h"
#include "kit/http/value_checks.h"
#include "kit/limits.h"

namespace vesk::kit {
namespace {

// The program's own download page (a setting of the build, checked when configuring) and feed key.
constexpr char kBuiltInDownloadPage[] = HALVO_BUILTIN_UPDATE_PAGE;
constexpr char kBuiltInPublicKey[] = "F1s46t4xxikyG5uuKMlPQ1BG7pat8eEdJiYFrrVkees=";
// 32 bytes take 11 Base64 groups of 4 characters, which makes 44; sizeof also counts the closing
// null. A text of 44 characters can hold 31 or 33 bytes too, so keyFromText still checks the
// decoded size.
static_assert(sizeof kBuiltInPublicKey - 1 == 44);

#if HALVO_TEST_SEAMS
constexpr char kUpdateSourceVariable[] = "HALVO_UPDATE_SOURCE";
constexpr char kUpdatePublicKeyVariable[] = "HALVO_UPDATE_PUBLIC_KEY";
#endif

std::optional<QByteArray> keyFromText(const QString& text) {
    std::optional<QByteArray> key = decodeStrictBase64(text);
    if (!key || key->size() != kUpdatePublicKeyBytes) return std::nullopt;
    return key;
}

#if HALVO_TEST_SEAMS
// An absolute URL of a folder: https, or http on a loopback host alone; a host; a path ending in
// "/"; no user information, query or fragment.
std::optional<QUrl> downloadPageFromText(const QString& text) {
    // Strict mode makes a text with illegal characters invalid instead of repairing it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme();
    const bool loopbackHttp = scheme == QLatin1String("http") && isLoopbackHost(url);
    if (scheme != QLatin1String("https") && !loopbackHttp) return std::nullopt;
    if (!url.path().endsWith(QLatin1Char('/')) || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment()) {
        return std::nullopt;
    }
    return url;
}
#endif

}  // namespace

std::optional<UpdateSource> builtInUpdateSource() {
    std::optional<QByteArray> key = keyFromText(QString::fromLatin1(kBuiltInPublicKey));
    // Without a usable key there is no source at all, so no feed is fetched that nothing could
    // verify.
    if (!key) return std::nullopt;
    return UpdateSource{QUrl(QString::fromLatin1(kBuiltInDownloadPage), QUrl::TolerantMode), *key};
}

#if HALVO_TEST_SEAMS
UpdateSourceParse updateSourceFromEnvironment() {
    UpdateSourceParse parsed;
    std::optional<UpdateSource> source = builtInUpdateSource();
    const bool pageSet = qEnvironmentVariableIsSet(kUpdateSourceVariable);
    const bool keySet = qEnvironmentVariableIsSet(kUpdatePublicKeyVariable);
    // Lacking a built-in source, only both variables together make a whole one. Otherwise the
    // result has neither source nor error, which means that updates are not offered.
    if (!source && !(pageSet && keySet)) return parsed;
    UpdateSource result = source.value_or(UpdateSource{});
    if (pageSet) {
        const QString text = qEnvironmentVariable(kUpdateSourceVariable);
        const std::optional<QUrl> page = downloadPageFromText(text);
        if (!page) {
            parsed.error = QStringLiteral("%1: \"%2\" is not an absolute https URL of a folder ending in \"/\" "
                                          "(plain http only for 127.0.0.0/8, ::1 or localhost)")
                               .arg(QLatin1String(kUpdateSourceVariable), text);
            return parsed;
        }
        result.downloadPage = *page;
    }
    if (keySet) {
        const QString text = qEnvironmentVariable(kUpdatePublicKeyVariable);
        // Once `pageSet` holds, the page in `result` is the one from the variable, as a malformed
        // page has already returned. The built-in page is therefore never what this test accepts.
        if (!pageSet || !isLoopbackHost(result.downloadPage)) {
            parsed.error = QStringLiteral("%1: accepted only together with %2 naming a loopback host")
                               .arg(QLatin1String(kUpdatePublicKeyVariable), QLatin1String(kUpdateSourceVariable));
            return parsed;
        }
        const std::optional<QByteArray> key = keyFromText(text);
        if (!key) {
            parsed.error = QStringLiteral("%1: \"%2\" is not padded standard Base64 of a %3-byte key")
                               .arg(QLatin1String(kUpdatePublicKeyVariable), text)
                               .arg(kUpdatePublicKeyBytes);
            return parsed;
        }
        result.publicKey = *key;
    }
    // Set only at the end, so an error is never returned along with a half-replaced source.
    parsed.source = result;
    return parsed;
}
#endif

}  // namespace vesk::kit
