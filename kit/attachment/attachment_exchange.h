// runAttachmentExchange: the one road of the attachment transfers to the service. It adds the
// signed-in session's bearer token, runs one exchange, moves to the next API host after an
// exchange without an answer and reports an HTTP 401 to the authentication.
//
// Contract: lazy; the context and everything it points to outlive the Task. Without an available
// opaque token nothing is sent and the outcome carries no answer and the error
// "attachment_authorization_unavailable" (no failover then). Any answer is returned unchanged;
// nothing retries or waits. Session thread only; several exchanges may share one context.
#pragma once

#include "kit/auth/enrollment_authorization_provider.h"
#include "kit/coroutine/task.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/http_request.h"
#include "kit/http/network_client.h"

namespace vesk::kit {

// Owned by the caller; outlives every transfer that uses it. The pointers are not owned.
struct AttachmentHttpContext {
    ApiEndpoints* endpoints = nullptr;
    NetworkClient* client = nullptr;
    EnrollmentAuthorizationProvider& authorization;
};

inline constexpr char kAttachmentAuthorizationUnavailable[] = "attachment_authorization_unavailable";

Task<HttpOutcome> runAttachmentExchange(AttachmentHttpContext* context, HttpRequest request);

}  // namespace vesk::kit
