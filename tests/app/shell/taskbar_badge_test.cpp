// The badge picture and the badge's calls to its backend.
#include "app/shell/taskbar_badge.h"

#include <QColor>
#include <QList>

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

bool isBadgeRed(QRgb pixel) { return qAlpha(pixel) == 255 && QColor(pixel) == QColor(0xE5, 0x39, 0x35); }

TEST(RenderBadgeImageTest, DrawsACircleForOneDigitAndAPillForMore) {
    const int size = badgeSizeFor(1.5);
    EXPECT_EQ(size, 24);
    const QImage seven = renderBadgeImage(7, size);
    EXPECT_EQ(seven.size(), QSize(24, 24));
    EXPECT_EQ(seven.format(), QImage::Format_ARGB32_Premultiplied);
    // A circle: the corners stay clear, the top middle and the left middle are filled.
    EXPECT_EQ(qAlpha(seven.pixel(0, 0)), 0);
    EXPECT_TRUE(isBadgeRed(seven.pixel(12, 1)));
    EXPECT_TRUE(isBadgeRed(seven.pixel(1, 12)));
    // Some white text in the middle.
    bool white = false;
    for (int x = 8; x < 16; ++x) white = white || seven.pixel(x, 12) == qRgba(255, 255, 255, 255);
    EXPECT_TRUE(white);

    // A pill: 0.8 of the height, so the top rows stay clear while the left middle is filled.
    const QImage fortyTwo = renderBadgeImage(42, size);
    EXPECT_EQ(qAlpha(fortyTwo.pixel(12, 0)), 0);
    EXPECT_TRUE(isBadgeRed(fortyTwo.pixel(12, 4)));
    EXPECT_TRUE(isBadgeRed(fortyTwo.pixel(1, 12)));

    // From 100 on the badge says "99+", whatever the count.
    EXPECT_EQ(renderBadgeImage(100, size), renderBadgeImage(12345, size));
    EXPECT_NE(renderBadgeImage(100, size), renderBadgeImage(99, size));
}

struct BadgeCall {
    int count;
    QString description;
};

class RecordingBadgeBackend : public BadgeBackend {
public:
    explicit RecordingBadgeBackend(QList<BadgeCall>* calls) : calls_(calls) {}
    void apply(QWindow*, int count, const QString& description) override { calls_->append({count, description}); }

private:
    QList<BadgeCall>* calls_;
};

TEST(TaskbarBadgeTest, CallsTheBackendOnlyForAChange) {
    QList<BadgeCall> calls;
    TaskbarBadge badge(nullptr, std::make_unique<RecordingBadgeBackend>(&calls));
    badge.setCount(7, QStringLiteral("Unread messages: 7"));
    badge.setCount(7, QStringLiteral("Unread messages: 7"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].count, 7);
    // The description alone counts as a change; a negative count is none.
    badge.setCount(7, QStringLiteral("7"));
    badge.setCount(-3, QStringLiteral("none"));
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[2].count, 0);
    EXPECT_EQ(badge.count(), 0);
}

}  // namespace
}  // namespace vesk::app
