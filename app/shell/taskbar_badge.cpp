#include "app/shell/taskbar_badge.h"

#include "app/shell/desktop_id.h"
#include "app/shell/program_icon.h"
#include "app/shell/session_bus.h"

#include <QColor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace vesk::app {
namespace {

constexpr int kBadgeLogicalSize = 16;
constexpr int kLargestShownCount = 99;
constexpr int kSmallestFontPixels = 6;

// The icon sizes the window icon carries the count at (X11 window managers pick one).
constexpr int kWindowIconSizes[] = {32, 64};

// The program's icon with `count` drawn over its lower right corner, half its side.
QIcon badgedWindowIcon(int count) {
    const QIcon plain = programIcon();
    QIcon badged;
    for (const int side : kWindowIconSizes) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        plain.paint(&painter, QRect(0, 0, side, side));
        const int badge = side / 2;
        painter.drawImage(QPoint(side - badge, side - badge), renderBadgeImage(count, badge));
        painter.end();
        badged.addPixmap(QPixmap::fromImage(image));
    }
    return badged;
}

class LauncherEntryBadgeBackend final : public BadgeBackend {
public:
    void apply(QWindow* window, int count, const QString&) override {
        sendLauncherEntryUpdate(count);
        // X11 has a second place for it: the window's own icon, which task bars show. Wayland has
        // none (a surface has no icon of its own).
        if (window != nullptr && QGuiApplication::platformName() == QStringLiteral("xcb")) {
            window->setIcon(count > 0 ? badgedWindowIcon(count) : QIcon());
        }
    }

private:
    static void sendLauncherEntryUpdate(int count) {
        QDBusConnection bus = announcedSessionBus();
        if (!bus.isConnected()) return;
        QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/com/halvo/LauncherEntry"),
                                                         QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                         QStringLiteral("Update"));
        const QVariantMap properties{
            {QStringLiteral("count"), QVariant::fromValue<qint64>(count)},
            {QStringLiteral("count-visible"), count > 0},
        };
        update << QStringLiteral("application://%1.desktop").arg(QLatin1String(kDesktopId)) << properties;
        bus.send(update);
    }
};

}  // namespace

std::unique_ptr<BadgeBackend> makeLauncherEntryBadgeBackend() { return std::make_unique<LauncherEntryBadgeBackend>(); }

TaskbarBadge::TaskbarBadge(QWindow* window, std::unique_ptr<BadgeBackend> backend)
    : window_(window), backend_(std::move(backend)) {}

void TaskbarBadge::setCount(int count, const QString& description) {
    count = std::max(count, 0);
    if (count == count_ && description == description_) return;
    count_ = count;
    description_ = description;
    if (backend_) backend_->apply(window_.data(), count_, description_);
}

int badgeSizeFor(qreal devicePixelRatio) {
    return static_cast<int>(std::lround(kBadgeLogicalSize * devicePixelRatio));
}

QImage renderBadgeImage(int count, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QString text = count <= kLargestShownCount ? QString::number(std::max(count, 0)) : QStringLiteral("99+");
    const qreal side = size;
    const qreal height = text.size() == 1 ? side : 0.8 * side;
    const QRectF shape(0, (side - height) / 2, side, height);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE5, 0x39, 0x35));
    painter.drawRoundedRect(shape, height / 2, height / 2, Qt::AbsoluteSize);

    const qreal factor = text.size() == 1 ? 0.72 : (text.size() == 2 ? 0.6 : 0.47);
    QFont font = QGuiApplication::font();
    font.setWeight(QFont::Bold);
    font.setPixelSize(std::max(kSmallestFontPixels, static_cast<int>(std::lround(side * factor))));
    QPainterPath path;
    path.addText(QPointF(0, 0), font, text);
    path.translate(shape.center() - path.boundingRect().center());
    painter.fillPath(path, Qt::white);
    painter.end();
    return image;
}

}  // namespace vesk::app
