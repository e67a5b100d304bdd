// The application metadata every attachment carries end to end: one compact UTF-8 JSON object of
// at most 16384 bytes that tells the receiving client what the attachment is ("kind", "fileName",
// "contentType", and for photos "thumbnailJPEGBase64", for audio "audioPresentation"). The
// runtime stores and transports these bytes without looking inside them.
//
// Reading is forgiving and never fails: a record that breaks a rule degrades instead of failing
// the history read that carries it. A bad file name (or an unreadable record) gives the default
// record; a bad content type clears only the content type; a kind that does not fit its content
// type gives Unclassified with the name kept; a bad thumbnail is dropped. The kept file name has
// its controls, format characters and line and paragraph separators removed
// (received_file_name.h), so every place that shows it shows what will be saved. A name with "/",
// "\" or U+0000 is a bad name as sent. Pure functions, any thread.
#pragma once

#include "kit/numbers.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// The kind of an attachment as its application metadata names it (AttachmentMetadata::kind).
// 1 is not an attachment kind: the conversation view uses it for a plain text message.
enum class AttachmentKind : std::uint32_t {
    Unclassified = 0,  // no kind, a kind that does not fit its content type, or a rejected record
    Image = 2,
    Video = 3,
    Audio = 4,
    File = 5,
};

// How an audio attachment is shown.
enum class AudioPresentation : std::uint32_t {
    Voice = 0,      // a voice message
    AudioFile = 1,  // an audio file
};
static_assert(numberOf(AudioPresentation::Voice) == 0);
static_assert(numberOf(AudioPresentation::AudioFile) == 1);

// The parsed record; the default value is what every rejected input yields.
struct AttachmentMetadata {
    AttachmentKind kind = AttachmentKind::Unclassified;
    std::optional<AudioPresentation> audioPresentation;  // set only for kind Audio
    QString fileName;     // without hidden characters (received_file_name.h); empty when the record was rejected
    QString contentType;  // as written (not lower-cased); empty when absent, invalid or too long
    QByteArray thumbnail;  // decoded JPEG bytes (kind Image only), at most 8000; empty when absent or invalid

    bool operator==(const AttachmentMetadata&) const = default;
};

// The record of `bytes`; never fails.
AttachmentMetadata readAttachmentMetadata(const QByteArray& bytes);

}  // namespace vesk::kit
