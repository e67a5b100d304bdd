/*
 * Checks account inbox replies and builds the payloads of the commands behind them. Both page
 * readers pass through parseAccountInboxPage, which gathers the seqs of readable and unreadable
 * elements alike, and then through inboxRisingCursor, which judges those seqs; a page comes out
 * only when both steps succeed. A broken rule ends in an empty optional or false, never in a
 * raised failure, so the caller chooses what to raise. On the answer side, accountAnswerPayload
 * writes the envelope id that isAcceptedAnswerReply then expects back.
 */
#include "kit/account_sync/account_inbox_replies.h"

#include "kit/json/json_readers.h"
#include "kit/limits.h"
#include "kit/runtime/account_inbox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace vesk::kit {
namespace {

const QString kEnvelopes = QStringLiteral("envelopes");
const QString kHasMore = QStringLiteral("hasMore");
const QString kNextAfterSeq = QStringLiteral("nextAfterSeq");
const QString kEnvelopeId = QStringLiteral("accountEnvelopeId");
const QString kStatus = QStringLiteral("status");
const QString kInboxSeq = QStringLiteral("seq");
const QString kInboxCopyOwner = QStringLiteral("copyOwnerUserId");

// The seq values rise strictly, the first above afterSeq, none above `ceiling`; answers the last one (afterSeq when
// there is none).
std::optional<std::int64_t> inboxRisingCursor(const QList<std::int64_t>& seqs, std::int64_t afterSeq,
                                              std::optional<std::int64_t> ceiling) {
    std::int64_t previous = afterSeq;
    for (const std::int64_t seq : seqs) {
        // Gaps are allowed, repeats are not: after 10, the seqs 11, 14 give 14, while 11, 11 or a
        // first seq of 10 give none.
        if (seq <= previous) return std::nullopt;
        if (ceiling && seq > *ceiling) return std::nullopt;
        previous = seq;
    }
    return previous;
}

}  // namespace

std::optional<AccountInboxPageElements> parseAccountInboxPage(const CommandReply& reply, const QString& expectedType) {
    if (reply.type != expectedType || reply.frameBytes > kMaxAccountInboxPageFrameBytes) return std::nullopt;
    const QJsonValue array = reply.payload.value(kEnvelopes);
    // A missing key reads as an undefined value, so it fails here like a wrong type. An empty
    // array passes and yields a page without seqs.
    if (!array.isArray()) return std::nullopt;
    const QJsonArray elements = array.toArray();
    if (elements.size() > kAccountInboxPageLimit) return std::nullopt;
    AccountInboxPageElements page;
    page.envelopes.reserve(elements.size());
    for (const QJsonValue& element : elements) {
        // For an element that is not an object this is an empty object, so a bare number in the
        // array ends up among the unreadable ones with empty texts and adds no seq.
        const QJsonObject object = element.toObject();
        std::optional<AccountEnvelope> envelope =
            element.isObject() ? parseAccountEnvelope(object) : std::optional<AccountEnvelope>();
        if (envelope) {
            page.seqs.append(envelope->seq);
            page.envelopes.append(std::move(*envelope));
            continue;
        }
        // Keeps paging moving past an element that cannot be read: if a fetch page holds a good
        // envelope at 11 and a broken one at 12, the cursor becomes 12, where without this it
        // would stay at 11 and the next page would list 12 again.
        if (const std::optional<std::int64_t> seq = readJsonInteger(object.value(kInboxSeq))) page.seqs.append(*seq);
        page.unreadable.append({readJsonText(object.value(kEnvelopeId)).value_or(QString()),
                                 readJsonText(object.value(kInboxCopyOwner)).value_or(QString())});
    }
    return page;
}

