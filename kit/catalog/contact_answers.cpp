/*
 * Checks the JSON answers about people and turns them into records, taking nothing from an answer
 * that breaks a rule. The three list parsers share one walk, parseAll, which passes every element
 * to its record parser together with a set of the numbers already met. Each record parser first
 * proves the member types, then copies the values, then checks their form. The lookup parser
 * stands apart because its answer holds one user or none. contactSendDecision goes the other way
 * and derives a chat decision from a finished contact.
 */
#include "kit/catalog/contact_answers.h"

#include "kit/catalog/peer_decision.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"
#include "kit/network/net_log.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace vesk::kit {
namespace {

// The "items" array of a list answer's object.
std::optional<QJsonArray> listItems(const QByteArray& body) {
    const std::optional<QJsonObject> document = parseJsonObject(body);
    if (!document) return std::nullopt;
    const QJsonValue items = document->value(QLatin1String("items"));
    if (!items.isArray()) return std::nullopt;
    return items.toArray();
}

// A canonical number not seen earlier in the same list; remembered when taken.
bool takeNumber(const QString& number, QSet<QString>& seen) {
    // The form is checked before the set is touched, so only canonical texts are compared, and
    // equal numbers have equal texts.
    if (!isCanonicalDecimal(number) || seen.contains(number)) return false;
    seen.insert(number);
    return true;
}

// An absent member reads as undefined, which is not a string, so it refuses the object just as a
// wrong type does.
bool allAnswerStrings(const QJsonObject& object, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (!object.value(QLatin1String(name)).isString()) return false;
    }
    return true;
}

// Gives an empty text for a missing member or another type, so callers run allAnswerStrings first.
QString answerText(const QJsonObject& object, const char* name) { return object.value(QLatin1String(name)).toString(); }

std::optional<ContactRecord> parseContact(const QJsonValue& value, QSet<QString>& seen) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    bool valid = true;
    ContactRecord record;
    // An empty id stands for a contact without a chat; it skips the UUID check below, and
    // contactSendDecision gives no entry for it.
    record.conversationId = optionalJsonString(object, QStringLiteral("chatId"), valid).toLower();
    record.avatar = parseAvatarFields(object, valid);
    const std::optional<ParsedSendDecision> parsed =
        parseSendDecision(object.value(QLatin1String("messageSendDecision")));
    // The types must be settled before the reads below, which would otherwise turn a wrong type
    // into an empty text or false.
    if (!valid || !parsed || !allAnswerStrings(object, {"number", "displayName", "alias"}) ||
        !object.value(QLatin1String("online")).isBool()) {
        return std::nullopt;
    }
    record.userNumber = answerText(object, "number");
    record.displayName = answerText(object, "displayName");
    record.alias = answerText(object, "alias");
    record.online = object.value(QLatin1String("online")).toBool();
    // takeNumber remembers the number even if a later test here fails; that does no harm, because
    // parseAll then drops the whole list and its set.
    if (!takeNumber(record.userNumber, seen) || !isShortText(record.displayName) || !isShortText(record.alias) ||
        (!record.conversationId.isEmpty() && !isUuidText(record.conversationId))) {
        return std::nullopt;
    }

    // The revision is kept even when the code is unknown; only the decision and its version fall
    // back.
    record.relationRevision = parsed->relationRevision;
    if (const std::optional<ChatSendDecision> decision = decodeSendDecision(*parsed)) {
        record.decision = peerDecisionFromCode(decision->code);
        record.decisionVersion = decision->decisionVersion;
    } else {
        netLog(QStringLiteral("record from a newer server: contact decision"));
        record.decision = PeerDecision::NotAuthorized;
        // 0 lies below the minimum of 1 that parseSendDecision accepts, so it cannot pass for a
        // version that was sent, and contactSendDecision gives no entry for such a contact.
        record.decisionVersion = 0;
    }
    return record;
}

std::optional<ContactRequestRecord> parseRequest(const QJsonValue& value, QSet<QString>& seen) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<std::int64_t> revision =
        readJsonPositiveInteger(object.value(QLatin1String("relationRevision")));
    if (!allAnswerStrings(object, {"number", "displayName", "requestedAt"}) ||
        !object.value(QLatin1String("online")).isBool() || !revision) {
        return std::nullopt;
    }
    // The values are matched by position and several are plain texts, so a changed member order in
    // the record could swap them without a compile error.
    ContactRequestRecord record{answerText(object, "number"), answerText(object, "displayName"),
                                object.value(QLatin1String("online")).toBool(), answerText(object, "requestedAt"),
                                *revision};
    if (!takeNumber(record.userNumber, seen) || !isShortText(record.displayName) || !isTimestampText(record.requestedAt)) {
        return std::nullopt;
    }
    return record;
}

