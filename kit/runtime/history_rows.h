// The strict mapping of one history page's rows (the runtime's VeskRuntimeHistoryItemV1 array and
// its text buffer) to LocalItem values. The runtime's bytes are outside input here: every span,
// count, state and flag is checked, and one row that breaks a rule refuses the whole page, so no
// partial or inconsistent page ever reaches the view. Attachment metadata is read forgivingly
// (readAttachmentMetadata) and never refuses a row. Pure functions, any thread.
#pragma once

#include "kit/runtime/local_item.h"

#include <vesk/runtime.h>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vesk::kit {

// Reads spans of a page's text buffer. A violation sets the sticky error flag and yields an empty
// value, so a row is mapped on and refused at its end.
class HistorySpanReader {
public:
    HistorySpanReader(const char* text, std::uint64_t size) noexcept : text_(text), size_(size) {}

    // present: a non-empty span inside the buffer, valid UTF-8 without NUL; absent: exactly (0, 0),
    // read as the empty text.
    QString text(const VeskRuntimeTextSpan& span, bool present);
    // Either form, as the span says: (0, 0) is the empty text; any other zero-length span is an error.
    QString optionalText(const VeskRuntimeTextSpan& span);
    // As text and optionalText, but the bytes as they are (never decoded).
    QByteArray bytes(const VeskRuntimeTextSpan& span, bool present);
    QByteArray optionalBytes(const VeskRuntimeTextSpan& span);

    bool failed() const noexcept { return failed_; }
    void fail() noexcept { failed_ = true; }

private:
    // The span's first byte when it lies inside the buffer and is not empty; else null and the
    // error flag.
    const char* inside(const VeskRuntimeTextSpan& span);
    bool absent(const VeskRuntimeTextSpan& span);

    const char* text_;
    std::uint64_t size_;
    bool failed_ = false;
};

// The message half of `row` (kind 1 with its body, kind 2 without): nothing when a word breaks a
// rule; span errors go to `reader`.
std::optional<LocalItem> readHistoryMessage(const VeskRuntimeHistoryItemV1& row, bool bodyPresent,
                                            std::uint64_t generation, HistorySpanReader& reader);
// The attachment half of an attachment row, given its message half (which it completes in place):
// false when a word breaks a rule; span errors go to `reader`.
bool readHistoryAttachment(const VeskRuntimeHistoryItemV1& row, LocalItem& item, HistorySpanReader& reader);

// The page of `rowCount` rows over `text` (`textSize` bytes) read for `conversationId` under
// `generation`; nothing when any row is refused.
std::optional<LocalItemPage> mapHistoryRows(const VeskRuntimeHistoryItemV1* rows, std::size_t rowCount,
                                            const char* text, std::uint64_t textSize, const QString& conversationId,
                                            std::uint64_t generation, bool hasMore);

}  // namespace vesk::kit
