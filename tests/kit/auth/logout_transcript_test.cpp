// The ordered-logout body and the reading of a transcript out of the journal's result struct.
#include "kit/auth/logout_transcript.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vesk::kit {
namespace {

// Checks both directions of a logout transcript: from the C++ struct to the exact JSON bytes sent,
// and from the journal's C result struct back to the C++ struct. One helper builds a transcript
// directly, the other fills a zeroed result struct, and both use the ids below. An absent device
// is the nil id in the C struct and an empty string in C++.
constexpr char kTranscriptLogout[] = "0c0c0c0c-0000-4000-8000-00000000000c";
constexpr char kTranscriptUser[] = "0a1b2c3d-0000-4000-8000-00000000000a";
constexpr char kTranscriptDevice[] = "0d0d0d0d-0000-4000-8000-00000000000d";
constexpr char kTranscriptNil[] = "00000000-0000-0000-0000-000000000000";

LogoutTranscript sample() {
    LogoutTranscript transcript;
    transcript.logoutId = QLatin1String(kTranscriptLogout);
    transcript.userId = QLatin1String(kTranscriptUser);
    transcript.deviceId = QLatin1String(kTranscriptDevice);
    // The bytes wrap from 0xFF to 0x00: 0xF8 to 0xFF, then 0x00 to 0x17. The first three, F8 F9
    // FA, encode as "-Pn6", where plain base64 would start with "+", so the choice of alphabet
    // shows in the body.
    for (char i = 0; i < 32; ++i) transcript.receiptSecret.append(static_cast<char>(0xF8 + i));
    return transcript;
}

VeskRuntimeResumeLogoutResultV1 journalResult(const char* user, const char* device) {
    VeskRuntimeResumeLogoutResultV1 result;
    std::memset(&result, 0, sizeof result);
    // Each copy reads as many bytes as the field holds, so the ids passed in must be at least that
    // long.
    std::memcpy(result.logoutId, kTranscriptLogout, sizeof result.logoutId);
    std::memcpy(result.userId, user, sizeof result.userId);
    std::memcpy(result.deviceId, device, sizeof result.deviceId);
    std::memset(result.receiptSecret, 0x3E, sizeof result.receiptSecret);
    return result;
}

TEST(LogoutTranscriptTest, TheBodyHasItsFourMembersInOrderWithTheSecretUnpadded) {
    const LogoutTranscript transcript = sample();
    const QByteArray secret =
        transcript.receiptSecret.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // 32 bytes make 44 base64 characters with one "=" of padding, hence 43 without it.
    ASSERT_EQ(secret.size(), 43);
    EXPECT_FALSE(secret.contains('=') || secret.contains('+') || secret.contains('/'));
    EXPECT_EQ(buildLogoutBody(transcript),
              QByteArray("{\"deviceId\":\"") + kTranscriptDevice + "\",\"logoutId\":\"" + kTranscriptLogout +
                  "\",\"receiptSecret\":\"" + secret + "\",\"userId\":\"" + kTranscriptUser + "\"}");

    // An ordered logout body needs a device: without one the builder gives no bytes at all.
    LogoutTranscript unbound = transcript;
    unbound.deviceId.clear();
    EXPECT_TRUE(buildLogoutBody(unbound).isEmpty());
}

TEST(LogoutTranscriptTest, TheJournalResultReadsWithANilDeviceButNotANilUser) {
    const std::optional<LogoutTranscript> read = readLogoutTranscript(journalResult(kTranscriptUser,
                                                                                    kTranscriptDevice));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->logoutId, QLatin1String(kTranscriptLogout));
    EXPECT_EQ(read->userId, QLatin1String(kTranscriptUser));
    EXPECT_EQ(read->deviceId, QLatin1String(kTranscriptDevice));
    EXPECT_EQ(read->receiptSecret, QByteArray(32, 0x3E));

    const std::optional<LogoutTranscript> unbound = readLogoutTranscript(journalResult(kTranscriptUser,
                                                                                       kTranscriptNil));
    ASSERT_TRUE(unbound);
    EXPECT_TRUE(unbound->deviceId.isEmpty());

    EXPECT_FALSE(readLogoutTranscript(journalResult(kTranscriptNil, kTranscriptDevice)));
    // The same user id in upper case is refused, not folded to lower case.
    EXPECT_FALSE(readLogoutTranscript(journalResult("0A1B2C3D-0000-4000-8000-00000000000A", kTranscriptDevice)));
}

}  // namespace
}  // namespace vesk::kit
