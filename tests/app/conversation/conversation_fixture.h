// The open conversation over a real signed-in session without a live service: the people
// fixture's profile (its real local runtime, the device session bound) whose scripted service
// lists one chat with Bea, allowed; the people projection fetched that list, so the runtime holds
// the chat's send decision. Texts and photos the test sends are recorded by the real runtime and
// stay pending (no delivery runs), which is what the projection's reads see.
#pragma once

#include "app/conversation/conversation_projection.h"
#include "app/peers/peer_session_fixture.h"
#include "app/photos/photo_store.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace vesk::app::testing {

struct SeenNotice {
    QString code;
    bool error = false;
};

class ConversationSessionTest : public PeerSessionTest {
protected:
    static constexpr char kChat[] = "5c0f6a3e-2b1d-4c8e-9f00-00000000c4a7";
    static constexpr char kPeer[] = "4200077";

    void SetUp() override;
    void TearDown() override;

    // A projection of the chat made with the fixture's timings and store, its views and notices
    // recorded; started unless told otherwise.
    ConversationProjection& open(std::optional<kit::TimelineOrderKey> edge = std::nullopt, bool start = true);
    // Records one text (a fresh client message id); true when the runtime queued it.
    bool sendText(const QString& text);
    // Records one photo made from a distinct picture; its JPEG bytes when the runtime queued it.
    std::optional<QByteArray> sendPhoto(int seed);
    // Runs the event loop until `count` views in total were seen (false past the deadline).
    bool awaitViews(int count);

    std::unique_ptr<PeerProjection> peers;
    std::shared_ptr<PhotoStore> photoStore = std::make_shared<PhotoStore>();
    std::unique_ptr<ConversationProjection> projection;
    QList<ConversationView> views;
    QList<SeenNotice> notices;
    // Selection 7; the rest as the tests need them (the key poll far away unless a test wants it).
    static constexpr qulonglong kSelection = 7;
};

// The number of rows of `view` whose "photo" is set.
int loadedPhotos(const ConversationView& view);

}  // namespace vesk::app::testing
