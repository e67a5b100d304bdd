/*
 * Filters a name in one pass over its UTF-16 units, joining surrogate pairs so that the category
 * test sees whole code points.
 */
#include "kit/conversation/received_file_name.h"

#include <QChar>

namespace vesk::kit {

bool isHiddenFileNameCharacter(char32_t codePoint) {
    if (codePoint <= 0x1F || (codePoint >= 0x7F && codePoint <= 0x9F)) return true;
    switch (QChar::category(codePoint)) {
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString withoutHiddenFileNameCharacters(const QString& name) {
    QString kept;
    kept.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar unit = name.at(i);
        // A high surrogate that ends the name falls through to the single-unit test.
        if (unit.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            const QChar low = name.at(i + 1);
            // Skips the low half, which the loop would otherwise judge again alone: U+E0001,
            // stored as DB40 DC01, is dropped whole.
            ++i;
            if (!isHiddenFileNameCharacter(QChar::surrogateToUcs4(unit, low))) {
                kept.append(unit);
                kept.append(low);
            }
            continue;
        }
        // An unpaired surrogate is not a character of any category; it stays as sent.
        if (!isHiddenFileNameCharacter(unit.unicode())) kept.append(unit);
    }
    return kept;
}

}  // namespace vesk::kit
