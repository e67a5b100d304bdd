// The instance key and the cutting of texts to the notification area's fields.
#include "app/shell/instance_key.h"
#include "app/shell/shell_text.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

TEST(InstanceKeyTest, IsThirtyTwoHexDigitsPerExactFolderPath) {
    const QString key = instanceKeyFor(QStringLiteral("/home/ann/.local/share/Halvo"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(key).hasMatch()) << key.toStdString();
    EXPECT_EQ(instanceKeyFor(QStringLiteral("/home/ann/.local/share/Halvo")), key);
    // Linux paths are case-sensitive: these are two folders and must not hand over to each other.
    EXPECT_NE(instanceKeyFor(QStringLiteral("/home/ann/.local/share/halvo")), key);
    EXPECT_EQ(instanceKeyFor(QString()), QString());
}

struct CutCase {
    const char* name;
    QString text;
    ShellField field;
    QString expected;
};

TEST(ShellTextTest, CutsToTheFieldOnACodePointBoundary) {
    const QString ellipsis(QChar(0x2026));
    const QString pair = QString::fromUtf16(u"\U0001F600");  // two UTF-16 units
    const QString a = QStringLiteral("a");
    const CutCase cases[] = {
        {"fits", a.repeated(127), ShellField::Tooltip, a.repeated(127)},
        {"one over", a.repeated(128), ShellField::Tooltip, a.repeated(126) + ellipsis},
        {"pair across the cut", a.repeated(125) + pair + a, ShellField::Tooltip, a.repeated(125) + ellipsis},
        {"pair before the cut", a.repeated(124) + pair + a.repeated(2), ShellField::Tooltip,
         a.repeated(124) + pair + ellipsis},
        {"title fits", a.repeated(63), ShellField::NotificationSummary, a.repeated(63)},
        {"title over", a.repeated(64), ShellField::NotificationSummary, a.repeated(62) + ellipsis},
        {"text over", a.repeated(300), ShellField::NotificationBody, a.repeated(254) + ellipsis},
        {"empty", QString(), ShellField::Tooltip, QString()},
    };
    for (const CutCase& c : cases) {
        const QString cut = cutToShellField(c.text, c.field);
        EXPECT_EQ(cut, c.expected) << c.name;
        EXPECT_LT(cut.size(), static_cast<qsizetype>(c.field)) << c.name;
    }
}

}  // namespace
}  // namespace vesk::app
