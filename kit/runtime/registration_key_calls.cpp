// The registration-key calls of the runtime facade: reveal the new account's key, and tell the
// runtime that the person saved it. The key text is read and the result's key area wiped before
// the status is looked at, so no path leaves the secret in the struct.
#include "kit/runtime/registration_key_answer.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_call_frame.h"

#include <cstring>
#include <utility>

namespace vesk::kit {
namespace {

using namespace runtime_call;

// The request and the result of this call share one version number.
constexpr std::uint32_t kRegistrationKeyVersion = 1;
// Counted in QString characters; Latin-1 decoding gives one character per byte, so this is also
// the byte length expected before the NUL.
constexpr qsizetype kRegistrationKeyCharacters = 19;

// The states run without a gap from 0 to 3 and the word is unsigned, so the upper bound alone
// decides: 3 passes, 4 is refused. A state added after Rejected must become the new bound here.
bool isKeyState(std::uint32_t word) { return word <= numberOf(RegistrationKeyState::Rejected); }

}  // namespace

RegistrationKeyAnswer::RegistrationKeyAnswer(RegistrationKeyOutcome outcome, QString key, RegistrationKeyState keyState)
    : outcome(outcome), key(std::move(key)), keyState(keyState) {}

// Copies of an answer share the key's storage. wipeText detaches first, so destroying one copy
// leaves the text of the others intact, and the last holder zeroes the shared storage itself.
RegistrationKeyAnswer::~RegistrationKeyAnswer() { wipeText(key); }

void wipeText(QString& text) {
    if (text.isEmpty()) return;
    QChar* characters = text.data();  // detaches a shared text
    // The size is in bytes, not characters: a 19-character key takes 38. The text keeps its length
    // and holds NUL characters afterwards.
    wipeBytes(characters, static_cast<std::size_t>(text.size()) * sizeof(QChar));
}

QString readRegistrationKey(VeskRuntimeRegistrationKeyResultV1& result) {
    // The bound keeps the scan inside the array when the runtime left no NUL; the whole area is
    // then taken as the key.
    const std::size_t length = strnlen(result.registrationKey, sizeof result.registrationKey);
    QString key = QString::fromLatin1(result.registrationKey, static_cast<qsizetype>(length));
    // Must follow the decoding, which copied the bytes into the QString.
    wipeField(result.registrationKey);
    return key;
}

RuntimeResult<RegistrationKeyAnswer> Runtime::registrationKey(RegistrationKeyMode mode, RuntimeGeneration generation) {
    using Result = RuntimeResult<RegistrationKeyAnswer>;
    if (const auto failure = checkGeneration(generation)) return Result::failed(*failure);

    auto request = framed<VeskRuntimeRegistrationKeyRequestV1>(kRegistrationKeyVersion);
    request.mode = numberOf(mode);
    request.generation = generation.value;
    auto result = framed<VeskRuntimeRegistrationKeyResultV1>(kRegistrationKeyVersion);
    const std::uint32_t returned = entries_.accountRegistrationKeyV1(handle_, &request, &result);
    QString key = readRegistrationKey(result);
    RegistrationKeyAnswer answer;
    // The move leaves the local key empty, so the answer is the only holder and its destructor the
    // only wipe needed.
    answer.key = std::move(key);  // wiped with the answer on every path that drops it

    if (const auto failure = returnFailure(returned)) return Result::failed(*failure);
    switch (result.status) {
    case VESK_RUNTIME_REGISTRATION_KEY_REVEALED:
        // A revealed key of another length, say 18 characters, or a state word above 3 fails the
        // call, and the partial key is wiped with the answer.
        if (answer.key.size() != kRegistrationKeyCharacters || !isKeyState(result.keyState)) {
            return Result::failed(malformedAnswer());
        }
        answer.outcome = RegistrationKeyOutcome::Key;
        answer.keyState = static_cast<RegistrationKeyState>(result.keyState);
        return Result::success(std::move(answer));
    case VESK_RUNTIME_REGISTRATION_KEY_ACKNOWLEDGED:
        // Builds a fresh answer instead of returning the one above, so text the runtime may have
        // left in the key area is never handed on with this outcome.
        return Result::success(RegistrationKeyAnswer(RegistrationKeyOutcome::Acknowledged, {}, RegistrationKeyState::NoEnrollment));
    case VESK_RUNTIME_REGISTRATION_KEY_NONE:
        return Result::success(RegistrationKeyAnswer(RegistrationKeyOutcome::NoKey, {}, RegistrationKeyState::NoEnrollment));
    case VESK_RUNTIME_REGISTRATION_KEY_NOT_COMPLETED:
        // The state is checked before the cast because here it is the payload: it tells the caller
        // whether the enrolment is, for example, Pending or Rejected.
        if (!isKeyState(result.keyState)) return Result::failed(malformedAnswer(result.status));
        return Result::success(RegistrationKeyAnswer(RegistrationKeyOutcome::NotCompleted, {},
                                                     static_cast<RegistrationKeyState>(result.keyState)));
    case VESK_RUNTIME_REGISTRATION_KEY_STALE_GENERATION:
        // The same failure checkGeneration gives, so a caller handles both in one way.
        return Result::failed(staleGeneration());
    default:
        return Result::failed(unexpectedStatus(result.status));
    }
}

RuntimeResult<RegistrationKeyAnswer> Runtime::revealRegistrationKey(RuntimeGeneration generation) {
    return registrationKey(RegistrationKeyMode::Reveal, generation);
}

RuntimeResult<RegistrationKeyAnswer> Runtime::acknowledgeRegistrationKey(RuntimeGeneration generation) {
    return registrationKey(RegistrationKeyMode::Acknowledge, generation);
}

}  // namespace vesk::kit
