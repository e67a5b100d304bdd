// Storage of a send-message draft: its outbox entry and visible message, written together.
#pragma once

namespace vesk::runtime {

class SendMessageDraftStorePort {
public:
    virtual ~SendMessageDraftStorePort() = default;

protected:
    SendMessageDraftStorePort() = default;
    SendMessageDraftStorePort(const SendMessageDraftStorePort&) = default;
    SendMessageDraftStorePort& operator=(const SendMessageDraftStorePort&) = default;
};

}  // namespace vesk::runtime
