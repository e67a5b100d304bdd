// Receiving account text messages through the C interface: 1,000 sealed copies from one trusted
// sender, each adopted, processed and its acknowledgement confirmed through the account entries
// (adopt, process, confirm ack) on a handle opened and bound by a host through the C entries, beside
// 1,000 other copies taken through the same handle's account facade directly (the road of
// BM_InboundVsBareInserts), interleaved in blocks of 100 so both meet the same disk and database.
// The ratio (C wall time over facade wall time) is the C layer's cost: struct checks, view copies,
// the call slot and the fixed result images.
// Run by hand: build/bench/bench_runtime --benchmark_filter=InboundThroughTheCEntries.
#include "composition/sqlite_product_runtime_composition.h"
#include "crypto/capability_bundle.h"
#include "handle/runtime_handle.h"
#include "runtime/support/runtime_test_host.h"

#include "bench_statistics.h"
#include "runtime_account_copies.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vesk::runtime;
using namespace vesk::bench;
namespace crypto = vesk::crypto;

// Measures one handle's inbound path by two routes that take turns over a single list of sealed
// copies. The fixture opens the runtime, binds a profile, registers the account, records trust in
// a sender and seals the copies, in that order, because later steps need the generation, the
// account's public key or the sender's keys from earlier ones. BM_InboundThroughTheCEntries then
// feeds alternate blocks to throughTheEntries and throughTheFacade, adding up the wall time of
// each route separately. The handle's open generation goes with every request on both routes.
constexpr int kEnvelopesPerRoad = 1000;
// kEnvelopesPerRoad must be a multiple of this. The loop steps by two blocks and reads both in
// full, so with 300 the last step would start at 1800 and run to index 2399, past the 2000 copies.
constexpr int kBlock = 100;

// The view borrows the string's bytes, so the string must outlive the call that reads the view and
// stay unchanged until then. That is why the fixture keeps ids and bundles in named locals.
VeskRuntimeText viewOf(const std::string& text) { return {text.data(), text.size()}; }

// Starts from a value-initialized struct, so a field the caller does not set stays zero, then
// stamps the size and version. The version passed here matches the struct's suffix: 1 for a V1
// type, 2 for a V2 type.
template <typename T>
T framed(std::uint32_t version) {
    T value{};
    value.size = sizeof(T);
    value.version = version;
    return value;
}

// A profile opened, bound and registered through the C entries, trusting the sender, and the
// copies waiting for it. Built per repetition, outside the timing.
struct CInboundFixture {
    // Declared first so that it is destroyed last: the destructor's body closes the handle while
    // the host still exists.
    testing::RuntimeTestHost host{"bench-profile"};
    VeskRuntimeHandle* handle = nullptr;
    std::uint64_t generation = 0;
    // Holds the copies for both routes; each copy is used once, by one route only.
    std::vector<AccountInboundEnvelopeV2> copies;
    std::string error;

