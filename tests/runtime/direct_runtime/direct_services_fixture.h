// The direct-message services as the composition builds them, over a real store in a temporary
// folder and a crypto handle bound to it, and the small commit port their tests hand the crypto.
//
// The remote device is the sender of the shared test parties (user number "1001"), the local
// device the recipient ("2002"); sessions use the inbound store tests' session key.
#pragma once

#include "direct/direct_test_support.h"
#include "direct_runtime/direct_session_crypto.h"
#include "direct_runtime/remote_identity_security_query.h"
#include "direct_runtime/remote_identity_trust_commands.h"
#include "ports/direct_commit_ports.h"
#include "runtime/store/store_test_support.h"

#include <string>

namespace vesk::runtime::testing {

// A commit port whose every step goes through the real store's explicit transaction. The caller's
// one write is the store's record of an unsupported content on `envelopeId` (an admitted,
// received envelope of the session), for plaintexts and ciphertexts alike.
class StoreCommitPort final : public LiveCandidateDecryptCommitPort, public ExistingSessionSendCommitPort {
public:
    StoreCommitPort(SqliteRuntimeStore& store, std::string envelopeId);

    bool refusePlaintext = false;  // commitPlaintext answers refused
    bool failCommit = false;       // commitTransaction answers false, leaving the transaction open
    const void* identity = nullptr;  // when set, the storage identity answered instead of the store's

    const void* storageIdentity() const override;
    bool beginTransaction(std::string_view sessionKey) override;
    PlaintextCommit commitPlaintext(const DirectMessageIds& ids, std::span<const std::uint8_t> plaintext) override;
    bool consumeOneTimePrekey(std::uint32_t prekeyId) override;
    bool commitEncrypted(std::span<const std::uint8_t> ciphertext) override;
    bool commitEncryptedEstablished(std::span<const std::uint8_t> ciphertext) override;
    bool commitTransaction() override;
    void rollbackTransaction() override;

private:
    SqliteRuntimeStore& store_;
    std::string envelopeId_;
};

// One set of services per object; tests that run a table make one per case.
struct DirectServices {
    DirectServices();

    SqliteRuntimeStore& store() { return fixture_.store(); }
    sqlite3* connection() { return fixture_.connection(); }
    crypto::CryptoCoreContext* context() { return handle.context(); }
    // Every row of every table.
    std::string dump();
    std::optional<std::int64_t> queryInt(const std::string& sql) { return testing::queryInt(connection(), sql); }

    // A trust row of the remote user stored outright.
    void storeTrust(const std::string& device, const std::string& key, RemoteIdentityTrustState state,
                    std::uint64_t revision);
    RemoteIdentityRecord trustOf(const std::string& device);

    StoreFixture fixture_;
    CryptoCoreHandle handle;
    SessionLockTable locks;
    InFlightSessionSet inFlight;
    RemoteIdentityAdmission admission;
    SessionIdentityBindings bindings;
    DirectSessionCrypto crypto;
    RemoteIdentityTrustCommands commands;
    RemoteIdentitySecurityQuery query;
};

// DirectServices with a local responder device, a remote initiator (the sender) and the
// establishing envelope admitted to the store.
struct DirectSession : DirectServices {
    DirectSession();

    // The establish request of the initiator's first message carrying `plaintext`.
    InboundEstablishRequest establishRequest(const std::string& plaintext = "hello");
    // The establish request on this session key for `envelope`, from `remoteParty` to `localParty`.
    InboundEstablishRequest establishRequestBetween(const crypto::test::Party& localParty,
                                                    const crypto::test::Party& remoteParty,
                                                    const std::string& envelope) const;
    // Establishes the session through the crypto and a commit port on "establish-1".
    void establish();
    // Admits a received live envelope of the session under `envelopeId`.
    void admitLive(const std::string& envelopeId);
    // Admits the initiator's next message on the session, carrying `plaintext` under
    // `clientMessageId`, as the live envelope `envelopeId`; answers the envelope as admitted.
    InboundEnvelopeRecord admitMessage(const std::string& envelopeId, const std::string& clientMessageId,
                                       const std::string& plaintext);

    crypto::test::Party local;
    crypto::test::Party remote;
    crypto::test::Initiator initiator{};
    std::string sessionKey;
};

}  // namespace vesk::runtime::testing
