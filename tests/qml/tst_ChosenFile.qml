// What a file dialog hands back, made the file: URL of the chosen local path. A bare path is read
// as Qt 6.4's dialog builds it once its name field is edited (the typed text parsed as a URL
// without a scheme), so a "#", "?" or "%" in the name must come back as part of the file's name;
// so must the name the save dialog keeps from one folder to the next.
import QtQuick
import QtTest
import "../../qt/qml/Halvo/ChosenFile.js" as ChosenFile

TestCase {
    name: "ChosenFile"

    property url chosen
    property url folder
    property url expected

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

    // Only a name typed into the dialog comes back as a bare path; a file or folder chosen from
    // its list, or the one proposed, comes as a file: URL and is no typed name.
    function test_typedName_data() {
        return [
            {tag: "typed with a hash", given: "/tmp/x/notes #3.txt", name: "notes #3.txt"},
            {tag: "typed with a percent", given: "/tmp/x/100%.txt", name: "100%.txt"},
            {tag: "chosen from the list", given: "file:///tmp/x/Letters", name: ""},
            {tag: "two slashes", given: "//host/share/a.txt", name: ""},
            {tag: "relative", given: "notes.txt", name: ""},
            {tag: "nothing", given: "", name: ""},
        ]
    }

    function test_typedName(data) {
        chosen = data.given
        compare(ChosenFile.typedName(chosen), data.name)
    }

    // The name a save dialog keeps across a change of folder, read from the file it held and
    // written into the new folder: it comes back whole.
    function test_nameKeptAcrossFolders_data() {
        return [
            {tag: "hash", file: "file:///tmp/x/minutes%20%232.txt", name: "minutes #2.txt",
             folder: "file:///tmp/y", moved: "file:///tmp/y/minutes%20%232.txt"},
            {tag: "question mark and percent", file: "file:///tmp/x/a%3Fb%25.txt", name: "a?b%.txt",
             folder: "file:///tmp/y/", moved: "file:///tmp/y/a%3Fb%25.txt"},
            {tag: "letters beyond ASCII", file: "file:///tmp/x/caf%C3%A9.txt", name: "caf\u00E9.txt",
             folder: "file:///tmp/a%20b", moved: "file:///tmp/a%20b/caf%C3%A9.txt"},
            {tag: "a bare path", file: "/tmp/x/notes #3.txt", name: "", folder: "", moved: ""},
            {tag: "not UTF-8", file: "file:///tmp/x/%FF.txt", name: "", folder: "", moved: ""},
            {tag: "nothing", file: "", name: "", folder: "", moved: ""},
        ]
    }

    function test_nameKeptAcrossFolders(data) {
        chosen = data.file
        compare(ChosenFile.nameOf(chosen), data.name)
        if (data.folder !== "") {
            folder = data.folder
            expected = data.moved
            chosen = ChosenFile.inFolder(folder, data.name)
            compare(chosen, expected)
            compare(ChosenFile.nameOf(chosen), data.name)
        }
    }
}