std::optional<AccountInboxPageReading> readAccountFetchPage(const CommandReply& reply, std::int64_t afterSeq) {
    if (afterSeq < 0) return std::nullopt;
    std::optional<AccountInboxPageElements> page = parseAccountInboxPage(reply, QStringLiteral("account.fetched"));
    if (!page) return std::nullopt;
    const QJsonValue hasMore = reply.payload.value(kHasMore);
    if (!hasMore.isBool()) return std::nullopt;
    const std::optional<std::int64_t> cursor = inboxRisingCursor(page->seqs, afterSeq, std::nullopt);
    if (!cursor) return std::nullopt;
    // An empty page after 40 leaves the cursor at 40. That is a normal end when nothing more is
    // claimed, but with more claimed the next fetch would repeat the same request, so the page is
    // refused.
    if (hasMore.toBool() && *cursor <= afterSeq) return std::nullopt;
    return AccountInboxPageReading{std::move(page->envelopes), std::move(page->unreadable), *cursor,
                                   hasMore.toBool()};
}

std::optional<AccountInboxPageReading> readAccountHistoryPage(const CommandReply& reply, std::int64_t afterSeq) {
    if (afterSeq < 0) return std::nullopt;
    std::optional<AccountInboxPageElements> page = parseAccountInboxPage(reply, QStringLiteral("account.history"));
    if (!page) return std::nullopt;
    const std::optional<std::int64_t> next = readJsonInteger(reply.payload.value(kNextAfterSeq));
    const QJsonValue hasMore = reply.payload.value(kHasMore);
    if (!next || !hasMore.isBool() || *next < afterSeq) return std::nullopt;
    // Only success matters here; the last seq is dropped because the server's value is the cursor.
    // After 10 with a next of 25, the seqs 12, 20 pass and paging goes on from 25, while a seq of
    // 26 refuses the page because it would lie beyond the point already claimed as covered.
    if (!inboxRisingCursor(page->seqs, afterSeq, *next)) return std::nullopt;
    if (hasMore.toBool() && *next <= afterSeq) return std::nullopt;
    return AccountInboxPageReading{std::move(page->envelopes), std::move(page->unreadable), *next, hasMore.toBool()};
}

QByteArray accountInboxPagePayload(std::int64_t afterSeq) {
    // The limit asked for is the same constant parseAccountInboxPage enforces, so a reply with
    // more elements than requested is refused. Only integers go in, so nothing needs escaping.
    return QByteArray("{\"afterSeq\":") + QByteArray::number(static_cast<qlonglong>(afterSeq)) +
           ",\"limit\":" + QByteArray::number(kAccountInboxPageLimit) + "}";
}

std::optional<QString> accountRejectReasonText(std::uint32_t reason) {
    switch (static_cast<AccountRejectReason>(reason)) {
    case AccountRejectReason::Signature:
        return QStringLiteral("signature_rejected");
    case AccountRejectReason::Authentication:
        return QStringLiteral("authentication_rejected");
    case AccountRejectReason::Content:
        return QStringLiteral("content_rejected");
    case AccountRejectReason::Mutation:
        return QStringLiteral("mutation_rejected");
    case AccountRejectReason::None:
        break;
    }
    // Reached by None and by a number that matches no enumerator, since the switch has no default.
    return std::nullopt;
}

QByteArray accountAnswerPayload(const QString& envelopeId, const std::optional<QString>& reasonText) {
    // Built by Qt's writer so that any text is escaped; the keys "accountEnvelopeId" and "reason" come out in that
    // order.
    QJsonObject payload{{kEnvelopeId, envelopeId}};
    if (reasonText) payload.insert(QStringLiteral("reason"), *reasonText);
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

bool isAcceptedAnswerReply(const CommandReply& reply, bool rejection, const QString& envelopeId) {
    const QString expectedType =
        rejection ? QStringLiteral("account.rejected") : QStringLiteral("account.acknowledged");
    if (reply.type != expectedType || reply.frameBytes > kMaxAccountInboxAnswerFrameBytes) return false;
    // The comparison covers the JSON type as well as the text, so a missing or numeric id fails,
    // and so does one that differs only in letter case.
    if (reply.payload.value(kEnvelopeId) != QJsonValue(envelopeId)) return false;
    const QJsonValue status = reply.payload.value(kStatus);
    if (!rejection) return status == QJsonValue(QStringLiteral("accepted"));
    return status == QJsonValue(QStringLiteral("rejected")) || status == QJsonValue(QStringLiteral("delivered"));
}

}  // namespace vesk::kit
