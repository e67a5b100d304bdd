// Storage of a send-message draft: its outbox entry (with its route and, for a direct message,
// the binding to the conversation's allowed send decision) and its visible message, written
// together in one transaction.
#pragma once

#include "ports/message_projection_record.h"
#include "ports/outbox_entry.h"

#include <cstdint>

namespace vesk::runtime {

enum class SendMessageDraftStatus : std::uint32_t {
    kSaved = 0,
    kAlreadySaved = 1,  // exactly this draft is stored already; nothing written
    kRefused = 2,       // invalid, not allowed, refused inside an explicit transaction, or failed
};

class SendMessageDraftStorePort {
public:
    virtual ~SendMessageDraftStorePort() = default;

    virtual SendMessageDraftStatus saveSendMessageDraft(const OutboxEntry& entry,
                                                        const MessageProjectionRecord& projection) = 0;

protected:
    SendMessageDraftStorePort() = default;
    SendMessageDraftStorePort(const SendMessageDraftStorePort&) = default;
    SendMessageDraftStorePort& operator=(const SendMessageDraftStorePort&) = default;
};

}  // namespace vesk::runtime
