// The argument checks of the conversation-side facade calls: a free text measured in UTF-8 bytes
// (never holding NUL or an unpaired surrogate, so its UTF-8 form says exactly what it says), and
// the lower-case UUID text of isUuidText.
#pragma once

#include <QString>

#include <cstdint>

namespace vesk::kit {

// 1..maxBytes UTF-8 bytes, no NUL, valid UTF-16.
bool isBoundedText(const QString& text, std::int64_t maxBytes);
// Empty, or what isBoundedText accepts.
bool isOptionalBoundedText(const QString& text, std::int64_t maxBytes);
// A conversation id, message id or removal time the runtime takes as free text (1..1024 bytes).
bool isConversationText(const QString& text);
// A read time: 1..64 bytes.
bool isReadTime(const QString& text);

}  // namespace vesk::kit
