// The sign-in page over a real model: what it sends (texts as typed), the password rules it
// checks itself (equality first, then 8 to 72 UTF-8 bytes), and the messages it shows.
import QtQuick
import QtTest
import Halvo

PageStage {
    id: stage

    TestCase {
        id: testCase
        name: "SignInPage"
        when: windowShown

        Component {
            id: pageComponent
            SignInPage {}
        }

        property var page: null

        function init() {
            const model = harness.freshModel()
            verify(harness.sendRoot(AppModel.SignedOut))
            page = createTemporaryObject(pageComponent, stage, {model: model, width: 360})
            verify(page)
        }

        function field(name) {
            return findChild(page, name)
        }

        function errorLine() {
            const line = field("error")
            return line.visible ? line.text : ""
        }

        function signUpMode() {
            stage.click(testCase, field("modeTab1"))
            verify(page.registering)
        }

        function test_signUpChecksEqualityThenBytes_data() {
            return [
                {tag: "different and short", password: "abc", repeated: "abd", error: Strings.passwordsDiffer},
                {tag: "differing in case", password: "Abcdefgh", repeated: "abcdefgh", error: Strings.passwordsDiffer},
                {tag: "7 bytes", password: "abcdefg", error: Strings.passwordLength},
                {tag: "8 bytes", password: "abcdefgh", error: ""},
                {tag: "72 bytes", password: "a".repeat(72), error: ""},
                {tag: "73 bytes", password: "a".repeat(73), error: Strings.passwordLength},
                {tag: "4 two-byte characters", password: "\u00e9".repeat(4), error: ""},
                {tag: "37 two-byte characters", password: "\u00e9".repeat(37), error: Strings.passwordLength},
            ]
        }

        function test_signUpChecksEqualityThenBytes(data) {
            signUpMode()
            field("password").text = data.password
            field("repeated").text = data.repeated === undefined ? data.password : data.repeated
            field("email").text = " someone@example.org"
            stage.click(testCase, field("submit"))
            compare(errorLine(), data.error)
            if (data.error !== "") {
                // A following sign-in attempt reaches the worker first: nothing was queued before it.
                stage.click(testCase, field("modeTab0"))
                compare(errorLine(), "")
                field("login").text = "marker"
                field("password").text = "marker password"
                stage.click(testCase, field("submit"))
                tryVerify(() => harness.calls("login") === 1, 5000)
                compare(harness.calls("registerAccount"), 0)
            } else {
                // The texts as typed; the empty name goes too.
                tryVerify(() => harness.calls("registerAccount") === 1, 5000)
                compare(harness.lastCall("registerAccount"), [" someone@example.org", data.password, ""])
            }
        }

        function test_signInSendsTheIdentifierAsTyped() {
            // Blank identifier or empty password: nothing goes and nothing is said.
            field("login").text = "   "
            field("password").text = "secret password"
            stage.click(testCase, field("submit"))
            field("login").text = "+1 555"
            field("password").text = ""
            field("password").forceActiveFocus()
            keyClick(Qt.Key_Return)
            stage.click(testCase, field("submit"))
            compare(errorLine(), "")

            field("login").text = "  alice@example.org "
            field("password").text = "   "
            field("password").forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryVerify(() => harness.calls("login") === 1, 5000)
            compare(harness.lastCall("login"), ["  alice@example.org ", "   "])
        }

        function test_theModelsMessageAndTheLocalErrorShareTheLine() {
            verify(harness.sendSnapshot({root: AppModel.SignedOut, message: AppModel.InvalidCredentials}))
            const said = Strings.message(AppModel.InvalidCredentials)
            verify(said !== "")
            compare(errorLine(), said)
            compare(field("error").textFormat, Text.PlainText)
            // It stays across a change of mode; a local error covers it until the next tab click.
            signUpMode()
            compare(errorLine(), said)
            field("password").text = "one password"
            field("repeated").text = "another one"
            stage.click(testCase, field("submit"))
            compare(errorLine(), Strings.passwordsDiffer)
            stage.click(testCase, field("modeTab1"))
            compare(errorLine(), said)
            // A request under way clears the model's message.
            verify(harness.sendSnapshot({root: AppModel.SignedOut, busy: true}))
            compare(errorLine(), "")
        }

        function test_busyDisablesEverythingButKeepsTheTexts() {
            signUpMode()
            field("name").text = "Alice"
            field("email").text = "alice@example.org"
            field("password").text = "typed once"
            verify(harness.sendSnapshot({root: AppModel.SignedOut, busy: true}))
            for (const name of ["name", "email", "password", "repeated", "submit"])
                verify(!field(name).enabled, name)
            verify(field("submit").busy)
            // The tabs do nothing while busy.
            stage.click(testCase, field("modeTab0"))
            verify(page.registering)
            verify(harness.sendSnapshot({root: AppModel.SignedOut}))
            stage.click(testCase, field("modeTab0"))
            stage.click(testCase, field("modeTab1"))
            compare(field("name").text, "Alice")
            compare(field("email").text, "alice@example.org")
            compare(field("password").text, "typed once")
            verify(field("submit").enabled)
        }

        function test_returnWalksTheSignUpFields() {
            signUpMode()
            field("name").forceActiveFocus()
            keyClick(Qt.Key_Return)
            verify(field("email").activeFocus)
            keyClick(Qt.Key_Return)
            verify(field("password").activeFocus)
            keyClick(Qt.Key_Return)
            verify(field("repeated").activeFocus)
            compare(harness.calls("registerAccount"), 0)
        }
    }
}