std::optional<BlockedUserRecord> parseBlocked(const QJsonValue& value, QSet<QString>& seen) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    // The alias must be sent as a string even when the person has set none; a missing one refuses
    // the list.
    if (!allAnswerStrings(object, {"number", "displayName", "alias", "blockedAt"})) return std::nullopt;
    BlockedUserRecord record{answerText(object, "number"), answerText(object, "displayName"),
                             answerText(object, "alias"), answerText(object, "blockedAt")};
    if (!takeNumber(record.userNumber, seen) || !isShortText(record.displayName) || !isShortText(record.alias) ||
        !isTimestampText(record.blockedAt)) {
        return std::nullopt;
    }
    return record;
}

// Walks `items` in order with `parse`; the first element it refuses refuses the whole list.
template <typename Record, typename Parse>
std::optional<QList<Record>> parseAll(const QJsonArray& items, Parse parse) {
    QList<Record> records;
    records.reserve(items.size());
    // One set for each call, so a number may stand in two different lists but not twice in the
    // same one.
    QSet<QString> seen;
    for (const QJsonValue& element : items) {
        std::optional<Record> record = parse(element, seen);
        if (!record) return std::nullopt;
        records.append(std::move(*record));
    }
    return records;
}

}  // namespace

std::optional<QList<ContactRecord>> parseContactList(const QByteArray& body) {
    const std::optional<QJsonArray> items = listItems(body);
    if (!items) return std::nullopt;
    // Record occurs only in the return type of parseAll, so the compiler cannot deduce it and it
    // is named here.
    return parseAll<ContactRecord>(*items, parseContact);
}

// Takes the "items" value rather than the body, so the caller has to open the document; an
// undefined value is refused as not being an array.
std::optional<QList<ContactRequestRecord>> parseContactRequests(const QJsonValue& items) {
    if (!items.isArray()) return std::nullopt;
    return parseAll<ContactRequestRecord>(items.toArray(), parseRequest);
}

std::optional<QList<BlockedUserRecord>> parseBlockedUsers(const QByteArray& body) {
    const std::optional<QJsonArray> items = listItems(body);
    if (!items) return std::nullopt;
    return parseAll<BlockedUserRecord>(*items, parseBlocked);
}

// Three results must be kept apart: nullopt for an unusable answer, a LookupAnswer without a user
// when nobody has the number, and one with the user found.
std::optional<LookupAnswer> parseUserLookup(const QByteArray& body, const QString& number) {
    const std::optional<QJsonObject> document = parseJsonObject(body);
    if (!document) return std::nullopt;
    const QJsonValue exists = document->value(QLatin1String("exists"));
    const QJsonValue user = document->value(QLatin1String("user"));
    if (!exists.isBool()) return std::nullopt;
    if (!exists.toBool()) {
        if (user.isObject()) return std::nullopt;  // the answer contradicts itself
        return LookupAnswer{};
    }
    if (!user.isObject()) return std::nullopt;

    // Stays 0 when no revision was sent: the decision is absent or not an object, or its revision
    // is absent or null.
    std::int64_t revision = 0;
    const QJsonValue decision = document->value(QLatin1String("messageSendDecision"));
    if (decision.isObject()) {
        const QJsonValue given = decision.toObject().value(QLatin1String("relationRevision"));
        if (!given.isUndefined() && !given.isNull()) {
            const std::optional<std::int64_t> read = readJsonInteger(given);
            // Looser than parseSendDecision: 0 is accepted and neither code nor version is read. A
            // value that is present but negative or not an integer still refuses the answer.
            if (!read || *read < 0) return std::nullopt;
            revision = *read;
        }
    }

    const QJsonObject found = user.toObject();
    const QJsonValue foundNumber = found.value(QLatin1String("number"));
    const QJsonValue displayName = found.value(QLatin1String("displayName"));
    const QJsonValue online = found.value(QLatin1String("online"));
    // The answer must be for the very number asked. The texts are compared exactly, and since
    // `number` is canonical already, the found one needs no form check of its own.
    if (!foundNumber.isString() || foundNumber.toString() != number || !displayName.isString() ||
        !isShortText(displayName.toString()) || !online.isBool()) {
        return std::nullopt;
    }
    return LookupAnswer{FoundUser{number, displayName.toString(), online.toBool(), revision}};
}

std::optional<ChatDecisionEntry> contactSendDecision(const ContactRecord& record) {
    // A contact with a chat, revision 3 and version 0 gives no entry, so the fallback set for an
    // unknown code is not passed on as a real decision.
    if (record.conversationId.isEmpty() || record.relationRevision < 1 || record.decisionVersion < 1) return std::nullopt;
    return ChatDecisionEntry{record.conversationId, codeFromPeerDecision(record.decision), record.relationRevision,
                             record.decisionVersion};
}

}  // namespace vesk::kit
