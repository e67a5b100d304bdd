// The palette: the colours that follow another follow it, and the monospace family is one the
// machine has.
import QtQuick
import QtTest
import Halvo

TestCase {
    name: "Theme"

    function test_derivedColoursFollowTheirBase() {
        compare(Theme.focus, Theme.accent)
        compare(Theme.selected, Theme.accentLight)
        compare(Theme.messageText, Theme.ink)
        verify(Theme.accentPressed.hsvValue < Theme.accent.hsvValue, "pressed is darker")
        compare(Theme.accentPressed.hsvHue, Theme.accent.hsvHue)
        verify(Theme.glass.a > 0.9 && Theme.glass.a < 1, "glass lets the background through")
    }

    function test_theMonospaceFamilyIsInstalled() {
        verify(Qt.fontFamilies().indexOf(Theme.monoFamily) >= 0, Theme.monoFamily)
        if (Qt.fontFamilies().indexOf("Consolas") < 0)
            compare(Theme.monoFamily, "DejaVu Sans Mono")
    }
}
