// The abuse report's answer body and the comment rule over arbitrary bytes.
// Properties: a body is taken as filed exactly when it is a JSON object whose "reportId",
// lower-cased, is a UUID text; a comment the rule accepts (the input read as UTF-16) is valid
// UTF-16, holds no U+0000 and at most 1000 code points; nothing throws.
#include "fuzz_check.h"
#include "kit/account/abuse_reports.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"

#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace vesk::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (isFiledReportAnswer(body)) {
        const std::optional<QJsonObject> object = parseJsonObject(body);
        FUZZ_CHECK(object.has_value());
        FUZZ_CHECK(isUuidText(object->value(QStringLiteral("reportId")).toString().toLower()));
    }

    // Copied, not cast: the input need not be aligned for 16-bit units.
    QString comment(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    if (!comment.isEmpty()) std::memcpy(comment.data(), data, static_cast<std::size_t>(comment.size()) * 2);
    if (isValidReportComment(comment)) {
        FUZZ_CHECK(comment.isValidUtf16());
        FUZZ_CHECK(!comment.contains(QChar(0)));
        FUZZ_CHECK(comment.toUcs4().size() <= kReportCommentCodePointsMax);
    }
    return 0;
}
