// The texts of one request struct: RequestTexts owns the UTF-8 bytes of every text it hands out as
// a view, so each VeskRuntimeText stays valid while the holder lives; the request must not outlive
// it. An empty text is the view (null, 0), as the C interface defines the empty text.
#pragma once

#include <vesk/runtime.h>

#include <QByteArray>
#include <QString>

#include <deque>

namespace vesk::kit {

class RequestTexts {
public:
    VeskRuntimeText text(const QString& value);
    // Bytes passed as a text view (a submission payload, already UTF-8 or opaque).
    VeskRuntimeText textOfBytes(const QByteArray& value);
    VeskRuntimeBytes bytes(const QByteArray& value);

private:
    const QByteArray& hold(const QByteArray& value);

    std::deque<QByteArray> held_;  // a deque: adding never moves the bytes already handed out
};

}  // namespace vesk::kit
