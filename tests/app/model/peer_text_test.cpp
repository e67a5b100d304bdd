// The people texts: every message number has its English text, and a notice joins its action and
// its outcome with the right pattern, without re-expanding a "%" inside either text.
#include "app/model/peer_text.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

namespace vesk::app {
namespace {

PeerText textNumber(std::uint32_t number) { return static_cast<PeerText>(number); }

TEST(PeerText, EveryMessageNumberHasItsTextAndOthersHaveNone) {
    for (std::uint32_t number = 1; number <= numberOf(PeerText::ActionBusy); ++number) {
        EXPECT_FALSE(peerText(textNumber(number)).isEmpty()) << number;
    }
    EXPECT_EQ(peerText(PeerText::None), QString());
    EXPECT_EQ(peerText(textNumber(42)), QString());
    EXPECT_EQ(peerText(textNumber(0xFFFFFFFFu)), QString());
    // Spot checks at both ends and on the texts without a closing full stop.
    EXPECT_EQ(peerText(PeerText::ChatListFailed), QStringLiteral("Couldn't load the chat list."));
    EXPECT_EQ(peerText(PeerText::ContactRequestLabel), QStringLiteral("Contact request"));
    EXPECT_EQ(peerText(PeerText::DeleteContactLabel), QStringLiteral("Deleting the contact"));
    EXPECT_EQ(peerText(PeerText::ActionBusy), QStringLiteral("The app is busy with another action. Retry in a moment."));
}

TEST(PeerText, NoticeJoinsActionAndOutcome) {
    struct Case {
        PeerText code;
        PeerText detail;
        const char* text;
    };
    const Case cases[] = {
        {PeerText::None, PeerText::None, ""},
        {PeerText::RequestApproved, PeerText::None, "Request accepted"},
        {PeerText::ContactListRefreshFailed, PeerText::ContactRequestSent,
         "Contact request sent. Couldn't refresh the contact list."},
        {PeerText::TooManyAttempts, PeerText::ApproveLabel, "Accepting the request: Too many attempts. Retry later."},
        {textNumber(42), PeerText::None, ""},
        {textNumber(42), PeerText::ApproveLabel, "Accepting the request: "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(peerNoticeText({true, c.code, c.detail}), QString::fromUtf8(c.text))
            << numberOf(c.code) << "/" << numberOf(c.detail);
    }
}

// A translator that answers every "Strings" text with a marker holding "%1" and "%2": the patterns
// must insert them literally, and only the "Strings" context is asked.
class MarkingTranslator : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        if (qstrcmp(context, "Strings") != 0) return {};
        return QStringLiteral("[%1%2 ") + QString::fromUtf8(sourceText) + QStringLiteral("]");
    }
};

TEST(PeerText, TextsComeThroughTheTranslatorAndInsertedPercentsStay) {
    MarkingTranslator translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    const QString detail = peerText(PeerText::BlockLabel);
    const QString notice = peerNoticeText({false, PeerText::UserBlocked, PeerText::BlockLabel});
    QCoreApplication::removeTranslator(&translator);

    EXPECT_EQ(detail, QStringLiteral("[%1%2 Blocking]"));
    EXPECT_EQ(notice, QStringLiteral("[%1%2 Blocking]: [%1%2 User blocked]"));
    EXPECT_EQ(peerText(PeerText::BlockLabel), QStringLiteral("Blocking"));
}

}  // namespace
}  // namespace vesk::app
