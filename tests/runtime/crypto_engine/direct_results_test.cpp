// The owning holders of the core's direct-message results: each result is released once, with
// its error, when the holder ends; the runtime never frees one by hand.
#include "crypto_engine/crypto_core_handle.h"
#include "crypto_engine/direct_results.h"
#include "crypto/direct/direct_status.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::runtime::testing {
namespace {

TEST(DirectResults, HoldersReleaseSuccessesAndFailures) {
    CryptoCoreHandle handle;
    ASSERT_TRUE(handle.valid());
    {
        DirectRatchetKeypair pair;
        pair.value = crypto::directRatchetKeypairGenerate(handle.context());
        ASSERT_EQ(pair.value.failed, 0);
        EXPECT_EQ(std::string(pair.value.publicKey).size(), 88u);
        EXPECT_NE(pair.value.privateKey, nullptr);
    }
    {
        // Not bound to storage: the decrypt answers "no state store" with an error object.
        const std::string key = "session";
        const std::string envelope = "{}";
        const crypto::DirectResolvedDecryptRequest request{
            crypto::directNumber(crypto::DirectDecryptKind::kLive), reinterpret_cast<const std::uint8_t*>(key.data()), key.size(), nullptr, 0, "mark", envelope.c_str(),
            nullptr, nullptr};
        DirectDecryptResult result;
        result.value = crypto::directResolvedDecrypt(handle.context(), &request);
        EXPECT_EQ(result.value.failed, 1);
        EXPECT_EQ(result.value.code, crypto::directNumber(crypto::DirectCode::kNoStateStore));
        ASSERT_NE(result.value.error, nullptr);
        EXPECT_STREQ(result.value.error->message, "public direct inbound state boundary not ready");
    }
    {
        DirectMessageContext context;
        context.value = crypto::directMessageContextParse("not an envelope");
        EXPECT_EQ(context.value.failed, 1);
        EXPECT_EQ(context.value.code, crypto::directNumber(crypto::DirectCode::kInvalidInput));
    }
    {
        const crypto::DirectOutboundPrepareRequest request{};
        DirectOutboundPrepared prepared;
        prepared.value = crypto::directOutboundPrepare(handle.context(), &request);
        EXPECT_STREQ(prepared.value.error->message, "public direct outbound request invalid");
    }
}

}  // namespace
}  // namespace vesk::runtime::testing
