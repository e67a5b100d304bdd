// Texts handed to the desktop's notification area and its notifications are cut to fixed field
// sizes, counted in UTF-16 code units, the same way everywhere: a text shorter than the field is
// kept whole; a longer one keeps field - 2 units (field - 3 when the last kept unit would be a
// high surrogate, so that no pair is split) and gets "…" appended. The result therefore always
// fits in field - 1 units.
#pragma once

#include <QString>

namespace vesk::app {

// The field sizes of the notification area's tooltip and of a notification, in UTF-16 code units.
enum class ShellField : int {
    Tooltip = 128,
    NotificationSummary = 64,
    NotificationBody = 256,
};

QString cutToShellField(const QString& text, ShellField field);

}  // namespace vesk::app
