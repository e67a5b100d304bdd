#include "kit/runtime/conversation_text_checks.h"

#include "kit/runtime/conversation_limits.h"
#include "kit/runtime/runtime_text.h"

namespace vesk::kit {

bool isBoundedText(const QString& text, std::int64_t maxBytes) {
    if (text.isEmpty() || text.contains(QChar(u'\0')) || !isValidUtf16(text)) return false;
    // Every UTF-16 unit is at least one UTF-8 byte: a text of more units is too long already.
    if (text.size() > maxBytes) return false;
    return text.toUtf8().size() <= maxBytes;
}

bool isOptionalBoundedText(const QString& text, std::int64_t maxBytes) {
    return text.isEmpty() || isBoundedText(text, maxBytes);
}

bool isConversationText(const QString& text) { return isBoundedText(text, kMaxConversationTextBytes); }

bool isReadTime(const QString& text) { return isBoundedText(text, kMaxReadTimeBytes); }

}  // namespace vesk::kit
