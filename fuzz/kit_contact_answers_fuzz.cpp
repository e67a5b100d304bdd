// The contact client's answers over arbitrary bytes: the three lists, a lookup and the answers to
// relation changes. Properties: a taken list holds only records of the right form and repeats no
// number; a contact's decision version is 0 only with the not-authorised decision, and only such a
// contact, or one without a chat, gives no chat decision; a found user carries exactly the number
// asked for and a revision of 0 or more; an accepted change answer names that number or holds
// "ok": true; nothing throws.
#include "fuzz_check.h"
#include "kit/catalog/contact_answers.h"
#include "kit/catalog/relation_answers.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QSet>

#include <cstddef>
#include <cstdint>

using namespace vesk::kit;

namespace {

const QString kNumber = QStringLiteral("42");

template <typename Record>
void checkNumbers(const QList<Record>& records) {
    QSet<QString> numbers;
    for (const Record& record : records) {
        FUZZ_CHECK(isCanonicalDecimal(record.userNumber));
        FUZZ_CHECK(isShortText(record.displayName));
        numbers.insert(record.userNumber);
    }
    FUZZ_CHECK(numbers.size() == records.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // An unknown decision writes a network-log line; the run does not need them.
    QLoggingCategory::setFilterRules(QStringLiteral("vesk.net.info=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const std::optional<QList<ContactRecord>> contacts = parseContactList(bytes)) {
        checkNumbers(*contacts);
        for (const ContactRecord& record : *contacts) {
            FUZZ_CHECK(isShortText(record.alias));
            FUZZ_CHECK(record.relationRevision >= 1);
            FUZZ_CHECK(record.decisionVersion >= 1 || record.decision == PeerDecision::NotAuthorized);
            FUZZ_CHECK(record.conversationId.isEmpty() || isUuidText(record.conversationId));
            const std::optional<ChatDecisionEntry> entry = contactSendDecision(record);
            FUZZ_CHECK(entry.has_value() == (!record.conversationId.isEmpty() && record.decisionVersion >= 1));
        }
    }
    if (const std::optional<QJsonObject> document = parseJsonObject(bytes)) {
        if (const std::optional<QList<ContactRequestRecord>> requests =
                parseContactRequests(document->value(QLatin1String("items")))) {
            checkNumbers(*requests);
            for (const ContactRequestRecord& record : *requests) {
                FUZZ_CHECK(record.relationRevision >= 1 && isTimestampText(record.requestedAt));
            }
        }
    }
    if (const std::optional<QList<BlockedUserRecord>> blocked = parseBlockedUsers(bytes)) {
        checkNumbers(*blocked);
        for (const BlockedUserRecord& record : *blocked) FUZZ_CHECK(isTimestampText(record.blockedAt));
    }
    if (const std::optional<LookupAnswer> lookup = parseUserLookup(bytes, kNumber)) {
        if (lookup->user) {
            FUZZ_CHECK(lookup->user->userNumber == kNumber && lookup->user->relationRevision >= 0);
            FUZZ_CHECK(isShortText(lookup->user->displayName));
        }
    }

    HttpAnswer answer;
    answer.status = 200;
    answer.body = bytes;
    if (isContactAnswerFor(answer, kNumber)) FUZZ_CHECK(!isContactAnswerFor(answer, QStringLiteral("43")));
    (void)isOkAnswer(answer);
    return 0;
}
