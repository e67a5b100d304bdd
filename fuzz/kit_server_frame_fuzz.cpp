// The WebSocket's reading of server messages over arbitrary bytes: the frame envelope, the
// "session.ready" capability check, the live event payload check, the field readers and the
// status in a socket error text. Properties: an accepted frame is within the bound, has a "type"
// text and a "payload" object, and its cursor (when present) is a text; only a frame with a cursor
// is ever sent to quarantine, with the invalid-record reason; a refused one without a cursor is a
// protocol violation; a status read from an error text has three digits.
#include "fuzz_check.h"
#include "kit/json/json_readers.h"
#include "kit/limits.h"
#include "kit/websocket/server_frame.h"
#include "kit/websocket/session_names.h"
#include "kit/websocket/websocket.h"

#include <cstddef>
#include <cstdint>

using namespace vesk::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);

    if (const std::optional<std::int32_t> status = httpStatusFromError(text)) {
        FUZZ_CHECK(*status >= 0 && *status <= 999);
    }

    try {
        const ServerFrame frame = readServerFrame(bytes, true, 1);
        FUZZ_CHECK(!bytes.isEmpty() && bytes.size() <= kMaxServerFrameBytes);
        FUZZ_CHECK(readJsonText(frame.type).has_value());
        FUZZ_CHECK(frame.object.value(QLatin1String("payload")).isObject());
        if (frame.cursor) FUZZ_CHECK(readJsonText(*frame.cursor).has_value());
        (void)namesRequiredCapabilities(frame.payload);
        for (const QString& type : liveEventTypes()) (void)validateLiveEventPayload(type, frame.payload);
        (void)validateLiveEventPayload(frame.type, frame.payload);
        for (auto it = frame.payload.begin(); it != frame.payload.end(); ++it) {
            (void)readUuidField(frame.payload, it.key());
            (void)readUnsigned32(it.value());
        }
    } catch (const UnadoptableReplayRecord& record) {
        FUZZ_CHECK(!record.cursor.isEmpty());
        FUZZ_CHECK(record.reason == numberOf(QuarantineReason::Malformed));
        FUZZ_CHECK(record.bytes == bytes);
    } catch (const WebSocketFailure& failure) {
        FUZZ_CHECK(failure.kind == WebSocketFailureKind::ProtocolViolation);
    }
    return 0;
}
