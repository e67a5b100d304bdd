// The value of the registration-key calls of the runtime facade, and the reading of the key out
// of the runtime's result.
//
// Contract: the key is a secret. readRegistrationKey overwrites the result's key area with zeros
// whatever it holds; an answer overwrites its own copy of the key when it is destroyed (a caller
// that copies the text wipes its copy itself).
#pragma once

#include "kit/numbers.h"

#include <vesk/runtime.h>

#include <QString>

#include <cstdint>

namespace vesk::kit {

// The registration-key calls: what is asked, and what came back.
enum class RegistrationKeyMode : std::uint32_t {
    Reveal = 1,       // give the key
    Acknowledge = 2,  // the person saved it
};
// The request carries the mode's number unchanged.
static_assert(numberOf(RegistrationKeyMode::Reveal) == VESK_RUNTIME_REGISTRATION_KEY_REVEAL &&
              numberOf(RegistrationKeyMode::Acknowledge) == VESK_RUNTIME_REGISTRATION_KEY_ACKNOWLEDGE);

enum class RegistrationKeyOutcome : std::uint32_t {
    Key = 0,           // the key is given
    Acknowledged = 1,  // the key was acknowledged
    NoKey = 2,         // there is no key to give or acknowledge
    NotCompleted = 3,  // the enrolment is not completed yet
};

// The state of the enrolment the runtime reports with a registration key.
enum class RegistrationKeyState : std::uint32_t {
    NoEnrollment = 0,
    Pending = 1,
    Completed = 2,
    Rejected = 3,
};

struct RegistrationKeyAnswer {
    RegistrationKeyAnswer() = default;
    RegistrationKeyAnswer(RegistrationKeyOutcome outcome, QString key, RegistrationKeyState keyState);
    RegistrationKeyAnswer(const RegistrationKeyAnswer&) = default;
    RegistrationKeyAnswer(RegistrationKeyAnswer&&) = default;
    RegistrationKeyAnswer& operator=(const RegistrationKeyAnswer&) = default;
    RegistrationKeyAnswer& operator=(RegistrationKeyAnswer&&) = default;
    ~RegistrationKeyAnswer();

    RegistrationKeyOutcome outcome = RegistrationKeyOutcome::NoKey;
    QString key;  // the 19-character key for outcome Key, else empty
    RegistrationKeyState keyState = RegistrationKeyState::NoEnrollment;  // kept for Key and NotCompleted

    bool operator==(const RegistrationKeyAnswer&) const = default;
};

// The result's key area up to its first NUL, as Latin-1 text; the area is zero afterwards.
QString readRegistrationKey(VeskRuntimeRegistrationKeyResultV1& result);

// Overwrites the text's characters with zeros (its own copy; a shared text is detached first).
void wipeText(QString& text);

// Wipes and clears a secret text (a password, a typed key) when its scope ends, however it ends:
// a coroutine that holds one in its frame wipes the text also when the frame is destroyed.
class TextWipe {
public:
    explicit TextWipe(QString& text) noexcept : text_(text) {}
    ~TextWipe() {
        wipeText(text_);
        text_.clear();
    }
    TextWipe(const TextWipe&) = delete;
    TextWipe& operator=(const TextWipe&) = delete;

private:
    QString& text_;
};

}  // namespace vesk::kit
