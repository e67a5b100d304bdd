// ApiEndpoints: failover only for a failure on the current host, the builders, and the
// HALVO_API_HOSTS seam.
#include "kit/http/api_endpoints.h"

#include <gtest/gtest.h>

namespace vesk::kit {
namespace {

// The order matters to the tests: one.test is index 0, two.test is 1 and three.test is 2. The
// current index keeps its default here, and tests that depend on it set it themselves.
ApiEndpoints threeHosts() {
    ApiEndpoints endpoints;
    endpoints.urls = {QUrl(QStringLiteral("https://one.test/")), QUrl(QStringLiteral("https://two.test/")),
                      QUrl(QStringLiteral("https://three.test/"))};
    return endpoints;
}

TEST(ApiEndpoints, FailOverMovesOnlyForAFailureOnTheCurrentHost) {
    ApiEndpoints endpoints = threeHosts();
    // Starting at the last index lets one test cover both the ignored failure and the wrap from 2
    // back to 0.
    endpoints.current = 2;
    failOverHost(endpoints, QUrl(QStringLiteral("https://one.test/v1/me")));  // late failure of host 1
    EXPECT_EQ(endpoints.current, 2);
    // The failed URL carries a request path that the list entry lacks, so a match cannot need the
    // whole URL to be equal.
    failOverHost(endpoints, QUrl(QStringLiteral("https://three.test/v1/ws")));
    EXPECT_EQ(endpoints.current, 0);
    // The same failure reported again names a host that is no longer current, so the index stays
    // at 0. Without this, two requests failing together on one host would skip a host that had not
    // been tried.
    failOverHost(endpoints, QUrl(QStringLiteral("https://three.test/v1/ws")));  // counted once
    EXPECT_EQ(endpoints.current, 0);

    // With one host there is nowhere else to go: the index must stay at 0, within the list.
    ApiEndpoints single;
    single.urls = {QUrl(QStringLiteral("https://one.test/"))};
    failOverHost(single, QUrl(QStringLiteral("https://one.test/v1/me")));
    EXPECT_EQ(single.current, 0);
}

TEST(ApiEndpoints, BuildersUseTheCurrentHostAndPercentEncode) {
    ApiEndpoints endpoints = threeHosts();
    // An index other than 0 tells a builder that uses the current host from one that takes the
    // first in the list.
    endpoints.current = 1;
    struct Case {
        QUrl url;
        const char* expected;
    };
    // Text is encoded from its raw form, so "%2ab" becomes "%252ab" and is not taken for an
    // existing escape. In "c1/.." the slash turns into %2F, which keeps the dots from becoming a
    // segment of their own. Leaving out the generation leaves out the whole query, while -5 is
    // written with its sign. The chunk index 18446744073709551615 is the largest unsigned 64-bit
    // value and would be lost in a signed conversion.
    const Case cases[] = {
        {endpointPath(endpoints, QStringLiteral("v1/me")), "https://two.test/v1/me"},
        {chatEndpoint(endpoints, QStringLiteral("a b?#%")), "https://two.test/v1/chats/a%20b%3F%23%25"},
        {contactEndpoint(endpoints, QStringLiteral("42")), "https://two.test/v1/contacts/42"},
        {contactEndpoint(endpoints, QStringLiteral("42"), QStringLiteral("block")), "https://two.test/v1/contacts/42/block"},
        {contactRequestEndpoint(endpoints, QStringLiteral("42"), QStringLiteral("approve")),
         "https://two.test/v1/contact-requests/42/approve"},
        {chatAccountCapabilityEndpoint(endpoints, QStringLiteral("c1")), "https://two.test/v1/chats/c1/account-capability"},
        {chatAccountCapabilityEndpoint(endpoints, QStringLiteral("c1"), -5),
         "https://two.test/v1/chats/c1/account-capability?generation=-5"},
        {userByNumberEndpoint(endpoints, QStringLiteral("77")), "https://two.test/v1/users/by-number/77"},
        {attachmentChunkEndpoint(endpoints, QStringLiteral("%2ab"), 18446744073709551615ULL),
         "https://two.test/v1/attachments/%252ab/chunks/18446744073709551615"},
        // A value is one segment whatever it holds: it never adds a segment, a query or a fragment.
        {chatEndpoint(endpoints, QStringLiteral("../x")), "https://two.test/v1/chats/..%2Fx"},
        {contactEndpoint(endpoints, QStringLiteral("42/../../me"), QStringLiteral("block")),
         "https://two.test/v1/contacts/42%2F..%2F..%2Fme/block"},
        {contactRequestEndpoint(endpoints, QStringLiteral("42"), QStringLiteral("approve?x=1")),
         "https://two.test/v1/contact-requests/42/approve%3Fx%3D1"},
        {chatAccountCapabilityEndpoint(endpoints, QStringLiteral("c1/.."), 3),
         "https://two.test/v1/chats/c1%2F../account-capability?generation=3"},
        {userByNumberEndpoint(endpoints, QStringLiteral("77#frag")), "https://two.test/v1/users/by-number/77%23frag"},
        {attachmentChunkEndpoint(endpoints, QString::fromUtf8("\u00e9/1"), 0),
         "https://two.test/v1/attachments/%C3%A9%2F1/chunks/0"},
    };
    // FullyEncoded compares the escapes themselves; the default form of toString() decodes some of
    // them and could hide a difference.
    for (const Case& c : cases) EXPECT_EQ(c.url.toString(QUrl::FullyEncoded).toStdString(), c.expected);
}

TEST(ApiEndpoints, TheBuiltInListHasThreeHttpsHostsStartingAtTheMainOne) {
    const ApiEndpoints endpoints = defaultApiEndpoints();
    ASSERT_EQ(endpoints.urls.size(), 3);
    EXPECT_EQ(endpoints.current, 0);
    for (const QUrl& url : endpoints.urls) {
        EXPECT_EQ(url.scheme(), QLatin1String("https"));
        EXPECT_FALSE(url.host().isEmpty());
        // The built-in entries end in a bare slash, the same form that the builder tests start
        // from.
        EXPECT_EQ(url.path(), QLatin1String("/"));
    }
}

TEST(ApiEndpoints, TheHostListSeamReplacesTheBuiltInHosts) {
    qputenv("HALVO_API_HOSTS", "https://a,https://b");
    const ApiEndpointsParse parsed = apiEndpointsFromEnvironment();
    // The variable belongs to the whole process, so it is removed before the first ASSERT. An
    // early return there would otherwise leave it set for later tests.
    qunsetenv("HALVO_API_HOSTS");
    ASSERT_TRUE(parsed.endpoints) << parsed.error.toStdString();
    ASSERT_EQ(parsed.endpoints->urls.size(), 2);
    // An entry given without a path comes out with "/", like the built-in ones.
    EXPECT_EQ(parsed.endpoints->urls[0].toString(), QLatin1String("https://a/"));
    EXPECT_EQ(parsed.endpoints->urls[1].toString(), QLatin1String("https://b/"));
    EXPECT_EQ(parsed.endpoints->current, 0);

    // With the variable gone the built-in list is back, so an earlier override must not be
    // remembered between calls.
    const ApiEndpointsParse builtIn = apiEndpointsFromEnvironment();
    ASSERT_TRUE(builtIn.endpoints);
    EXPECT_EQ(builtIn.endpoints->urls, defaultApiEndpoints().urls);
}

TEST(ApiEndpoints, PlainHttpIsAcceptedForLoopbackHostsOnly) {
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1:8080", true}, {"127.255.0.9", true}, {"[::1]:9", true},        {"localhost", true},
        {"LOCALHOST:1", true},    {"a.example", false},  {"10.1.2.3", false},      {"[::2]", false},
        {"128.0.0.1", false},     {"0.0.0.0", false},    {"localhost.a.example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const QString host = QString::fromLatin1(c.host);
        EXPECT_EQ(isLoopbackHost(QUrl(QStringLiteral("http://") + host)), c.loopback);
        // The parser has to agree with isLoopbackHost() for plain http. The same host is then
        // accepted over https in each case, which shows that a refusal comes from the scheme and
        // not from the host's spelling.
        const ApiEndpointsParse plain = parseApiHostList("HOSTS", QStringLiteral("http://") + host);
        EXPECT_EQ(plain.endpoints.has_value(), c.loopback) << plain.error.toStdString();
        const ApiEndpointsParse secure = parseApiHostList("HOSTS", QStringLiteral("https://") + host);
        EXPECT_TRUE(secure.endpoints) << secure.error.toStdString();
    }
}

TEST(ApiEndpoints, MalformedHostListsAreErrorsNamingTheEntry) {
    struct Case {
        QString list;
        QString entry;  // how the error names the bad entry
    };
    const Case cases[] = {
        {QString(), QStringLiteral("entry 1 \"\"")},
        {QStringLiteral("https://a,,https://b"), QStringLiteral("entry 2 \"\"")},
        {QStringLiteral("ftp://x"), QStringLiteral("entry 1 \"ftp://x\"")},
        {QStringLiteral("https://a,https://"), QStringLiteral("entry 2 \"https://\"")},
        {QStringLiteral("a.example"), QStringLiteral("entry 1 \"a.example\"")},
        // Plain http only on this machine, and never a name and password in the URL.
        {QStringLiteral("https://a,http://a.example"), QStringLiteral("entry 2 \"http://a.example\"")},
        {QStringLiteral("http://10.0.0.1:8080"), QStringLiteral("entry 1 \"http://10.0.0.1:8080\"")},
        {QStringLiteral("http://128.0.0.1"), QStringLiteral("entry 1 \"http://128.0.0.1\"")},
        {QStringLiteral("http://localhost.example"), QStringLiteral("entry 1 \"http://localhost.example\"")},
        {QStringLiteral("http://[::2]"), QStringLiteral("entry 1 \"http://[::2]\"")},
        {QStringLiteral("https://user:pw@a"), QStringLiteral("entry 1 \"https://user:pw@a\"")},
        {QStringLiteral("http://user@127.0.0.1"), QStringLiteral("entry 1 \"http://user@127.0.0.1\"")},
    };
    for (const Case& c : cases) {
        qputenv("HALVO_API_HOSTS", c.list.toUtf8());
        const ApiEndpointsParse parsed = apiEndpointsFromEnvironment();
        // Cleared before the checks so that no case leaves its list behind for the next one or for
        // another test.
        qunsetenv("HALVO_API_HOSTS");
        EXPECT_FALSE(parsed.endpoints) << c.list.toStdString();
        // The message opens with the variable's name, so a reader learns which setting to correct
        // as well as which entry.
        EXPECT_TRUE(parsed.error.startsWith(QLatin1String("HALVO_API_HOSTS"))) << parsed.error.toStdString();
        EXPECT_TRUE(parsed.error.contains(c.entry)) << parsed.error.toStdString();
    }
}

}  // namespace
}  // namespace vesk::kit
