// The feed document and the signed description: size bound, signature over the context prefix,
// strict Base64, the number rule and every field rule.
#include "kit/updates/feed_fixture.h"
#include "kit/updates/update_manifest.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace vesk::kit {
namespace {

using testing::descriptionDocument;
using testing::FeedSigner;

// Checks which feed documents are accepted, by building a valid signed one and then breaking one
// thing at a time. Descriptions are made as JSON text, wrapped and signed by the fixture's signer
// and passed to verifyUpdateManifest, which gives the parsed description or nothing. Tests of
// size, encoding and signature alter the outer document, while the field table alters the
// description before it is signed, so a refusal there comes from the field. The digest here is a
// well-formed placeholder of 64 lowercase hex digits, since no installer is hashed.
const QByteArray kManifestDigest = QByteArray(64, 'a');

class UpdateManifestTest : public ::testing::Test {
protected:
    // Signs the description with the fixture's key and checks it with the matching public key. The
    // signature is therefore right for whatever text is passed in, and an empty result speaks
    // about the text itself.
    std::optional<UpdateDescription> verify(const QByteArray& description) {
        return verifyUpdateManifest(signer.feed(description), signer.publicKey());
    }

    // Shared by signing and checking within a test. Another FeedSigner has another key, which the
    // signature test relies on.
    FeedSigner signer;
};

TEST_F(UpdateManifestTest, AValidFeedGivesItsDescription) {
    const std::optional<UpdateDescription> description =
        verify(descriptionDocument(3, "halvo-setup-3.run", 536870912, kManifestDigest, "1.0.3+b"));
    ASSERT_TRUE(description);
    EXPECT_EQ(*description, (UpdateDescription{3, "1.0.3+b", "halvo-setup-3.run", 536870912, kManifestDigest}));
}

TEST_F(UpdateManifestTest, ADocumentOverTheBoundIsRefusedBeforeParsing) {
    QByteArray document = signer.feed(descriptionDocument(3, "a.run", 1, kManifestDigest));
    // The padding goes in as one more member of the outer object. The signature covers the
    // description and not this wrapper, so the document still verifies with an unknown member in
    // it.
    document.chop(1);  // the closing brace
    document.append(",\"pad\":\"");
    // The 2 leaves room for the closing quote and brace. With 507 bytes so far the fill is 15875,
    // and 507 + 15875 + 2 gives 16384.
    const qsizetype fill = 16384 - document.size() - 2;
    document.append(QByteArray(fill, 'x')).append("\"}");
    ASSERT_EQ(document.size(), 16384);
    EXPECT_TRUE(verifyUpdateManifest(document, signer.publicKey()));
    // Inserted before the closing quote and brace, so the text is still valid JSON with a good
    // signature, and its 16385 bytes are the only thing wrong.
    document.insert(document.size() - 2, 'x');
    EXPECT_FALSE(verifyUpdateManifest(document, signer.publicKey()));
}

TEST_F(UpdateManifestTest, ASignatureWithoutTheContextPrefixDoesNotVerify) {
    const QByteArray description = descriptionDocument(3, "a.run", 1, kManifestDigest);
    // The flag chooses whether the signer puts the context prefix before the description. The
    // accepted case comes first, so the refusal after it can only come from the missing prefix.
    EXPECT_TRUE(verifyUpdateManifest(signer.feed(description, true), signer.publicKey()));
    EXPECT_FALSE(verifyUpdateManifest(signer.feed(description, false), signer.publicKey()));
    const FeedSigner other;
    EXPECT_FALSE(verifyUpdateManifest(signer.feed(description), other.publicKey()));
    // A key one byte short must give a plain refusal, not a read past its end.
    EXPECT_FALSE(verifyUpdateManifest(signer.feed(description), signer.publicKey().left(31)));
}

TEST_F(UpdateManifestTest, ATamperedDescriptionDoesNotVerify) {
    const QByteArray description = descriptionDocument(3, "a.run", 1, kManifestDigest);
    QJsonObject feed = QJsonDocument::fromJson(signer.feed(description)).object();
    QByteArray changed = description;
    // Build 9 obeys every field rule, so the description would be accepted if it were signed. The
    // old signature is what no longer fits.
    changed.replace("\"build\":3", "\"build\":9");
    feed[QStringLiteral("description")] = QString::fromLatin1(changed.toBase64());
    EXPECT_FALSE(verifyUpdateManifest(QJsonDocument(feed).toJson(), signer.publicKey()));
}

TEST_F(UpdateManifestTest, OnlyStrictPaddedBase64IsDecoded) {
    QByteArray description = descriptionDocument(3, "a.run", 1, kManifestDigest, "1");
    // Base64 ends in equals signs only when the length is not a multiple of 3. The longer version
    // adds one byte: 150 bytes would give 200 characters with no padding, while 151 give 204
    // ending in two equals signs.
    if (description.size() % 3 == 0) description = descriptionDocument(3, "a.run", 1, kManifestDigest, "12");  // padded
    const QJsonObject feed = QJsonDocument::fromJson(signer.feed(description)).object();
    const QString text = feed[QStringLiteral("description")].toString();
    const QString signature = feed[QStringLiteral("signature")].toString();
    ASSERT_TRUE(text.endsWith(QLatin1Char('=')));
    const struct {
        QString description;
        QString signature;
    } cases[] = {
        {QString(text).remove(QLatin1Char('=')), signature},                 // padding left out
        {text, QString(signature).remove(QLatin1Char('='))},
        {text.left(8) + QLatin1Char(' ') + text.mid(8), signature},          // white space
        {text, signature.left(4) + QLatin1Char('\n') + signature.mid(4)},
        {QString(text).replace(QLatin1Char('+'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('_')),
         signature},
        {QString(), signature},
    };
    for (const auto& c : cases) {
        QJsonObject changed = feed;
        changed[QStringLiteral("description")] = c.description;
        changed[QStringLiteral("signature")] = c.signature;
        // A replacement may find nothing to replace, as when the text holds neither a plus nor a
        // slash. The feed would then be the valid original, and expecting a refusal would be
        // wrong.
        if (c.description == text && c.signature == signature) continue;
        SCOPED_TRACE(c.description.toStdString() + " / " + c.signature.toStdString());
        EXPECT_FALSE(verifyUpdateManifest(QJsonDocument(changed).toJson(), signer.publicKey()));
    }
}

TEST_F(UpdateManifestTest, TheRulesOfEveryFieldHold) {
    // The first row is the valid base, and the other object rows that parse each change a single
    // field. Accepted and refused neighbours mark the limits: build runs from 1 to 2147483647 and
    // size from 1 to 536870912. Numbers written as strings are refused, while 1.0 counts as 1.
    // Platform and file extension are compared with case, and a file name may hold no slash,
    // leading dot or double dot.
    const struct {
        const char* document;
        bool accepted;
    } cases[] = {
        {R"({"format":1,"platform":"linux-x64","build":3,"version":"1","file":"a.run","size":1,"sha256":"%1"})", true},
        {R"({"format":1.0,"platform":"linux-x64","build":3,"version":"1","file":"a.run","size":1,"sha256":"%1"})", true},
        {R"({"format":"1","platform":"linux-x64","build":3,"version":"1","file":"a.run","size":1,"sha256":"%1"})", false},
        {R"({"format":1.5,"platform":"linux-x64","build":3,"version":"1","file":"a.run","size":1,"sha256":"%1"})", false},
        {R"({"format":2,"platform":"linux-x64","build":3,"version":"1","file":"a.run","size":1,"sha256":"%1"})", false},
        {R"({"format":1,"platform":"Linux-x64","build":3,"version":"1","file":"a.run","size":1,"sha256":"%1"})", false},
        {R"({"format":1,"platform":"windows-x64","build":3,"version":"1","file":"a.run","size":1,"sha256":"%1"})", false},
        {R"({"format":1,"platform":"linux-x64","build":2147483647,"version":"1","file":"a.run","size":1,"sha256":"%1"})", true},
        {R"({"format":1,"platform":"linux-x64","build":2147483648,"version":"1","file":"a.run","size":1,"sha256":"%1"})", false},
        {R"({"format":1,"platform":"linux-x64","build":0,"version":"1","file":"a.run","size":1,"sha256":"%1"})", false},
        {R"({"format":1,"platform":"linux-x64","build":-3,"version":"1","file":"a.run","size":1,"sha256":"%1"})", false},
        {R"({"format":1,"platform":"linux-x64","build":"3","version":"1","file":"a.run","size":1,"sha256":"%1"})", false},
        {R"({"format":1,"platform":"linux-x64","build":3,"version":"1","file":"a.run","size":536870912,"sha256":"%1"})", true},
        {R"({"format":1,"platform":"linux-x64","build":3,"version":"1","file":"a.run","size":536870913,"sha256":"%1"})", false},
        {R"({"format":1,"platform":"linux-x64","build":3,"version":"1","file":"a.run","size":0,"sha256":"%1"})", false},
        {R"({"format":1,"platform":"linux-x64","build":3,"version":"1","file":"a.run","sha256":"%1"})", false},
        {R"({"format":1,"platform":"linux-x64","build":3,"version":"1","file":"a..run","size":1,"sha256":"%1"})", false},
        {R"({"format":1,"platform":"linux-x64","build":3,"version":"1","file":"a.RUN","size":1,"sha256":"%1"})", false},
        {R"({"format":1,"platform":"linux-x64","build":3,"version":"1","file":"a.exe","size":1,"sha256":"%1"})", false},
        {R"({"format":1,"platform":"linux-x64","build":3,"version":"1","file":"../a.run","size":1,"sha256":"%1"})", false},
        {R"({"format":1,"platform":"linux-x64","build":3,"version":"1","file":"a/b.run","size":1,"sha256":"%1"})", false},
        {R"({"format":1,"platform":"linux-x64","build":3,"version":"1","file":".a.run","size":1,"sha256":"%1"})", false},
        {R"({"format":1,"platform":"linux-x64","build":3,"version":"1","file":7,"size":1,"sha256":"%1"})", false},
        {R"({"format":1,"platform":"linux-x64","build":3,"version":"","file":"a.run","size":1,"sha256":"%1"})", false},
        {R"({"format":1,"platform":"linux-x64","build":3,"version":"1 0","file":"a.run","size":1,"sha256":"%1"})", false},
        {R"({"format":1,"platform":"linux-x64","build":3,"version":"1","file":"a.run","size":1,"sha256":"%2"})", false},
        {R"({"format":1,"platform":"linux-x64","build":3,"version":"1","file":"a.run","size":1,"sha256":"%3"})", false},
        {R"(["format",1])", false},
        {R"({"format":1,)", false},
    };
    for (const auto& c : cases) {
        // The markers stand for a good digest, one in upper case and one a digit short; only the
        // first is accepted. The inserted letters contain no percent sign, so a later replace
        // cannot touch an earlier result.
        const QByteArray document = QByteArray(c.document)
                                        .replace("%1", QByteArray(64, 'e'))
                                        .replace("%2", QByteArray(64, 'E'))
                                        .replace("%3", QByteArray(63, 'e'));
        SCOPED_TRACE(document.toStdString());
        EXPECT_EQ(parseUpdateDescription(document).has_value(), c.accepted);
        // Parsing alone and the signed path must agree: a good signature does not excuse a field
        // that breaks a rule.
        EXPECT_EQ(verify(document).has_value(), c.accepted);
    }
}

TEST(ReadManifestIntegerTest, OnlyWholeNumbersInRangeAreRead) {
    EXPECT_EQ(readManifestInteger(QJsonValue(1.0)), 1);
    // This is 2 to the power 53, minus 1. Above that limit a double can no longer tell each whole
    // number from its neighbour: 9007199254740993 would be read as 9007199254740992. So the next
    // value up is already refused.
    EXPECT_EQ(readManifestInteger(QJsonValue(qint64{9007199254740991})), 9007199254740991);
    EXPECT_EQ(readManifestInteger(QJsonValue(qint64{9007199254740992})), -1);
    // Zero is a valid reading, because -1 is the mark for a refusal. The lower limit of 1 for
    // build and size is therefore a separate rule of the description.
    EXPECT_EQ(readManifestInteger(QJsonValue(0)), 0);
    EXPECT_EQ(readManifestInteger(QJsonValue(1.5)), -1);
    EXPECT_EQ(readManifestInteger(QJsonValue(-1)), -1);
    EXPECT_EQ(readManifestInteger(QJsonValue(QStringLiteral("1"))), -1);
    // Looking up a missing key in a QJsonObject gives Undefined, so an absent number and one of
    // the wrong type end in the same -1.
    EXPECT_EQ(readManifestInteger(QJsonValue(QJsonValue::Undefined)), -1);
}

}  // namespace
}  // namespace vesk::kit
