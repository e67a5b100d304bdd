#include "app/shell/taskbar_badge.h"

#include <QColor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace vesk::app {
namespace {

constexpr int kBadgeLogicalSize = 16;
constexpr int kLargestShownCount = 99;
constexpr int kSmallestFontPixels = 6;

// Whether this session announces a bus. Without one, asking for the session bus could make the
// bus library start a bus of its own for the display, which would outlive the program.
bool sessionBusAnnounced() {
    if (!qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty()) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

class LauncherEntryBadgeBackend final : public BadgeBackend {
public:
    void apply(QWindow*, int count, const QString&) override {
        if (!sessionBusAnnounced()) return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/com/halvo/LauncherEntry"),
                                                         QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                         QStringLiteral("Update"));
        const QVariantMap properties{
            {QStringLiteral("count"), QVariant::fromValue<qint64>(count)},
            {QStringLiteral("count-visible"), count > 0},
        };
        update << QStringLiteral("application://halvo.desktop") << properties;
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
