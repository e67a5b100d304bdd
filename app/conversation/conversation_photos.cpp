// ConversationProjection: loading the photos of the loaded messages into the shared PhotoStore.
//
// One pass reads at most kPhotoReadsPerPass files; photos left over follow in a pass one
// continuation interval later. A photo whose file cannot be read now is tried again on later
// loads, never twice in one load and at most kPhotoReadAttempts times; a download that is still
// pending resets that count, at most kPhotoAttemptResets times. A photo the store has dropped is
// not read again: its row keeps the thumbnail.
#include "app/conversation/conversation_projection.h"

#include "app/photos/photo_encoder.h"
#include "app/photos/photo_store.h"
#include "kit/session/application_session.h"

namespace vesk::app {

namespace {

double aspectOf(const QSize& size) { return static_cast<double>(size.width()) / static_cast<double>(size.height()); }

}  // namespace

void ConversationProjection::loadPhotos() {
    if (!ready || !photoStore) return;
    kit::ConversationService& service = session.conversations();
    int budget = kPhotoReadsPerPass;
    bool workLeft = false;

    for (const kit::LocalItem& item : items) {
        if (!item.attachment || item.attachment->metadata.kind != kit::AttachmentKind::Image ||
            item.messageState == kit::ItemState::Removed) {
            continue;
        }
        const kit::LocalAttachment& file = *item.attachment;
        PhotoState& state = photoStates[file.transferId];
        if (!state.prepared) {
            state.prepared = true;
            state.thumbnail = PhotoEncoder::thumbnailDataUrl(file.metadata.thumbnail);
            if (!state.thumbnail.isEmpty()) {
                const QSize size = PhotoEncoder::displaySize(file.metadata.thumbnail);
                if (size.isValid() && !size.isEmpty()) state.aspect = aspectOf(size);
            }
        }
        if (!state.photo.isEmpty()) {
            if (photoStore->contains(state.photo)) continue;
            state.photo.clear();
            state.settled = true;
        }
        if (state.settled) continue;

        if (file.state == kit::LocalAttachmentState::Incoming && !file.artifact) {
            // Waiting on the server: failed reads before the download count for nothing.
            if (state.attempts > 0) {
                state.attempts = 0;
                ++state.resets;
            }
            if (!state.requested && file.canRequestFile()) {
                const kit::RuntimeResult<bool> requested = service.requestFile(item);
                state.requested = requested.succeeded() && *requested.value;
            }
            continue;
        }
        state.requested = false;
        if (state.attempts >= kPhotoReadAttempts || state.resets >= kPhotoAttemptResets ||
            (state.attempts > 0 && state.attemptGeneration == loadGeneration)) {
            continue;
        }
        if (budget == 0) {
            workLeft = true;
            continue;
        }
        --budget;

        const kit::AttachmentFileRead read = service.readFile(item);
        switch (read.status) {
            case kit::AttachmentFileStatus::NotAvailable:
            case kit::AttachmentFileStatus::TooLarge:
                state.settled = true;
                break;
            case kit::AttachmentFileStatus::ReadFailed:
                ++state.attempts;
                state.attemptGeneration = loadGeneration;
                break;
            case kit::AttachmentFileStatus::Ready: {
                const QSize size = PhotoEncoder::displaySize(read.bytes);
                if (size.isValid() && !size.isEmpty()) {
                    state.aspect = aspectOf(size);
                    state.photo = photoStore->insert(read.contentIdentity, read.bytes);
                } else {
                    state.settled = true;
                }
                break;
            }
        }
    }

    if (workLeft && !photoTimer.isActive()) photoTimer.start();
}

}  // namespace vesk::app
