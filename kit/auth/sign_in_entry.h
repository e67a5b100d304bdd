// A sign-in waiting for account recovery or device replacement, as kept in the sign-in record,
// its JSON document and its validity rule.
//
// Document: {"entry": {...}}, compact; the reader looks only at "entry". Inside: "version" 1;
// "userID", "userNumber", "email", "displayName", "attemptToken" always; "entryID" and
// "deviceID" only when not empty; "accountGeneration" only when present; "proof"
// {"challengeID", "signature" (padded standard Base64)} only when both are not empty. Read rules
// as for the stored profile (null is a wrong type); a present proof needs both strings and a
// signature that decodes strictly.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

struct SignInEntry {
    QString userID;
    QString userNumber;
    QString email;
    QString displayName;
    QString attemptToken;                           // the replacement token of the sign-in answer
    QString entryID;                                // the logout id of the recovery attempt, once opened
    std::optional<std::int32_t> accountGeneration;  // > 0 once the master key was recovered
    QString deviceID;                               // the device id of the recovery enrolment
    QString challengeID;                            // the answered recovery challenge
    QByteArray signature;                           // its proof signature, 8 to 72 bytes

    friend bool operator==(const SignInEntry&, const SignInEntry&) = default;
};

QByteArray encodeSignInEntry(const SignInEntry& entry);
std::optional<SignInEntry> decodeSignInEntry(const QByteArray& bytes);

// In order: ids, number, e-mail, short name and opaque token; entry id and device id empty or
// non-nil UUIDs; a generation above 0; challenge id and signature both empty or both present,
// then a non-nil UUID and 8 to 72 bytes.
bool isValidSignInEntry(const SignInEntry& entry);

}  // namespace vesk::kit
