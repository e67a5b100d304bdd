#include "kit/conversation/received_file_name.h"

namespace vesk::kit {

bool isHiddenFileNameCharacter(QChar c) {
    const char16_t unit = c.unicode();
    return unit <= 0x1F || (unit >= 0x80 && unit <= 0x9F) || (unit >= 0x202A && unit <= 0x202E) ||
           (unit >= 0x2066 && unit <= 0x2069);
}

QString withoutHiddenFileNameCharacters(const QString& name) {
    QString kept = name;
    kept.removeIf(isHiddenFileNameCharacter);
    return kept;
}

}  // namespace vesk::kit
