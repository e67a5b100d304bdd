/*
 * Converts texts between Qt and the runtime's pointer-and-length form; fixedArrayText only finds
 * the length and leaves every check to decodeRuntimeText.
 */
#include "kit/runtime/runtime_text.h"

#include <QStringDecoder>

#include <cstring>
#include <limits>

namespace vesk::kit {

VeskRuntimeText runtimeTextView(const QByteArray& bytes) noexcept {
    if (bytes.isEmpty()) return VeskRuntimeText{nullptr, 0};
    return VeskRuntimeText{bytes.constData(), static_cast<std::uint64_t>(bytes.size())};
}

std::optional<QString> decodeRuntimeText(const char* data, std::uint64_t length) {
    if (length == 0) return QString();
    if (data == nullptr || length > static_cast<std::uint64_t>(std::numeric_limits<qsizetype>::max())) {
        return std::nullopt;
    }
    if (std::memchr(data, 0, static_cast<std::size_t>(length)) != nullptr) return std::nullopt;
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a later
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    // The decoder works lazily: assigning to a QString runs the conversion, so hasError means
    // something only after this line.
    QString text = decoder.decode(QByteArrayView(data, static_cast<qsizetype>(length)));
    if (decoder.hasError()) return std::nullopt;
    return text;
}

std::optional<QString> fixedArrayText(const char* array, std::size_t capacity) {
    const void* nul = std::memchr(array, 0, capacity);
    // Without a NUL the whole array is the text: 16 filled bytes of 16 give length 16.
    const std::size_t length = nul == nullptr ? capacity : static_cast<std::size_t>(static_cast<const char*>(nul) - array);
    return decodeRuntimeText(array, length);
}

bool isValidUtf16(const QString& text) noexcept {
    return QStringView(text).isValidUtf16();
}

}  // namespace vesk::kit
