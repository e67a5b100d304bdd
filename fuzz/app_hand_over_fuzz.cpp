// The hand-over socket's line reader over arbitrary bytes, fed whole and in chunks whose sizes
// the input chooses. Properties: chunking changes nothing; the requests are exactly the leading
// "activate" and "quit" lines up to the first other line (or a line over eight bytes), after
// which the reader refuses and yields nothing more.
#include "fuzz_check.h"

#include "app/shell/hand_over.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace vesk::app;

namespace {

struct Outcome {
    QList<HandOverRequest> requests;
    bool refused = false;
};

// The reader's rules written plainly, as the reference.
Outcome expected(const QByteArray& bytes) {
    Outcome outcome;
    qsizetype start = 0;
    while (true) {
        const qsizetype end = bytes.indexOf('\n', start);
        const QByteArray line = bytes.mid(start, end < 0 ? -1 : end - start);
        if (line.size() > 8) {
            outcome.refused = true;
            break;
        }
        if (end < 0) break;
        if (line == "activate") outcome.requests.append(HandOverRequest::Activate);
        else if (line == "quit") outcome.requests.append(HandOverRequest::Quit);
        else {
            outcome.refused = true;
            break;
        }
        start = end + 1;
    }
    if (outcome.refused) outcome.requests.clear();
    return outcome;
}

// Element by element: Qt's own list comparison hands two empty lists' null data to memcmp.
bool same(const QList<HandOverRequest>& a, const QList<HandOverRequest>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = data[0] % 16 + 1;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    HandOverReader whole;
    const QList<HandOverRequest> all = whole.feed(bytes);

    HandOverReader pieces;
    QList<HandOverRequest> collected;
    bool refusedBefore = false;
    for (qsizetype at = 0; at < bytes.size(); at += static_cast<qsizetype>(chunk)) {
        const QList<HandOverRequest> got = pieces.feed(bytes.mid(at, static_cast<qsizetype>(chunk)));
        if (refusedBefore) FUZZ_CHECK(got.isEmpty());
        refusedBefore = pieces.refused();
        collected += got;
    }

    const Outcome reference = expected(bytes);
    FUZZ_CHECK(whole.refused() == reference.refused);
    FUZZ_CHECK(pieces.refused() == reference.refused);
    FUZZ_CHECK(same(all, reference.requests));
    // In chunks, requests completed before the refusal were already handed out.
    if (!reference.refused) FUZZ_CHECK(same(collected, reference.requests));
    FUZZ_CHECK(whole.feed("activate\n").isEmpty() == whole.refused());
    return 0;
}
