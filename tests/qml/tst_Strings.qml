// The interface texts: the code tables, the value formats, and the Russian translation of every
// text (context "Strings"). The date rules that need a fixed "today" run in dates/ under faketime.
import QtQuick
import QtTest
import Halvo

TestCase {
    id: testCase
    name: "Strings"

    // Texts that are shown alike in every language.
    readonly property var untranslated: ["entryKeyHint", "addContactHint"]

    function cleanup() {
        translations.useRussian(false)
    }

    function textProperties() {
        return translations.textProperties(Strings)
    }

    // Every text a function can give, with the arguments that give it.
    function functionTexts() {
        const texts = []
        for (let code = 0; code <= 25; ++code) {
            texts.push(Strings.message(code))
            texts.push(Strings.connection(code))
        }
        for (let decision = 0; decision <= 6; ++decision)
            texts.push(Strings.conversationDecision(decision))
        for (const code of ["pending", "refused", "invalidText", "sendFailed", "keyFailed", "invalidFile",
                            "fileTooLarge", "fileFailed", "fileUnconfirmed", "fileSaveFailed",
                            "fileOpenFailed", "photoFailed", "unknown"])
            texts.push(Strings.conversationNotice(code))
        for (const code of ["invalid", "rateLimited", "inProgress", "stale", "local", "network",
                            "unavailable", "protocol"])
            texts.push(Strings.profileError(code))
        for (const code of ["authorization", "notAllowed", "evidence", "rateLimited", "transport", "generic"])
            texts.push(Strings.reportError(code))
        for (const code of ["wrongCurrent", "rateLimited", "mail", "unreachable", "wrongCode", "expired", "failed"])
            texts.push(Strings.passwordError(code, 10))
        for (const code of ["image", "unanswered", "local", "rateLimited", "unavailable", "invalid"])
            texts.push(Strings.avatarError(code))
        return texts.filter(text => text.length > 0)
    }

    function test_fileSize_data() {
        return [
            { tag: "zero", bytes: 0, text: "0 B" },
            { tag: "below a kilobyte", bytes: 1023, text: "1023 B" },
            { tag: "one kilobyte", bytes: 1024, text: "1.0 KB" },
            { tag: "a tie rounds up", bytes: 1280, text: "1.3 KB" },
            { tag: "just below a tie", bytes: 1279, text: "1.2 KB" },
            { tag: "below a megabyte", bytes: 1048575, text: "1024.0 KB" },
            { tag: "one megabyte", bytes: 1048576, text: "1.0 MB" },
            { tag: "a megabyte tie", bytes: 1048576 + 52429, text: "1.1 MB" },
            { tag: "a hundred megabytes", bytes: 104857600, text: "100.0 MB" },
            { tag: "beyond 32 bits", bytes: 5 * 1073741824, text: "5120.0 MB" }
        ]
    }

    function test_fileSize(data) {
        compare(Strings.fileSize(data.bytes), data.text)
    }

    function test_groupedNumber_data() {
        return [
            { tag: "empty", digits: "", text: "" },
            { tag: "three", digits: "123", text: "123" },
            { tag: "four", digits: "1234", text: "123 4" },
            { tag: "five", digits: "48291", text: "482 91" },
            { tag: "nine", digits: "123456789", text: "123 456 789" }
        ]
    }

    function test_groupedNumber(data) {
        compare(Strings.groupedNumber(data.digits), data.text)
    }

    function test_codeTables() {
        compare(Strings.message(AppModel.Message.RestoreFailed), "Couldn't restore sign-in")
        compare(Strings.message(AppModel.Message.AccountDeleted), "Your account was deleted.")
        compare(Strings.message(AppModel.Message.None), "")
        compare(Strings.message(25), "")
        compare(Strings.message("1"), "", "a text never matches a number")

        compare(Strings.connection(AppModel.Connection.Offline), Strings.connectionOffline)
        compare(Strings.connection(AppModel.Connection.UpdateRequired), Strings.connectionUpdateRequired)
        for (const quiet of [AppModel.Connection.Connected, AppModel.Connection.Connecting,
                             AppModel.Connection.Syncing, AppModel.Connection.Bound,
                             AppModel.Connection.Enrolling])
            compare(Strings.connection(quiet), "", "connection " + quiet)

        const waiting = "Waiting for permission to send."
        compare(Strings.conversationDecision(1), "")
        compare(Strings.conversationDecision(2), "The contact request is pending.")
        compare(Strings.conversationDecision(5), "This account was deleted.")
        compare(Strings.conversationDecision("2"), waiting)
        compare(Strings.conversationDecision(0), waiting)
        compare(Strings.conversationDecision(6), waiting)

        compare(Strings.conversationNotice("sendFailed"), "Couldn't save the message. Your draft was kept.")
        compare(Strings.conversationNotice(""), "Couldn't save the action. Try again.")
        compare(Strings.conversationNotice("toString"), "Couldn't save the action. Try again.")

        compare(Strings.passwordError("invalidNew", 73), Strings.passwordNewTooLong)
        compare(Strings.passwordError("invalidNew", 72), Strings.passwordNewTooShort)
        compare(Strings.passwordError("invalidNew", 3), Strings.passwordNewTooShort)
        compare(Strings.passwordError("wrongCode", 10), "Wrong code.")

        for (const quiet of ["", "unknown"]) {
            compare(Strings.profileError(quiet), "")
            compare(Strings.reportError(quiet), "")
            compare(Strings.passwordError(quiet, 10), "")
            compare(Strings.avatarError(quiet), "")
        }
        compare(Strings.reportReasons.length, 6)
        compare(Strings.reportReasons[5], "Something else")
        compare(Strings.accountDeleteMeans.length, 4)
    }

    function test_messageTime_data() {
        return [
            { tag: "edited, failed and retrying", edited: true, state: 3, outgoing: true, retry: true,
              text: "07:04 · edited · Not sent" },
            { tag: "failed wins over retrying", edited: false, state: 3, outgoing: true, retry: true,
              text: "07:04 · Not sent" },
            { tag: "retrying", edited: false, state: 1, outgoing: true, retry: true,
              text: "07:04 · Waiting to retry" },
            { tag: "incoming shows no mark", edited: false, state: 3, outgoing: false, retry: true,
              text: "07:04" },
            { tag: "incoming edited", edited: true, state: 2, outgoing: false, retry: false,
              text: "07:04 · edited" }
        ]
    }

    function test_messageTime(data) {
        // A date-time without an offset reads as local time, so the clock time is the same anywhere.
        compare(Strings.messageTime("2026-03-05T07:04:00", data.edited, data.state, data.outgoing,
                                    data.retry), data.text)
    }

    function test_unreadableDates() {
        compare(Strings.messageTime("soon-ish", false, 1, true, false), "soon-ish")
        compare(Strings.messageTime("soon-ish", true, 3, true, false), "soon-ish · edited · Not sent")
        compare(Strings.messageDay("soon-ish"), "")
        compare(Strings.messageDay(""), "")
        compare(Strings.chatTime(0), "")
        compare(Strings.chatTime(undefined), "")
    }

    function test_everyTextHasItsRussianEntry() {
        verify(translations.loaded(), "the embedded translation loads")
        const names = textProperties()
        verify(names.indexOf("tagline") >= 0 && names.indexOf("passwordResend") >= 0, "the texts were found")
        const missing = []
        for (const name of names) {
            const russian = translations.russian(Strings[name], name === "modeSignIn" ? "tab" : "")
            if (untranslated.indexOf(name) >= 0) {
                compare(russian, "", name + " is shown alike in every language")
            } else if (russian.length === 0) {
                missing.push(name)
            }
        }
        for (const text of Strings.reportReasons.concat(Strings.accountDeleteMeans, functionTexts(),
                                                        ["Today", "edited", "Not sent", "Waiting to retry",
                                                         "B", "KB", "MB"])) {
            if (translations.russian(text).length === 0)
                missing.push(text)
        }
        compare(missing, [], "texts without a Russian entry")
    }

    function test_theRussianTranslationReplacesTheTexts() {
        translations.useRussian(true)
        compare(Strings.tabChats, "Чаты")
        compare(Strings.yesterday, "Вчера")
        // The tab and the button are both "Sign in" in English and are translated apart.
        compare(Strings.modeSignIn, "Вход")
        compare(Strings.signIn, "Войти")
        compare(Strings.entryKeyHint, "XXXX-XXXX-XXXX-XXXX")
        compare(Strings.reportReasons[0], "Спам")
        compare(Strings.message(AppModel.Message.WrongKey), "Ключ не подходит к этому аккаунту.")
        compare(Strings.fileSize(2048), "2.0 КБ", "the decimal mark stays a full stop")
        compare(Strings.messageTime("2026-03-05T07:04:00", true, 3, true, false),
                "07:04 · изменено · Не отправлено")
        translations.useRussian(false)
        compare(Strings.tabChats, "Chats")
    }

    function test_textsThatNameNoPlatform() {
        compare(Strings.desktopStart, "Start Halvo when I sign in to the computer")
        compare(Strings.conversationNotice("fileOpenFailed"),
                "The file was saved, but the system couldn't open it.")
        translations.useRussian(true)
        compare(Strings.desktopStart, "Запускать Halvo при входе в систему")
        compare(Strings.conversationNotice("fileOpenFailed"), "Файл сохранён, но системе не удалось его открыть.")
    }
}
