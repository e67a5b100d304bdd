// The sign-in record's two documents: what decodes, what validates, what is written, and that a
// stored record reloads identically through the real sign-in store.
#include "kit/auth/send_decision_name.h"
#include "kit/auth/sign_in_record.h"
#include "kit/support/sign_in_store_folder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace vesk::kit {
namespace {

using testing::kDeletionA;
using testing::kDeviceA;
using testing::sampleEntry;
using testing::sampleProfile;
using testing::SignInStoreFolder;

// The plain profile of sampleProfile() as a document, with `extra` members appended.
QByteArray profileDocument(const std::string& extra, const std::string& version = "1") {
    // Both arguments are spliced in as raw JSON. A version of 1 is a number, while "\"1\""
    // produces a text version, and extra must bring its own leading comma.
    return QByteArray::fromStdString(
        "{\"version\":" + version +
        ",\"userID\":\"0a1b2c3d-0000-4000-8000-00000000000a\",\"userNumber\":\"4200001\","
        "\"email\":\"alice@example.test\",\"displayName\":\"Alice\",\"token\":\"session-token-a\"" +
        extra + "}");
}

// Starts with a comma so that it can be passed as extra or put in front of further members.
const std::string kDeviceMember = std::string(",\"deviceID\":\"") + kDeviceA + "\"";

// Separates the two stages of reading: NotDecoded means the decoder returns nothing, Invalid means
// it returns a profile that isValidStoredProfile then refuses.
enum class Verdict { NotDecoded, Invalid, Valid };

struct ProfileCase {
    const char* name;
    QByteArray document;
    Verdict verdict;
};

TEST(SignInRecordTest, ProfileDocumentsDecodeAndValidateByTheirRules) {
    // Ends right after the colon of avatarRevision, so a row completes the document by appending a
    // number.
    const std::string avatar = ",\"avatarID\":\"0f0f0f0f-0000-4000-8000-00000000000f\","
                               "\"avatarUpdatedAt\":\"2026-01-02T03:04:05.000000Z\",\"avatarRevision\":";
    // Wrong types and unreadable numbers stop decoding, while members that contradict each other
    // decode and then fail validation. 2147483648 is 2^31, one more than a signed 32-bit integer
    // holds. 9007199254740991 is 2^53-1; from 2^53 on, a double can no longer tell neighbouring
    // integers apart. A revision of 0 is refused beside an avatarID but does no harm without one,
    // as no avatar is read then. A null deviceID is not the same as an absent one.
    const ProfileCase cases[] = {
        {"plain", profileDocument(""), Verdict::Valid},
        {"version 2", profileDocument("", "2"), Verdict::NotDecoded},
        {"version as text", profileDocument("", "\"1\""), Verdict::NotDecoded},
        {"deviceID null", profileDocument(",\"deviceID\":null"), Verdict::NotDecoded},
        {"with a device", profileDocument(kDeviceMember), Verdict::Valid},
        {"pendingAdmission 1.5", profileDocument(kDeviceMember + ",\"pendingAdmission\":1.5"), Verdict::NotDecoded},
        {"pendingAdmission 0", profileDocument(kDeviceMember + ",\"pendingAdmission\":0"), Verdict::Invalid},
        {"pendingAdmission 3 without a device", profileDocument(",\"pendingAdmission\":3"), Verdict::Invalid},
        {"pendingAdmission 3", profileDocument(kDeviceMember + ",\"pendingAdmission\":3"), Verdict::Valid},
        {"pendingAdmission beyond 32 bits", profileDocument(kDeviceMember + ",\"pendingAdmission\":2147483648"),
         Verdict::NotDecoded},
        {"registrationSession with a device", profileDocument(kDeviceMember + ",\"registrationSession\":true"),
         Verdict::Invalid},
        {"registrationSession as a number", profileDocument(",\"registrationSession\":1"), Verdict::NotDecoded},
        {"avatarRevision 0", profileDocument(avatar + "0"), Verdict::NotDecoded},
        {"avatarRevision 1.5", profileDocument(avatar + "1.5"), Verdict::NotDecoded},
        {"avatarRevision 2^53", profileDocument(avatar + "9007199254740992"), Verdict::NotDecoded},
        {"avatarRevision 2^53-1", profileDocument(avatar + "9007199254740991"), Verdict::Valid},
        {"avatarRevision without avatarID", profileDocument(",\"avatarRevision\":0"), Verdict::Valid},
        {"unanswered deletion without an id",
         profileDocument(kDeviceMember + ",\"pendingAccountDeletionUnanswered\":true"), Verdict::Invalid},
        {"deletion id without a device", profileDocument(std::string(",\"pendingAccountDeletionID\":\"") + kDeletionA + "\""),
         Verdict::Invalid},
        {"token missing", QByteArray("{\"version\":1,\"userID\":\"0a1b2c3d-0000-4000-8000-00000000000a\","
                                     "\"userNumber\":\"4200001\",\"email\":\"a@b\",\"displayName\":\"A\"}"),
         Verdict::NotDecoded},
        {"not an object", QByteArray("[1]"), Verdict::NotDecoded},
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<StoredProfile> decoded = decodeStoredProfile(c.document);
        // Stops the test on a mismatch; the validity check below applies only to rows that decode.
        ASSERT_EQ(decoded.has_value(), c.verdict != Verdict::NotDecoded);
        if (decoded) {
            EXPECT_EQ(isValidStoredProfile(*decoded), c.verdict == Verdict::Valid);
        }
    }
    // An absent deviceID reads as an empty string, and a lone avatarRevision yields no avatar.
    // Both documents are rows marked Valid above, so the decoded values can be used directly.
    EXPECT_TRUE(decodeStoredProfile(profileDocument(""))->deviceID.isEmpty());
    EXPECT_FALSE(decodeStoredProfile(profileDocument(",\"avatarRevision\":0"))->avatar);
}

TEST(SignInRecordTest, EntryProofsAreValidFromEightToSeventyTwoBytes) {
    // The rows sit on both sides of each bound: 7 and 73 bytes fail, 8 and 72 pass.
    const struct {
        qsizetype length;
        bool valid;
    } cases[] = {{7, false}, {8, true}, {72, true}, {73, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        SignInEntry entry = sampleEntry();
        entry.challengeID = QStringLiteral("0c0c0c0c-0000-4000-8000-00000000000c");
        entry.signature = QByteArray(c.length, '\x5a');
        EXPECT_EQ(isValidSignInEntry(entry), c.valid);
        // The round trip is checked for the invalid lengths as well. A signature of 7 or 73 bytes
        // still decodes to an equal entry, so the length is enforced by isValidSignInEntry and not
        // by the decoder.
        const std::optional<SignInEntry> decoded = decodeSignInEntry(encodeSignInEntry(entry));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, entry);
    }
    // Here the challenge ID is set and the signature left as the sample has it; a challenge ID
    // without its signature does not make a valid entry.
    SignInEntry withoutSignature = sampleEntry();
    withoutSignature.challengeID = QStringLiteral("0c0c0c0c-0000-4000-8000-00000000000c");
    EXPECT_FALSE(isValidSignInEntry(withoutSignature));
}

TEST(SignInRecordTest, EntryDocumentsAreReadOnlyUnderEntry) {
    const QByteArray inner = "\"userID\":\"0a1b2c3d-0000-4000-8000-00000000000a\",\"userNumber\":\"4200001\","
                             "\"email\":\"alice@example.test\",\"displayName\":\"Alice\",\"attemptToken\":\"t\"";
    EXPECT_TRUE(decodeSignInEntry("{\"entry\":{\"version\":1," + inner + "}}"));
    // An empty signature inside a proof is refused by the decoder itself, unlike one that is
    // merely too short, which decodes and then fails validation.
    EXPECT_FALSE(decodeSignInEntry("{\"entry\":{\"version\":1," + inner +
                                   ",\"proof\":{\"challengeID\":\"0c0c0c0c-0000-4000-8000-00000000000c\","
                                   "\"signature\":\"\"}}}"));
    // An entry of another version is not an entry, and is no profile either.
    const QByteArray version2 = "{\"entry\":{\"version\":2," + inner + "}}";
    EXPECT_FALSE(decodeSignInEntry(version2));
    EXPECT_FALSE(decodeStoredProfile(version2));
    // The reverse mix-up is ruled out too: a well-formed entry document must not be readable as a
    // profile, since both kinds are kept in the same store.
    EXPECT_FALSE(decodeStoredProfile(encodeSignInEntry(sampleEntry())));
}

TEST(SignInRecordTest, APlainProfileIsWrittenWithExactlyItsRequiredKeys) {
    StoredProfile profile = sampleProfile();
    const auto keysOf = [](const StoredProfile& p) {
        return QJsonDocument::fromJson(encodeStoredProfile(p)).object().keys();
    };
    // QJsonObject returns its keys sorted, so this list has to be in alphabetical order. Optional
    // members must be left out altogether when unset; a deviceID written as null, for example,
    // would not decode again.
    const QStringList required{"displayName", "email", "token", "userID", "userNumber", "version"};
    EXPECT_EQ(keysOf(profile), required);
    profile.deviceID = QString::fromLatin1(kDeviceA);
    QStringList withDevice = required;
    withDevice.append(QStringLiteral("deviceID"));
    // Appending puts deviceID last, but the document's sorted keys place it before displayName.
    withDevice.sort();
    EXPECT_EQ(keysOf(profile), withDevice);
    // Looking for a blank works as a test of compactness only while the sample's own values
    // contain none.
    EXPECT_FALSE(encodeStoredProfile(profile).contains(' '));  // compact
}

class SignInRecordStoreTest : public ::testing::Test {
protected:
    // Passes the fixture's two optionals as outputs, so a test can see what loading did to both,
    // including the one that does not match the stored document.
    bool load() { return loadSignInRecord(folder_.store(), profile_, entry_); }

