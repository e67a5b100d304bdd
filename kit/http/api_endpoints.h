// ApiEndpoints: the API base URLs and the index of the one in use, with the URL builders.
//
// Contract: every REST and WebSocket URL is built from the current base URL. Only failOverHost
// changes the index, and only for a failure on the current host, so concurrent failures on one
// host move it once. Built once at start-up (main), then used and changed on the session thread
// only; no lock.
//
// Test seam: HALVO_API_HOSTS (comma-separated base URLs) replaces the built-in hosts; it is read
// by apiEndpointsFromEnvironment only, which only the test seam reader calls (kit/test_seams.h),
// and a malformed value is an error naming the entry, never a silent fall-back to the built-in
// hosts. Plain http is accepted only for a loopback host, so a password or token never travels
// in clear off the machine.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace vesk::kit {

struct ApiEndpoints {
    QList<QUrl> urls;      // base URLs: scheme and host (and port), path "/"
    qsizetype current = 0; // within urls when urls is not empty
};

// The three built-in hosts, the main one first; current 0. The build names them
// (HALVO_BUILTIN_API_HOSTS), and configuring refuses anything but exactly three https URLs.
ApiEndpoints defaultApiEndpoints();

// Whether the URL's host is this machine: 127.0.0.0/8, ::1 or "localhost".
bool isLoopbackHost(const QUrl& url);

// Base URLs parsed from a comma-separated list: each entry an absolute https URL with a host and
// no user information, or plain http for a loopback host; its path becomes "/", query and
// fragment are cleared. Errors name `variable`, the entry's position and its text.
struct ApiEndpointsParse {
    std::optional<ApiEndpoints> endpoints;
    QString error;  // empty exactly when endpoints is set
};
ApiEndpointsParse parseApiHostList(const char* variable, const QString& list);

#if HALVO_TEST_SEAMS
// The built-in hosts, or those of HALVO_API_HOSTS when the variable is set. Only in a build with
// the test seams.
ApiEndpointsParse apiEndpointsFromEnvironment();
#endif

// Moves to the next host when `failed`'s host is the current base URL's host and there are at
// least two hosts; otherwise nothing.
void failOverHost(ApiEndpoints& endpoints, const QUrl& failed);

// Builders: a copy of the current base URL with a new path. endpointPath takes a fixed path as
// decoded text; the others percent-encode each value they place in the path as one whole segment
// ("/" included), so a value can never add a segment, a query or a fragment. A value that is
// empty, "." or ".." is still a path of its own: callers pass only ids of their checked form.
QUrl endpointPath(const ApiEndpoints& endpoints, const QString& relativePath);
QUrl chatEndpoint(const ApiEndpoints& endpoints, const QString& chatId);
// The service's contact paths hold the user number.
QUrl contactEndpoint(const ApiEndpoints& endpoints, const QString& userNumber,
                     const std::optional<QString>& action = std::nullopt);
QUrl contactRequestEndpoint(const ApiEndpoints& endpoints, const QString& userNumber, const QString& action);
QUrl chatAccountCapabilityEndpoint(const ApiEndpoints& endpoints, const QString& chatId,
                                   std::optional<std::int64_t> generation = std::nullopt);
QUrl userByNumberEndpoint(const ApiEndpoints& endpoints, const QString& userNumber);
QUrl attachmentChunkEndpoint(const ApiEndpoints& endpoints, const QString& attachmentId, std::uint64_t chunkIndex);

}  // namespace vesk::kit
