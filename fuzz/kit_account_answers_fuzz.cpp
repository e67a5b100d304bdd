// The account calls' readers of the service's answers (GET v1/me, POST v1/me/deletion and the
// two password-change steps) and their local checks, over arbitrary bytes.
// Properties: an accepted summary names the held account and gives fields that make a valid
// stored profile; only an answer that names another account in "id" or "number" is OtherAccount;
// only a 202 carries a challenge id, always a lower-case UUID; only a 200 whose "deleted" is true
// deletes; each outcome comes only from the statuses its table names; a code passes only as six
// ASCII digits and a new password only within 8..72 UTF-8 bytes; the request bodies carry their
// texts unchanged; nothing throws.
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "kit/auth/account_deletion.h"
#include "kit/auth/account_summary.h"
#include "kit/auth/password_change.h"
#include "kit/auth/stored_profile.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vesk::kit;

namespace {

// The held account that every summary is read against. Both texts also go into the stored profile
// that `summary` builds, so they have to be values `isValidStoredProfile` accepts, or each
// accepted answer would trip the check there.
const QString kUser = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000a");
const QString kNumber = QStringLiteral("4200001");

// The explicit length keeps NUL bytes inside the fuzzed text; building from a C string would cut
// the body at the first one.
QByteArray bytesOf(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

// The upper bound matters because the entry point draws statuses up to 699: 599 is a server error
// here, 600 is not.
bool isServerError(int status) { return status >= 500 && status <= 599; }

void summary(const QByteArray& body) {
    const AccountSummaryAnswer read = readAccountSummaryAnswer(body, kUser, kNumber);
    // A refused answer must leave no field behind, so a caller that overlooks the verdict cannot
    // pick up half of another account's data.
    if (read.verdict != AccountSummaryVerdict::Accepted) {
        FUZZ_CHECK(read.email.isEmpty() && read.displayName.isEmpty() && !read.avatar);
    }
    // A malformed body may not be JSON at all, so nothing below can be asked of it. The other
    // verdicts imply that the body parsed as an object.
    if (read.verdict == AccountSummaryVerdict::Malformed) return;
    const std::optional<QJsonObject> document = parseJsonObject(body);
    FUZZ_CHECK(document.has_value());
    // Comparing as QJsonValue makes the type count: a "number" sent as the JSON number 4200001
    // differs from the string "4200001", and a missing key is undefined and differs too.
    const bool sameId = document->value(QLatin1String("id")) == QJsonValue(kUser);
    const bool sameNumber = document->value(QLatin1String("number")) == QJsonValue(kNumber);
    if (read.verdict == AccountSummaryVerdict::OtherAccount) {
        FUZZ_CHECK(!sameId || !sameNumber);
        return;
    }
    FUZZ_CHECK(sameId && sameNumber);
    // Token and device id are fixed fillers, so whether the profile is valid rests on the e-mail,
    // display name and avatar the reader let through.
    StoredProfile profile;
    profile.userID = kUser;
    profile.userNumber = kNumber;
    profile.email = read.email;
    profile.displayName = read.displayName;
    profile.token = QStringLiteral("session-token");
    profile.deviceID = QStringLiteral("0d0d0d0d-0000-4000-8000-00000000000d");
    profile.avatar = read.avatar;
    FUZZ_CHECK(isValidStoredProfile(profile));
    // JSON escapes can carry unpaired surrogates, which no UTF-8 document keeps.
    if (read.email.isValidUtf16() && read.displayName.isValidUtf16()) {
        FUZZ_CHECK(decodeStoredProfile(encodeStoredProfile(profile)) == profile);
    }
}

// Puts one answer through all three evaluators, whichever call it might belong to. A check written
// with == ties outcome and status both ways; one written with || only says which status the
// outcome needs, since the body may lead to another outcome under that status.
void answers(const HttpAnswer& answer) {
    const int status = answer.status;
    const DeletionOutcome deletion = evaluateDeletionAnswer(answer);
    // On bools, <= reads as "implies": Deleted under a 403 gives 1 <= 0 and fails, while a 200
    // that does not delete gives 0 <= 1 and holds.
    FUZZ_CHECK((deletion == DeletionOutcome::Deleted) <= (status == 200));
    FUZZ_CHECK((deletion == DeletionOutcome::Unauthorized) == (status == 401));
    FUZZ_CHECK((deletion == DeletionOutcome::RateLimited) == (status == 429));
    FUZZ_CHECK(deletion != DeletionOutcome::WrongPassword || status == 403);
    // Under a 200 everything short of Deleted has to be NoAnswer, so an unclear success is not
    // taken for a refusal. Otherwise exactly 408 and 500..599 give it: 503 must, 404 must not.
    FUZZ_CHECK((deletion == DeletionOutcome::NoAnswer) == (status == 200 ? deletion != DeletionOutcome::Deleted
                                                                          : status == 408 || isServerError(status)));

    const PasswordChangeResult change = evaluatePasswordChangeAnswer(answer);
    FUZZ_CHECK((change.outcome == PasswordChangeOutcome::ChallengeIssued) == !change.challengeId.isEmpty());
    // Runs from the id to the status only: a 202 whose body has no usable id is allowed, but then
    // the line above forbids ChallengeIssued.
    FUZZ_CHECK(change.challengeId.isEmpty() || (status == 202 && isUuidText(change.challengeId)));
    FUZZ_CHECK((change.outcome == PasswordChangeOutcome::NewPasswordRefused) == (status == 400));
    FUZZ_CHECK((change.outcome == PasswordChangeOutcome::Unauthorized) == (status == 401));
    FUZZ_CHECK((change.outcome == PasswordChangeOutcome::RateLimited) == (status == 429));
    FUZZ_CHECK(change.outcome != PasswordChangeOutcome::WrongPassword || status == 403);
    FUZZ_CHECK(change.outcome != PasswordChangeOutcome::MailUnavailable || status == 503);
    FUZZ_CHECK(change.outcome != PasswordChangeOutcome::Refused);

    const PasswordConfirmOutcome confirm = evaluatePasswordConfirmAnswer(answer);
    // Unlike deletion, a 200 is enough here whatever the body holds.
    FUZZ_CHECK((confirm == PasswordConfirmOutcome::Changed) == (status == 200));
    FUZZ_CHECK((confirm == PasswordConfirmOutcome::Expired) == (status == 410));
    FUZZ_CHECK((confirm == PasswordConfirmOutcome::Unauthorized) == (status == 401));
    FUZZ_CHECK((confirm == PasswordConfirmOutcome::RateLimited) == (status == 429));
    FUZZ_CHECK(confirm != PasswordConfirmOutcome::WrongCode || status == 403);
    FUZZ_CHECK(confirm != PasswordConfirmOutcome::Refused);
}

void checks(const QString& first, const QString& second) {
    if (isPasswordCodeText(first)) {
        FUZZ_CHECK(first.size() == 6);
        for (const QChar unit : first) FUZZ_CHECK(unit.unicode() >= u'0' && unit.unicode() <= u'9');
    }
    if (isNewPasswordText(first)) {
        // The bounds count UTF-8 bytes, not characters: four two-byte letters make 8 and may pass,
        // while 25 three-byte characters make 75 and may not.
        const qsizetype bytes = first.toUtf8().size();
        FUZZ_CHECK(bytes >= 8 && bytes <= 72 && first.isValidUtf16() && !first.contains(QChar(u'\0')));
    }
    // An unpaired surrogate has no UTF-8 form and could not come back from a body unchanged, so
    // only sound texts are compared below.
    if (!first.isValidUtf16() || !second.isValidUtf16()) return;
    const std::optional<QJsonObject> change = parseJsonObject(passwordChangeBody(first, second));
    // The size check rules out extra keys, and the two different arguments show up a swap of the
    // current and the new password.
    FUZZ_CHECK(change && change->size() == 2 && change->value(QLatin1String("currentPassword")) == QJsonValue(first) &&
               change->value(QLatin1String("newPassword")) == QJsonValue(second));
    const std::optional<QJsonObject> confirm = parseJsonObject(passwordConfirmBody(first, second));
    FUZZ_CHECK(confirm && confirm->value(QLatin1String("challengeId")) == QJsonValue(first) &&
               confirm->value(QLatin1String("code")) == QJsonValue(second));
    const std::optional<QJsonObject> deletion = parseJsonObject(deletionBody(first, second));
    FUZZ_CHECK(deletion && deletion->value(QLatin1String("deletionId")) == QJsonValue(first) &&
               deletion->value(QLatin1String("password")) == QJsonValue(second));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    switch (input.u8() % 3) {
    case 0: summary(bytesOf(input.bytes())); break;
    case 1: {
        HttpAnswer answer;
        // Gives 0..699, so statuses outside the HTTP range are tried as well; a drawn 1102 becomes
        // 402.
        answer.status = input.u16() % 700;
        answer.body = bytesOf(input.bytes());
        answers(answer);
        break;
    }
    default: {
        // Bytes that are not UTF-8 turn into U+FFFD, three bytes each when encoded again, so a
        // text's byte length can differ from that of its input.
        const QString first = QString::fromUtf8(bytesOf(input.bytes()));
        const QString second = QString::fromUtf8(bytesOf(input.bytes()));
        checks(first, second);
        break;
    }
    }
    return 0;
}
