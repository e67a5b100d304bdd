// A real migrated store, a real lifecycle and real crypto for the account security runtime
// tests; only the host's secure storage is a fake. The profile's own account is the recipient of
// the test parties ("2002", master of generation 5); the sender "1001" signs with generation 3.
#pragma once

#include "account_runtime/account_security_runtime.h"
#include "lifecycle_runtime/runtime_lifecycle.h"
#include "outbound_runtime_support.h"
#include "runtime/store/account/inbox_test_support.h"
#include "runtime/support/memory_secure_key_storage.h"
#include "runtime/support/test_parties.h"
#include "store/sqlite_runtime_store.h"

#include "ports/account_trust_snapshot.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime::testing::security_runtime {

using parties::Master;
using parties::masterOf;
using parties::sealed;
using parties::textContent;

// The profile's own account is the recipient party.
inline constexpr std::int32_t kOwnGeneration = parties::kRecipientGeneration;
using parties::kSenderGeneration;
inline constexpr const char* kOtherUserId = "b0000000-0000-4000-8000-00000000000b";

// Plaintexts as the sending client seals them (text: parties::textContent).
std::vector<std::uint8_t> mutationContent(std::string_view chatId, std::string_view mutationId,
                                          std::string_view messageId, std::int32_t kind,
                                          std::int32_t expectedRevision, std::string_view body);
// A version-2 container around a descriptor of a two-chunk file.
std::vector<std::uint8_t> attachmentContent(std::string_view chatId, std::string_view clientMessageId,
                                            const char* replyTo = nullptr);

// One ciphertext byte flipped, and signed again by `signer`: the signature holds, the AEAD tag
// does not.
AccountInboundEnvelopeV2 resignedWithBadTag(AccountInboundEnvelopeV2 copy, const Master& signer,
                                            const Master& owner);

class SecurityRuntimeTest : public inbox::AccountRuntimeTest {
public:
    void SetUp() override;
    using inbox::InboxDatabaseTest::exec;

    // The profile's own account: its bootstrap and its master of `generation`. Every test sets
    // its own account up through here and nowhere else.
    void registerProfile(const char* userId, const char* securityId, std::int32_t generation, const Master& master);

    AccountSecurityRuntime runtime(std::string profile = std::string(kProfile)) {
        return {*store_, secureKeys_, lifecycle_, std::move(profile)};
    }

    // The other account's trust record (new: revision 1) with its signing generation's key.
    void trustSender(AccountKeyState keyState = AccountKeyState::accepted, bool revoked = false,
                     const char* userId = inbox::kSenderUserId);
    void saveTrust(AccountTrustSnapshot snapshot);

    // The other account's copy of text `number` to this account, sealed for real.
    AccountInboundEnvelopeV2 receivedCopy(std::uint64_t number, std::span<const std::uint8_t> plaintext,
                                          std::string_view kind = "text") {
        return parties::sealedCopy(number, plaintext, kind);
    }
    AccountInboundEnvelopeV2 receivedText(std::uint64_t number, std::string_view body = "hello") {
        return parties::sealedText(number, body);
    }
    // A copy this account sent from another device: the own copy (role 1) to "1001".
    AccountInboundEnvelopeV2 ownText(std::uint64_t number, std::string_view body = "mine");
    // The envelope of such a copy, still to seal (with ownMaster_ to ownMaster_).
    AccountInboundEnvelopeV2 ownCopy(std::uint64_t number);

    AccountSecurityResult adopt(const AccountInboundEnvelopeV2& copy, bool deliveryClosed = false,
                                std::uint64_t limit = 500);
    AccountSecurityResult adoptAndProcess(const AccountInboundEnvelopeV2& copy, bool deliveryClosed = false);
    // The stored entry; state 0 when there is none.
    AccountInboundRecord stored(const std::string& envelopeId);
    // "body/revision/state" of the message's projection; empty when there is none.
    std::string projection(const std::string& messageId);

    testing::MemorySecureKeyStorage secureKeys_;
    // The masters every sealed copy uses: the parties'.
    const Master ownMaster_ = parties::recipientMaster();
    const Master senderMaster_ = parties::senderMaster();
};

}  // namespace vesk::runtime::testing::security_runtime
