#include "app/shell/shell_text.h"

namespace vesk::app {

QString cutToShellField(const QString& text, ShellField field) {
    const qsizetype size = static_cast<qsizetype>(field);
    if (text.size() < size) return text;
    qsizetype kept = size - 2;
    if (text.at(kept - 1).isHighSurrogate()) --kept;
    return text.left(kept) + QChar(0x2026);
}

}  // namespace vesk::app
