// The two parties of the account tests and the copies between them, defined once.
//
// The sender (user 3…03, device 4…04, security account "1001") signs with generation 3 of the
// master seeded 0x31; the recipient (user 5…05, security account "2002") holds generation 5 of
// the master seeded 0x52, to which every recipient copy is encrypted. They talk in chat 2…02.
// The golden files under runtime/account/fixtures/ were written from these values, so they never
// change; a test whose parties differ on purpose names its own ids beside its fixture.
#pragma once

#include "crypto/account/account_keys.h"
#include "crypto/capability_bundle.h"
#include "crypto/message_container.h"

#include "ports/account_inbound_envelope_v2.h"
#include "ports/account_security_key.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime::testing::parties {

inline constexpr const char* kChatId = "20000000-0000-4000-8000-000000000002";
inline constexpr const char* kSenderUserId = "30000000-0000-4000-8000-000000000003";
inline constexpr const char* kSenderDeviceId = "40000000-0000-4000-8000-000000000004";
inline constexpr const char* kSenderSecurityId = "1001";
inline constexpr const char* kRecipientUserId = "50000000-0000-4000-8000-000000000005";
inline constexpr const char* kRecipientSecurityId = "2002";

// The sender's signing generation and the recipient's encryption generation.
inline constexpr std::int32_t kSenderGeneration = 3;
inline constexpr std::int32_t kRecipientGeneration = 5;
inline constexpr std::uint8_t kSenderSeed = 0x31;
inline constexpr std::uint8_t kRecipientSeed = 0x52;

// The fixed artifacts of one message's two copies as the golden files carry them; they are well
// formed but not a real seal. The recipient's ciphertext is 20 bytes, both nonces 12.
// {"ephemeralPublicKey": 0x04 then 64 bytes 0x11, "senderSignature": 30 06 02 01 01 02 01 01}.
extern const char* const kSenderHeader;
inline constexpr const char* kSenderCiphertext = "AQIDBAUGBwgJCgsMDQ4PEBES";
inline constexpr const char* kSenderNonce = "oKGio6Slpqeoqaqr";
inline constexpr const char* kRecipientCiphertext = "KCkqKywtLi8wMTIzNDU2Nzg5Ojs=";
inline constexpr const char* kRecipientNonce = "sLGys7S1tre4ubq7";
inline constexpr const char* kCreatedAt = "2024-05-01T10:00:00Z";

using Master = std::array<std::uint8_t, crypto::kAccountMasterLength>;

// The master whose bytes are seed, seed + 1, ...
Master masterOf(std::uint8_t seed);
inline Master senderMaster() { return masterOf(kSenderSeed); }
inline Master recipientMaster() { return masterOf(kRecipientSeed); }

// The two account key pairs derived from a master; wiped on release.
class DerivedKeys {
public:
    explicit DerivedKeys(std::span<const std::uint8_t> master);
    ~DerivedKeys();
    DerivedKeys(const DerivedKeys&) = delete;
    DerivedKeys& operator=(const DerivedKeys&) = delete;

    const crypto::AccountKeyPairs& pairs() const { return pairs_; }
    std::vector<std::uint8_t> encryptionPublicKey() const;
    std::vector<std::uint8_t> signingPublicKey() const;
    crypto::CryptoByteSpan signingPrivateKey() const;

private:
    crypto::AccountKeyPairs pairs_{};
};

// The key pairs of `master`, derived on first use and kept (wiped at exit) for the program.
const DerivedKeys& keysOf(std::span<const std::uint8_t> master);

// Generation `generation` of the master's public keys as a trust record keeps them, in `state`.
AccountSecurityKey keyOf(const Master& master, std::int32_t generation, AccountKeyState state);

// An unsigned capability bundle of the subject naming the two public keys.
crypto::CapabilityBundle bundleOf(std::string_view userId, std::string_view securityId, std::int32_t generation,
                                  std::span<const std::uint8_t> encryptionPublicKey,
                                  std::span<const std::uint8_t> signingPublicKey);
// Signs the bundle with the signing key of `signer`, whatever signing key the bundle names.
void signBundle(crypto::CapabilityBundle& bundle, const DerivedKeys& signer);
// The bundle naming both public keys of `keys`, signed by them.
crypto::CapabilityBundle signedBundle(const DerivedKeys& keys, std::string_view userId, std::string_view securityId,
                                      std::int32_t generation);
std::string bundleText(const crypto::CapabilityBundle& bundle);
// The JSON of signedBundle for the keys of `master`.
std::string bundleText(const Master& master, std::string_view userId, std::string_view securityId,
                       std::int32_t generation);

// The UUID text "<prefix>0000000-0000-4000-8000-" followed by `number` in 12 hex digits.
std::string numberedUuid(char prefix, std::uint64_t number);

// The recipient copy (role 2) of a "text" message from the sender, with the fixed artifacts: its
// envelope id ('e…'), message id ('7…') and client message id ('c…') carry `number`, as does its
// seq.
AccountInboundEnvelopeV2 textCopy(std::uint64_t number);

// The container's bytes (its status must be ok), the container freed.
std::vector<std::uint8_t> takenContainer(crypto::ContainerBytes container);
// The plaintext of a text message as the sending client seals it.
std::vector<std::uint8_t> textContent(std::string_view chatId, std::string_view clientMessageId,
                                      std::string_view body, const char* replyTo = nullptr);

// Writes the sender header of the ephemeral key and signature into the copy.
void writeSenderHeader(AccountInboundEnvelopeV2& copy, const std::uint8_t* ephemeralPublicKey,
                       const std::uint8_t* signature, std::uint64_t signatureLength);

// Seals `plaintext` into the copy: signed with the signing key of `signer`, encrypted to the
// encryption key of `owner`. Header, ciphertext and nonce are replaced.
AccountInboundEnvelopeV2 sealed(AccountInboundEnvelopeV2 copy, std::span<const std::uint8_t> plaintext,
                                const Master& signer, const Master& owner);

// textCopy(number) of `kind` carrying `plaintext`, sealed for real from the sender to the
// recipient.
AccountInboundEnvelopeV2 sealedCopy(std::uint64_t number, std::span<const std::uint8_t> plaintext,
                                    std::string_view kind = "text");
// The same for the text `body`.
AccountInboundEnvelopeV2 sealedText(std::uint64_t number, std::string_view body);

}  // namespace vesk::runtime::testing::parties
