// The chats' notification settings answer over arbitrary bytes: the body is the input, the
// "ETag" header the tag of the revision the body would name (so that valid bodies get through).
// Properties: a taken answer names exactly the chat asked about, has a revision of 0 or more whose
// tag is the header's value, and is refused for any other chat or once the header is dropped;
// nothing throws.
#include "fuzz_check.h"
#include "kit/account/conversation_notifications.h"
#include "kit/json/json_document.h"

#include <QJsonObject>

#include <cstddef>
#include <cstdint>

using namespace vesk::kit;

namespace {

const QString kChat = QStringLiteral("0c0c0c0c-0000-4000-8000-00000000000c");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HttpAnswer answer;
    answer.status = 200;
    answer.body = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const std::optional<QJsonObject> object = parseJsonObject(answer.body)) {
        answer.headers.append({QByteArrayLiteral("etag"),
                               notificationTag(object->value(QStringLiteral("revision")).toInteger(-1))});
    }

    if (const std::optional<NotificationSetting> setting = parseNotificationAnswer(answer, kChat)) {
        FUZZ_CHECK(setting->chatId == kChat);
        FUZZ_CHECK(setting->revision >= 0);
        FUZZ_CHECK(answer.header(QByteArrayLiteral("ETag")) == notificationTag(setting->revision));
        FUZZ_CHECK(!parseNotificationAnswer(answer, QStringLiteral("0c0c0c0c-0000-4000-8000-0000000000cd")));
        HttpAnswer untagged = answer;
        untagged.headers.clear();
        FUZZ_CHECK(!parseNotificationAnswer(untagged, kChat));
    }
    return 0;
}