    SignInStoreFolder folder_;
    // Both start filled, which makes an empty value after load() proof that loading cleared it and
    // did not just leave it alone.
    std::optional<StoredProfile> profile_ = sampleProfile();
    std::optional<SignInEntry> entry_ = sampleEntry();
};

TEST_F(SignInRecordStoreTest, StoredRecordsReloadIdentically) {
    // An empty store counts as a successful load, distinct from a record that cannot be read, for
    // which load() returns false.
    ASSERT_TRUE(load());  // nothing stored: signed out
    EXPECT_FALSE(profile_);
    EXPECT_FALSE(entry_);

    // Sets the optional members in a combination that validates: the pending admission and the
    // deletion ID need the device, and the unanswered flag needs the deletion ID. The avatar
    // revision is the largest accepted value, so any loss of precision on the way would show.
    StoredProfile full = sampleProfile();
    full.deviceID = QString::fromLatin1(kDeviceA);
    full.pendingAdmission = 7;
    full.avatar = AvatarReference{QStringLiteral("0f0f0f0f-0000-4000-8000-00000000000f"), 9007199254740991,
                                  QStringLiteral("2026-01-02T03:04:05.000000Z")};
    full.pendingAccountDeletionID = QString::fromLatin1(kDeletionA);
    full.pendingAccountDeletionUnanswered = true;
    SignInEntry entry = sampleEntry();
    entry.entryID = QStringLiteral("0b0b0b0b-0000-4000-8000-00000000000b");
    entry.accountGeneration = 2;
    entry.deviceID = QString::fromLatin1(kDeviceA);
    entry.challengeID = QStringLiteral("0c0c0c0c-0000-4000-8000-00000000000c");
    // 64 bytes lies within the 8 to 72 that a valid proof allows; an invalid entry would not load.
    entry.signature = QByteArray(64, '\x01');

    for (const StoredProfile& profile : {sampleProfile(), full}) {
        folder_.storeBytes(encodeStoredProfile(profile));
        ASSERT_TRUE(load());
        ASSERT_TRUE(profile_);
        EXPECT_EQ(*profile_, profile);
        EXPECT_FALSE(entry_);
    }
    // profile_ still holds the last profile of the loop at this point, so the final check shows
    // that loading an entry clears it.
    folder_.storeBytes(encodeSignInEntry(entry));
    ASSERT_TRUE(load());
    ASSERT_TRUE(entry_);
    EXPECT_EQ(*entry_, entry);
    EXPECT_FALSE(profile_);
}

TEST_F(SignInRecordStoreTest, ARecordThatDoesNotLoadIsKeptAndLeavesBothEmpty) {
    // Three different reasons to fail: bytes that are not JSON, an entry whose ID is all zeros,
    // and a profile whose user ID is in upper case.
    SignInEntry invalidEntry = sampleEntry();
    invalidEntry.entryID = QStringLiteral("00000000-0000-0000-0000-000000000000");
    StoredProfile invalidProfile = sampleProfile();
    invalidProfile.userID = invalidProfile.userID.toUpper();
    for (const QByteArray& bytes : {QByteArray("not json"), encodeSignInEntry(invalidEntry),
                                    encodeStoredProfile(invalidProfile)}) {
        SCOPED_TRACE(bytes.toStdString());
        folder_.storeBytes(bytes);
        // Refilled in each round, because the previous failed load has emptied both and the checks
        // below would otherwise prove nothing.
        profile_ = sampleProfile();
        entry_ = sampleEntry();
        EXPECT_FALSE(load());
        EXPECT_FALSE(profile_);
        EXPECT_FALSE(entry_);
        // A failed load must leave the stored bytes as they were, neither deleting nor rewriting
        // them.
        EXPECT_EQ(folder_.stored(), bytes);
    }
}

TEST(SendDecisionNameTest, NamesTheFiveCodesOnly) {
    EXPECT_EQ(sendDecisionName(1), QLatin1String("allowed"));
    EXPECT_EQ(sendDecisionName(2), QLatin1String("request_pending"));
    EXPECT_EQ(sendDecisionName(3), QLatin1String("not_authorized"));
    EXPECT_EQ(sendDecisionName(4), QLatin1String("blocked"));
    EXPECT_EQ(sendDecisionName(5), QLatin1String("account_deleted"));
    // Codes just outside the range, 0 and 6, give an empty name and not a fallback text, so a
    // caller can tell that the code is unknown.
    EXPECT_TRUE(sendDecisionName(0).isEmpty());
    EXPECT_TRUE(sendDecisionName(6).isEmpty());
}

}  // namespace
}  // namespace vesk::kit
