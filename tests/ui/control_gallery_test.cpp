// The shared controls as the program draws them: the gallery of tests/ui/control_gallery.qml in the
// program's own window set-up (style, palette, font, translator), under Xvfb, without QML
// warnings; its pictures are saved as test artifacts for review.
#include "ui/program_fixture.h"
#include "halvo_test_paths.h"

#include "app/avatars/round_avatar.h"
#include "kit/support/event_loop.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace vesk::app::testing {
namespace {

using kit::testing::runUntil;

// A JPEG as a person's picture might be: a soft diagonal gradient.
QByteArray samplePicture() {
    QImage image(256, 256, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 256, 256);
    gradient.setColorAt(0, QColor(0x58, 0x81, 0x66));
    gradient.setColorAt(1, QColor(0xF0, 0x6A, 0x55));
    painter.fillRect(image.rect(), gradient);
    // Ends painting before the image is encoded, so no painter is still active on the pixels that
    // the save below reads.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The buffer has no file name to take a suffix from, so the format is named here. The encoded
    // bytes land in the array the buffer wraps.
    image.save(&buffer, "JPEG");
    return bytes;
}

// Calls a QML function of the gallery's root window by name, without arguments. True means that
// the function was found and invoked; it says nothing of the effect, so the test waits for that
// separately with runUntil.
bool callGallery(QQuickWindow* window, const char* function) {
    return QMetaObject::invokeMethod(window, function);
}

TEST_F(ProgramTest, ControlGalleryDrawsEveryStateWithoutQmlWarnings) {
    Program::Options options;
    options.loadNetworkInformation = false;
    options.mainUrl = QUrl::fromLocalFile(QStringLiteral(HALVO_UI_TEST_SOURCE "/control_gallery.qml"));
    std::unique_ptr<Program> program = makeProgram({QStringLiteral("halvo")}, options);
    ASSERT_EQ(program->start(), std::nullopt);
    QQuickWindow* window = program->window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(runUntil([window] { return window->isExposed(); }, kProgramStartDeadlineMs, "the gallery shown"));

    const QString picture = roundAvatarDataUrl(samplePicture());
    ASSERT_FALSE(picture.isEmpty());
    window->setProperty("pictureSource", picture);

    // The pointer over the quiet button shows its hover fill; the other button has keyboard focus.
    auto* hovered = window->findChild<QQuickItem*>(QStringLiteral("hoveredButton"));
    ASSERT_NE(hovered, nullptr);
    // The middle in the item's own coordinates, mapped to the scene because the mouse event is
    // aimed at the window. A button 80 by 30 with its corner at (100, 200), unscaled, gives (140,
    // 215).
    const QPointF centre = hovered->mapToScene(QPointF(hovered->width() / 2, hovered->height() / 2));
    QTest::mouseMove(window, centre.toPoint());
    ASSERT_TRUE(callGallery(window, "focusButton"));
    ASSERT_TRUE(callGallery(window, "showToast"));
    auto* toast = window->findChild<QQuickItem*>(QStringLiteral("galleryToast"));
    ASSERT_NE(toast, nullptr);
    // Both conditions must hold in the same pass, since one picture shows both. Full opacity rules
    // out a toast caught halfway through fading in.
    ASSERT_TRUE(runUntil([toast, hovered] { return toast->opacity() == 1.0 && hovered->property("hovered").toBool(); },
                         kProgramStartDeadlineMs, "the toast shown and the button hovered"));
    // A failed picture is only expected against, so the later states are still drawn; the asserts
    // guard pointers and states that the following steps need.
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("controls")));

    auto* search = window->findChild<QQuickItem*>(QStringLiteral("searchField"));
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(callGallery(window, "focusSearch"));
    ASSERT_TRUE(callGallery(window, "showToast"));
    ASSERT_TRUE(
        runUntil([search] { return search->hasActiveFocus(); }, kProgramStartDeadlineMs, "the search field focused"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("search-focused")));

    ASSERT_TRUE(callGallery(window, "openMenu"));
    // Looked up as a plain QObject because a Qt Quick Controls popup is not an item; a search for
    // QQuickItem would return null.
    auto* menu = window->findChild<QObject*>(QStringLiteral("galleryMenu"));
    ASSERT_NE(menu, nullptr);
    // A popup's opened property turns true only after its enter transition, so the picture shows
    // it fully drawn.
    ASSERT_TRUE(
        runUntil([menu] { return menu->property("opened").toBool(); }, kProgramStartDeadlineMs, "the menu open"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("menu")));

    ASSERT_TRUE(callGallery(window, "closePopups"));
    ASSERT_TRUE(callGallery(window, "openDialog"));
    auto* dialog = window->findChild<QObject*>(QStringLiteral("galleryDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(
        runUntil([dialog] { return dialog->property("opened").toBool(); }, kProgramStartDeadlineMs, "the dialog open"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("dialog")));

    // Checked last, so that warnings from every step above count.
    EXPECT_EQ(qmlWarnings(), 0);
}

}  // namespace
}  // namespace vesk::app::testing
