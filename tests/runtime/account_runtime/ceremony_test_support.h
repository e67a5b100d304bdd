// A real migrated store, real crypto and the in-memory secure key storage for the key ceremony
// tests, and one registration's material (master, recovery-key escrow, bundle) made once per
// program because every escrow costs a full scrypt run.
#pragma once

#include "account_runtime/account_key_ceremony.h"
#include "lifecycle_runtime/runtime_lifecycle.h"
#include "runtime/store/account/inbox_test_support.h"
#include "runtime/support/memory_secure_key_storage.h"
#include "store/sqlite_runtime_store.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime::testing::ceremony {

using Bytes = std::vector<std::uint8_t>;

// An account of its own, apart from the test parties: the registering account of the store tests.
inline constexpr const char* kUserId = kUserA;
inline constexpr const char* kSecurityId = "4242";
inline constexpr const char* kDeviceId = "9f1c2d3e-4b5a-4c6d-8e7f-a0b1c2d3e4f5";
inline constexpr auto kRegistering = AccountBootstrapMode::registering;
inline constexpr auto kRecovering = AccountBootstrapMode::recovering;

// The master whose bytes are seed, seed + 7, seed + 14, ...: apart from the parties' masters.
Bytes masterOf(std::uint8_t seed);
// The 10-byte recovery secret of the shared registration, and another one.
Bytes recoverySecret();
Bytes otherRecoverySecret();

struct PublicKeys {
    Bytes encryption;
    Bytes signing;
};
PublicKeys publicKeysOf(const Bytes& master);

AccountBootstrap bootstrapOf(AccountBootstrapMode mode, const char* securityId = kSecurityId);

// A bundle naming the encryption key of `encryptionMaster` and the signing key of
// `signingMaster`, carrying a signature made by the signing key of `signer`; when the signer is
// not the signing master the signature is kept although it does not verify.
std::string bundleText(const Bytes& encryptionMaster, const Bytes& signingMaster, const Bytes& signer,
                       const char* securityId = kSecurityId, std::int32_t generation = 1);

// The "escrow" value of an enrolment request: the escrow JSON with its closing brace replaced
// by the JSON-escaped bundle under "capabilityBundle".
std::string enrolmentEscrow(const AccountMasterEscrow& escrow, const std::string& bundle);
// An enrolment request carrying that value among other members.
std::string enrolmentIntent(const std::string& escrowValue);

// The registration of kUserId/kSecurityId whose generation-1 master is masterOf(0x11), escrowed
// with kdfVersion 2 under recoverySecret().
struct Registration {
    Bytes master;
    AccountMasterEscrow escrow;
    std::string bundle;
};
const Registration& sharedRegistration();

// The recovery of kUserId from `escrow` with `secret`; of the registration with its own secret.
AccountRecoveryInput recoveryInputOf(const AccountMasterEscrow& escrow, Bytes secret);
AccountRecoveryInput recoveryInputOf(const Registration& registration);

// ECDSA P-256 / SHA-256 verification of a DER signature by OpenSSL alone, against the
// uncompressed public point.
bool verifiesP256(const Bytes& point, const Bytes& message, const Bytes& signature);
// The recovery enrolment statement as a verifier builds it: each part after a 32-bit big-endian
// length, the key generation as a bare 32-bit big-endian number.
Bytes statement(const std::string& userId, const std::string& deviceId, std::uint32_t generation,
                const Bytes& challenge);
// A fixed 32-byte recovery challenge.
Bytes challenge();

class CeremonyTest : public inbox::AccountRuntimeTest {
public:
    void SetUp() override;

    AccountKeyCeremony ceremony(std::string profile = std::string(kProfile)) {
        return {*store_, keys_, lifecycle_, std::move(profile)};
    }
    void seedBootstrap(const AccountBootstrap& bootstrap);
    void clearBootstrap() { exec("DELETE FROM account_security_bootstrap"); }
    std::optional<AccountBootstrap> storedBootstrap();

    MemorySecureKeyStorage keys_;
};

}  // namespace vesk::runtime::testing::ceremony
