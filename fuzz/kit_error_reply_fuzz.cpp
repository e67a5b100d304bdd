// The verdict on a command's error reply (classifyErrorReply) over an arbitrary code text and
// retryable flag, the way the command channel reads them from the service's "error" frame.
// Properties: "UNAUTHORIZED" alone signs out; an account-unavailable code or a reply that is not
// retryable is refused; every other code is retried exactly when it is retryable; the verdict
// depends on the text as given (no trimming or case folding); nothing throws.
#include "fuzz_check.h"
#include "kit/websocket/command_replies.h"

#include <cstddef>
#include <cstdint>

using namespace vesk::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool retryable = (data[0] & 1) != 0;
    const QString code =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const ErrorReplyVerdict verdict = classifyErrorReply(code, retryable);
    const bool unauthorized = code == QLatin1String("UNAUTHORIZED");
    const bool unavailable =
        code == QLatin1String("ACCOUNT_ENVELOPE_NOT_FOUND") || code == QLatin1String("ACCOUNT_FEATURE_DISABLED");
    FUZZ_CHECK((verdict == ErrorReplyVerdict::SignedOut) == unauthorized);
    if (!unauthorized) {
        FUZZ_CHECK((verdict == ErrorReplyVerdict::Retry) == (retryable && !unavailable));
        FUZZ_CHECK((verdict == ErrorReplyVerdict::Refused) == (!retryable || unavailable));
    }
    // The same code with the other flag never signs out differently.
    FUZZ_CHECK((classifyErrorReply(code, !retryable) == ErrorReplyVerdict::SignedOut) == unauthorized);
    return 0;
}