    // Every failed step records its reason through fail and leaves the constructor normally, so
    // the caller has to look at the handle before using the fixture.
    CInboundFixture() {
        if (host.open(&handle).result.status != VESK_RUNTIME_OPEN_OPENED) {
            fail("open failed");
            return;
        }
        // The generation read here identifies this opening of the handle and is copied into each
        // later request.
        VeskRuntimeOpenGenerationResultV1 opened = framed<VeskRuntimeOpenGenerationResultV1>(1);
        vesk_runtime_handle_open_generation_v1(handle, &opened);
        generation = opened.generation;
        const std::string ownUser = kOwnUserId;
        auto bind = framed<VeskRuntimeBindProfileRequestV2>(2);
        bind.generation = generation;
        bind.userId = viewOf(ownUser);
        bind.clientKind = VESK_RUNTIME_CLIENT_WINDOWS;
        VeskRuntimeBindProfileResultV1 bound = framed<VeskRuntimeBindProfileResultV1>(1);
        vesk_runtime_handle_bind_profile_v2(handle, &bind, &bound);
        if (bound.status != VESK_RUNTIME_BIND_BOUND) {
            fail("bind failed");
            return;
        }

        const std::string ownSecurity = kOwnSecurityId;
        auto prepare = framed<VeskRuntimeAccountCeremonyRequestV2>(2);
        prepare.generation = generation;
        prepare.enrollmentText = viewOf(host.profile);
        prepare.userId = viewOf(ownUser);
        prepare.securityAccountId = viewOf(ownSecurity);
        prepare.bootstrapMode = VESK_RUNTIME_BOOTSTRAP_REGISTRATION;
        prepare.escrowKdfVersion = 2;
        auto prepared = std::make_unique<VeskRuntimeAccountCeremonyResultV2>(framed<VeskRuntimeAccountCeremonyResultV2>(2));
        vesk_runtime_handle_account_enrollment_prepare_v2(handle, &prepare, prepared.get());
        if (prepared->status != VESK_RUNTIME_ACCOUNT_OK) {
            fail("registration failed");
            return;
        }
        // The text is taken by its reported length, not up to a terminator. With exceptions turned
        // off, malformed JSON gives a value that is not an object, and the bundle is then left
        // empty for the parse below.
        const nlohmann::json body = nlohmann::json::parse(
            std::string(prepared->enrollmentBody, prepared->enrollmentTextLength), nullptr, false);
        const std::string ownBundle = body.is_object() ? body["escrow"].value("capabilityBundle", "") : "";
        // Parsed for its encryption public key, to which every copy is sealed further down.
        crypto::CapabilityBundle own{};
        if (crypto::capabilityBundleParse({reinterpret_cast<const std::uint8_t*>(ownBundle.data()), ownBundle.size()},
                                          &own) != crypto::kCryptoOk) {
            {
            fail("own bundle unreadable");
            return;
        }
        }

        const CryptoCoreHandle core;
        const std::vector<std::uint8_t> senderMaster(32, 0x5a);
        // Derived from a fixed 32-byte master, so each repetition starts from the same sender
        // secret. From here on every way out must wipe these keys: the trust failure does it
        // before returning, and the normal path does it after sealing.
        crypto::AccountKeyPairs sender = crypto::accountKeysDerive(core.context(), {senderMaster.data(), 32});
        const std::string senderUser = kSenderUserId;
        const std::string senderSecurity = kSenderSecurityId;
        const std::string senderBundle = bundleOf(sender, kSenderUserId, kSenderSecurityId);
        // Trust in the sender is recorded before any copy is adopted, using a bundle built from
        // the same keys that seal the copies.
        auto observe = framed<VeskRuntimeAccountTrustRequestV2>(2);
        observe.generation = generation;
        observe.kind = VESK_RUNTIME_TRUST_OBSERVE;
        observe.userId = viewOf(senderUser);
        observe.securityAccountId = viewOf(senderSecurity);
        observe.capabilityBundle = viewOf(senderBundle);
        auto trusted = std::make_unique<VeskRuntimeAccountTrustResultV2>(framed<VeskRuntimeAccountTrustResultV2>(2));
        vesk_runtime_handle_account_trust_command_v2(handle, &observe, trusted.get());
        if (trusted->status != VESK_RUNTIME_ACCOUNT_OK) {
            crypto::accountKeysWipe(&sender);
            fail("trust failed");
            return;
        }
        copies.reserve(2 * kEnvelopesPerRoad);
        for (int index = 0; index < 2 * kEnvelopesPerRoad; ++index) {
            std::optional<AccountInboundEnvelopeV2> copy = sealedCopy(core, sender, own.encryptionPublicKey, index);
            // A copy that cannot be sealed only ends the loop; the count check after the wipe
            // turns the short list into a failure.
            if (!copy) break;
            copies.push_back(std::move(*copy));
        }
        // Wiped before the count is checked, so that a failed sealing does not leave the keys
        // behind either.
        crypto::accountKeysWipe(&sender);
        if (copies.size() != 2 * kEnvelopesPerRoad) fail("sealing failed");
    }
    ~CInboundFixture() { vesk_runtime_handle_close(&handle); }

    // The benchmark tests only whether the handle is null, so a failed setup must not leave an
    // open one. The reason is kept in error for the skip message.
    void fail(std::string why) {
        error = std::move(why);
        vesk_runtime_handle_close(&handle);
    }
};

// The three entries for one copy, as the client calls them; false unless it was applied and its
// acknowledgement confirmed.
bool throughTheEntries(VeskRuntimeHandle* handle, std::uint64_t generation, const AccountInboundEnvelopeV2& e) {
    const auto view = [](const std::string& text) { return VeskRuntimeText{text.data(), text.size()}; };
    // Static, so the string is built on the first call only and its cost is not charged to each
    // copy; the view of it stays valid throughout.
    static const std::string scheme = "vesk-account-v2";
    // The text fields are views into the envelope, so filling the request copies no text. The
    // envelope must stay alive and unchanged until the call returns.
    auto adopt = framed<VeskRuntimeAccountInboundRequestV2>(2);
    adopt.generation = generation;
    adopt.accountEnvelopeId = view(e.accountEnvelopeId);
    adopt.messageId = view(e.messageId);
    adopt.clientMessageId = view(e.clientMessageId);
    adopt.chatId = view(e.chatId);
    adopt.kind = view(e.kind);
    adopt.senderUserId = view(e.senderUserId);
    adopt.senderSecurityAccountId = view(e.senderSecurityAccountId);
    adopt.senderDeviceId = view(e.senderDeviceId);
    adopt.logicalRecipientUserId = view(e.logicalRecipientUserId);
    adopt.logicalRecipientSecurityAccountId = view(e.logicalRecipientSecurityAccountId);
    adopt.copyOwnerUserId = view(e.copyOwnerUserId);
    adopt.copyOwnerSecurityAccountId = view(e.copyOwnerSecurityAccountId);
    adopt.header = view(e.header);
    adopt.ciphertext = view(e.ciphertext);
    adopt.nonce = view(e.nonce);
    adopt.createdAt = view(e.createdAt);
    adopt.scheme = view(scheme);
    adopt.cryptoVersion = 2;
    adopt.copyRole = e.copyRole;
    adopt.senderSigningGeneration = e.senderSigningGeneration;
    // Two generations travel in this request: this one belongs to the envelope, while the field
    // named generation is that of the open handle.
    adopt.envelopeGeneration = e.generation;
    adopt.sequence = e.seq;
    // One result serves all three calls, so each answer has to be checked before the next call
    // reuses it.
    VeskRuntimeAccountInboxResultV2 result = framed<VeskRuntimeAccountInboxResultV2>(2);
    vesk_runtime_handle_account_adopt_extended_v2(handle, &adopt, &result);
    if (result.status != VESK_RUNTIME_ACCOUNT_OK) return false;
    auto inbox = framed<VeskRuntimeAccountInboxRequestV2>(2);
    inbox.generation = generation;
    inbox.accountEnvelopeId = view(e.accountEnvelopeId);
    vesk_runtime_handle_account_process_v2(handle, &inbox, &result);
    // Processing is judged by the inbox state, because the copy counts only if it was really
    // applied.
    if (result.inboxState != VESK_RUNTIME_INBOX_APPLIED) return false;
    // The request from the process step is reused: generation and envelope id stay as they are,
    // and the confirmation adds the message id and the sequence.
    inbox.messageId = view(e.messageId);
    inbox.sequence = e.seq;
    vesk_runtime_handle_account_confirm_ack_v2(handle, &inbox, &result);
    return result.status == VESK_RUNTIME_ACCOUNT_OK;
}

