/*
 * Copies each text or byte string of a request into the holder and returns a C view of that copy,
 * so the caller's own value may go away before the call.
 */
#include "kit/runtime/request_texts.h"

#include "kit/runtime/runtime_text.h"

namespace vesk::kit {

const QByteArray& RequestTexts::hold(const QByteArray& value) { return held_.emplace_back(value); }

VeskRuntimeText RequestTexts::text(const QString& value) { return runtimeTextView(hold(value.toUtf8())); }

VeskRuntimeText RequestTexts::textOfBytes(const QByteArray& value) { return runtimeTextView(hold(value)); }

VeskRuntimeBytes RequestTexts::bytes(const QByteArray& value) {
    // Nothing is held for an empty value.
    if (value.isEmpty()) return VeskRuntimeBytes{nullptr, 0};
    const QByteArray& held = hold(value);
    return VeskRuntimeBytes{reinterpret_cast<const std::uint8_t*>(held.constData()),
                            static_cast<std::uint64_t>(held.size())};
}

}  // namespace vesk::kit
