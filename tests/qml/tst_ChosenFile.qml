// What a file dialog hands back, made the file: URL of the chosen local path. A bare path is read
// as Qt 6.4's dialog builds it once its name field is edited (the typed text parsed as a URL
// without a scheme), so a "#", "?" or "%" in the name must come back as part of the file's name.
import QtQuick
import QtTest
import "../../qt/qml/Halvo/ChosenFile.js" as ChosenFile

TestCase {
    name: "ChosenFile"

    property url chosen

    function test_localUrl_data() {
        return [
            {tag: "space", given: "/tmp/x/new name.txt", local: "file:///tmp/x/new%20name.txt"},
            {tag: "hash and question mark", given: "/tmp/x/a#b?c.txt", local: "file:///tmp/x/a%23b%3Fc.txt"},
            {tag: "percent", given: "/tmp/x/100%.txt", local: "file:///tmp/x/100%25.txt"},
            {tag: "letters beyond ASCII", given: "/tmp/x/caf\u00E9 \u4E2D.txt", local: "file:///tmp/x/caf%C3%A9%20%E4%B8%AD.txt"},
            {tag: "a file: URL", given: "file:///tmp/x/a%23b.txt", local: "file:///tmp/x/a%23b.txt"},
            {tag: "another scheme", given: "https://example.com/a.txt", local: "https://example.com/a.txt"},
            {tag: "relative", given: "notes.txt", local: "notes.txt"},
            {tag: "two slashes", given: "//host/share/a.txt", local: "//host/share/a.txt"},
        ]
    }

    function test_localUrl(data) {
        chosen = data.given
        compare(String(ChosenFile.localUrl(chosen)), data.local)
    }
}
