#include "kit/network/net_log.h"

#include <QMessageLogger>

namespace vesk::kit {
namespace {

bool needsEscape(char16_t unit) {
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029;
}

}  // namespace

const QLoggingCategory& netLogCategory() {
    // Function-local static: created on first use, thread-safe, destroyed at exit. QtDebugMsg is
    // the lowest threshold, so every level is enabled until logging rules say otherwise.
    static const QLoggingCategory category("vesk.net", QtDebugMsg);
    return category;
}

QString escapeLogControlCharacters(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (!needsEscape(unit)) {
            escaped.append(c);
        } else if (unit <= 0xFF) {
            escaped.append(QStringLiteral("\\x%1").arg(unsigned(unit), 2, 16, QLatin1Char('0')));
        } else {
            escaped.append(QStringLiteral("\\u%1").arg(unsigned(unit), 4, 16, QLatin1Char('0')));
        }
    }
    return escaped;
}

void netLog(const QString& line) {
    const QLoggingCategory& category = netLogCategory();
    if (!category.isInfoEnabled()) return;
    QMessageLogger(nullptr, 0, nullptr).info(category, "%s", qUtf8Printable(escapeLogControlCharacters(line)));
}

}  // namespace vesk::kit
