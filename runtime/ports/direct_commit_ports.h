// The commit ports a direct-message pipeline hands the crypto for one operation. Each opens one
// explicit store transaction keyed by the session key, receives the operation's result (a
// plaintext, or a ciphertext to send) as that transaction's one step, and commits or rolls back
// on the calling thread. The crypto core saves the advanced session state inside the same
// transaction, so both are stored together or not at all.
#pragma once

#include "ports/message_content_record.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vesk::runtime {

// The answer of commitPlaintext.
enum class PlaintextCommit : std::uint32_t {
    accepted = 0,
    refused = 1,  // the plaintext is not acceptable; anything else is a failure
    failed = 2,
};

class LiveCandidateDecryptCommitPort {
public:
    virtual ~LiveCandidateDecryptCommitPort() = default;

    // The store object the transactions run on.
    virtual const void* storageIdentity() const = 0;
    virtual bool beginTransaction(std::string_view sessionKey) = 0;
    virtual PlaintextCommit commitPlaintext(const DirectMessageIds& ids, std::span<const std::uint8_t> plaintext) = 0;
    virtual bool consumeOneTimePrekey(std::uint32_t prekeyId) = 0;
    virtual bool commitTransaction() = 0;
    virtual void rollbackTransaction() = 0;

protected:
    LiveCandidateDecryptCommitPort() = default;
    LiveCandidateDecryptCommitPort(const LiveCandidateDecryptCommitPort&) = default;
    LiveCandidateDecryptCommitPort& operator=(const LiveCandidateDecryptCommitPort&) = default;
};

class ExistingSessionSendCommitPort {
public:
    virtual ~ExistingSessionSendCommitPort() = default;

    virtual const void* storageIdentity() const = 0;
    virtual bool beginTransaction(std::string_view sessionKey) = 0;
    virtual bool commitEncrypted(std::span<const std::uint8_t> ciphertext) = 0;
    // The ciphertext of a message that established its session; the crypto never calls it.
    virtual bool commitEncryptedEstablished(std::span<const std::uint8_t> ciphertext) = 0;
    virtual bool commitTransaction() = 0;
    virtual void rollbackTransaction() = 0;

protected:
    ExistingSessionSendCommitPort() = default;
    ExistingSessionSendCommitPort(const ExistingSessionSendCommitPort&) = default;
    ExistingSessionSendCommitPort& operator=(const ExistingSessionSendCommitPort&) = default;
};

}  // namespace vesk::runtime
