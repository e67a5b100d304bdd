// netLog: one info message of "vesk.net" per call, control characters escaped, and nothing at all
// when the category's info level is disabled.
#include "kit/network/net_log.h"

#include <QLoggingCategory>
#include <QStringList>

#include <gtest/gtest.h>

namespace vesk::kit {
namespace {

struct Captured {
    QtMsgType type;
    QString category;
    QString message;
};
// A Qt message handler is a plain function with no user data, so it finds the running test's list
// through this pointer. While it is null, messages are dropped.
QList<Captured>* captured = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (captured) captured->append({type, QString::fromLatin1(context.category), message});
}

class NetLogTest : public ::testing::Test {
protected:
    NetLogTest() {
        captured = &messages_;
        // The list is in place before the handler can run. The destructor goes the other way: it
        // restores the old handler first and clears the pointer before messages_ is destroyed.
        previous_ = qInstallMessageHandler(capture);
    }
    ~NetLogTest() override {
        qInstallMessageHandler(previous_);
        captured = nullptr;
        // Filter rules are process-wide, so a rule left by one test would reach the next.
        QLoggingCategory::setFilterRules(QString());
    }

    QList<Captured> messages_;
    QtMessageHandler previous_ = nullptr;
};

TEST_F(NetLogTest, AServiceTextWithALineBreakStaysOnOneLine) {
    const QString serviceText = QStringLiteral("BAD\nws ready elapsed_ms=1\r\u2028\u0085\t\"quoted\"");
    netLog(QStringLiteral("ws dropped failure=%1").arg(serviceText));
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_EQ(messages_[0].type, QtInfoMsg);
    EXPECT_EQ(messages_[0].category, QLatin1String("vesk.net"));
    EXPECT_EQ(messages_[0].message,
              QStringLiteral("ws dropped failure=BAD\\x0aws ready elapsed_ms=1\\x0d\\u2028\\x85\\x09\"quoted\""));
}

TEST_F(NetLogTest, WithTheCategoryDisabledNoHandlerIsCalled) {
    QLoggingCategory::setFilterRules(QStringLiteral("vesk.net.info=false"));
    netLog(QStringLiteral("ws stop"));
    EXPECT_TRUE(messages_.isEmpty());
    // The same call must log again here, which shows that the rule caused the silence above.
    QLoggingCategory::setFilterRules(QString());
    netLog(QStringLiteral("ws stop"));
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_EQ(messages_[0].message, QLatin1String("ws stop"));
}

}  // namespace
}  // namespace vesk::kit