// Makes the same three steps as throughTheEntries but passes the envelope as it is, without
// request structs. The verdict is formed after all three calls, so a copy that succeeds costs
// exactly one call of each kind on either route.
bool throughTheFacade(MobileAccountRuntimeFacade& facade, std::uint64_t generation,
                      const AccountInboundEnvelopeV2& e) {
    const AccountSecurityResult adopted = facade.adopt(e, generation, 1000, false);
    const AccountSecurityResult processed = facade.process(e.accountEnvelopeId, generation);
    const AccountSecurityResult confirmed = facade.confirmAck(e.accountEnvelopeId, e.messageId, e.seq, generation);
    return adopted.status == AccountSecurityStatus::ok && processed.applied &&
           confirmed.status == AccountSecurityStatus::ok;
}

void BM_InboundThroughTheCEntries(benchmark::State& state) {
    using WallClock = std::chrono::steady_clock;
    for (auto _ : state) {
        state.PauseTiming();
        // Held by pointer so that it can be destroyed at a chosen moment, while the timer is
        // paused.
        auto fixture = std::make_unique<CInboundFixture>();
        if (fixture->handle == nullptr) {
            state.SkipWithError(fixture->error.c_str());
            return;
        }
        // The facade belongs to the composition behind the same handle, so both routes work on one
        // runtime; the reference is good only while the fixture lives.
        MobileAccountRuntimeFacade& facade = fixture->handle->composition->accountFacade();
        state.ResumeTiming();
        WallClock::duration entriesWall{};
        WallClock::duration facadeWall{};
        // With first at 0, the C entries take copies 0 to 99 and the facade 100 to 199; the next
        // step starts at 200, and the tenth and last covers 1800 to 1999. Each route thus handles
        // 1000 copies, spread evenly over the growing database.
        for (int first = 0; first < 2 * kEnvelopesPerRoad; first += 2 * kBlock) {
            const auto t0 = WallClock::now();
            for (int index = first; index < first + kBlock; ++index) {
                if (!throughTheEntries(fixture->handle, fixture->generation, fixture->copies[index])) {
                    state.SkipWithError("a copy was not applied through the C entries");
                    return;
                }
            }
            // This reading ends the C block and starts the facade block, so no time between the
            // two goes uncounted.
            const auto t1 = WallClock::now();
            for (int index = first + kBlock; index < first + 2 * kBlock; ++index) {
                if (!throughTheFacade(facade, fixture->generation, fixture->copies[index])) {
                    state.SkipWithError("a copy was not applied through the facade");
                    return;
                }
            }
            const auto t2 = WallClock::now();
            entriesWall += t1 - t0;
            facadeWall += t2 - t1;
        }
        state.PauseTiming();
        const double entries = std::chrono::duration<double>(entriesWall).count();
        const double direct = std::chrono::duration<double>(facadeWall).count();
        // If the C route took 0.5 s and the facade 0.4 s, the counters would show 2000 and 2500
        // copies per second and a ratio of 1.25. A ratio above 1 means the C entries were slower.
        state.counters["c_entries_per_s"] = kEnvelopesPerRoad / entries;
        state.counters["facade_per_s"] = kEnvelopesPerRoad / direct;
        state.counters["c_over_facade"] = entries / direct;
        // Closing the runtime must happen before timing resumes; left to the end of the scope, it
        // would be added to the measured time.
        fixture.reset();
        state.ResumeTiming();
    }
}
// One iteration already handles 2000 copies, and each repetition builds a new fixture. The time
// reported for the benchmark covers both routes together; only the counters tell them apart.
BENCHMARK(BM_InboundThroughTheCEntries)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime()
    ->Apply(vesk::bench::withMinAndMax);

}  // namespace
