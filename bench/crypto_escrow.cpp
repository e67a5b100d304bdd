// Recovery escrow and account key derivation. Run by hand: build/bench/bench_crypto.
#include "crypto/account/account_keys.h"
#include "crypto/recovery_escrow.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string_view>

namespace {

using namespace vesk::crypto;

// Lets a unique_ptr own the context, so it is destroyed on every way out of a benchmark, after the
// results made with it have been wiped.
struct ContextDeleter {
    void operator()(CryptoCoreContext* ctx) const { cryptoCoreDestroy(ctx); }
};

// Passed to the escrow as its 36 characters of text, not as decoded bytes.
constexpr std::string_view kAccountId = "3f2b8c1e-9d4a-4f6b-8e2c-1a5d7b9c0e4f";
constexpr std::uint8_t kSecret[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
// Only the first byte is set; the other 31 are zero. It serves both as the input of the key
// derivation and as the master that the escrow wraps.
constexpr std::uint8_t kMaster[32] = {0x6D};

void BM_AccountKeysDerive(benchmark::State& state) {
    // Created outside the loop, so the cost of setting up a context is not part of the result.
    std::unique_ptr<CryptoCoreContext, ContextDeleter> ctx(cryptoCoreCreate());
    for (auto _ : state) {
        AccountKeyPairs keys = accountKeysDerive(ctx.get(), byteSpan(kMaster, sizeof kMaster));
        // There is no break, so a failed iteration still reaches the wipe below.
        if (keys.status != kCryptoOk) state.SkipWithError("derivation failed");
        benchmark::DoNotOptimize(keys.signing.publicKey[1]);
        // Wiping happens inside the loop and is therefore part of the measured time, as it is in
        // the wrap and unwrap benchmarks.
        accountKeysWipe(&keys);
    }
}
BENCHMARK(BM_AccountKeysDerive);

void BM_RecoveryEscrowWrap(benchmark::State& state) {
    std::unique_ptr<CryptoCoreContext, ContextDeleter> ctx(cryptoCoreCreate());
    for (auto _ : state) {
        RecoveryEscrowWrapResult wrapped =
            recoveryEscrowWrap(ctx.get(), byteSpan(kMaster, sizeof kMaster), byteSpan(kSecret, sizeof kSecret),
                               byteSpan(kAccountId.data(), kAccountId.size()), 1);
        if (wrapped.status != kCryptoOk) state.SkipWithError("wrap failed");
        benchmark::DoNotOptimize(wrapped.blob[0]);
        recoveryEscrowWrapWipe(&wrapped);
    }
}
BENCHMARK(BM_RecoveryEscrowWrap)->Unit(benchmark::kMillisecond);

void BM_RecoveryEscrowUnwrap(benchmark::State& state) {
    std::unique_ptr<CryptoCoreContext, ContextDeleter> ctx(cryptoCoreCreate());
    const CryptoByteSpan id = byteSpan(kAccountId.data(), kAccountId.size());
    // Wrapped once before the loop, so only unwrapping is timed. The unwrap call has to repeat the
    // same secret, account id and number 1.
    RecoveryEscrowWrapResult wrapped = recoveryEscrowWrap(ctx.get(), byteSpan(kMaster, sizeof kMaster),
                                                          byteSpan(kSecret, sizeof kSecret), id, 1);
    for (auto _ : state) {
        RecoveryEscrowUnwrapResult opened =
            recoveryEscrowUnwrap(ctx.get(), byteSpan(kSecret, sizeof kSecret), id, 1, byteSpan(wrapped.salt, 16),
                                 byteSpan(wrapped.nonce, 12), byteSpan(wrapped.blob, 48));
        if (opened.status != kCryptoOk) state.SkipWithError("unwrap failed");
        benchmark::DoNotOptimize(opened.master[0]);
        recoveryEscrowUnwrapWipe(&opened);
    }
    // Must wait until the loop is over, as each iteration reads the salt, nonce and blob from this
    // result.
    recoveryEscrowWrapWipe(&wrapped);
}
BENCHMARK(BM_RecoveryEscrowUnwrap)->Unit(benchmark::kMillisecond);

// The floor under both: one scrypt run at the escrow's work factor.
void BM_EscrowScryptAlone(benchmark::State& state) {
    std::unique_ptr<CryptoCoreContext, ContextDeleter> ctx(cryptoCoreCreate());
    const std::uint8_t salt[16] = {7};
    std::uint8_t out[32];
    for (auto _ : state) {
        // Calls the provider directly with the escrow's own parameters and the same ten-byte
        // secret. Subtracting this time from a wrap or unwrap leaves the cost of everything else:
        // 52 ms against 50 ms would mean 2 ms.
        if (ctx->providerOps->scrypt(ctx->providerState, byteSpan(kSecret, sizeof kSecret), byteSpan(salt, 16),
                                     kEscrowScryptParams, outSpan(out, 32)) != kProviderOk) {
            state.SkipWithError("scrypt failed");
        }
        benchmark::DoNotOptimize(out[0]);
    }
}
BENCHMARK(BM_EscrowScryptAlone)->Unit(benchmark::kMillisecond);

}  // namespace
