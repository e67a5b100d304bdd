// The date rules of the texts against a fixed "today": run by the ctest entry test_qml_dates under
// faketime at 2027-01-01 12:00 UTC, with TZ=UTC and LANG=en_US.UTF-8 (month names and the short
// time format of that locale). Kept out of the tst_*.qml scan, where the real clock would run.
import QtQuick
import QtTest
import Halvo

TestCase {
    name: "StringsDates"

    function initTestCase() {
        const now = new Date()
        verify(now.getFullYear() === 2027 && now.getMonth() === 0 && now.getDate() === 1,
               "runs with the clock at 1 January 2027, not " + now)
    }

    function test_messageDay_data() {
        return [
            { tag: "today", timestamp: "2027-01-01T00:01:00Z", text: "Today" },
            { tag: "the last day of last year", timestamp: "2026-12-31T10:00:00Z", text: "Yesterday" },
            { tag: "a minute before midnight", timestamp: "2026-12-31T23:59:00Z", text: "Yesterday" },
            // The runtime stores times with six fractional digits.
            { tag: "as the runtime stores it", timestamp: "2026-12-31T23:59:59.999000Z", text: "Yesterday" },
            { tag: "two days ago", timestamp: "2026-12-30T10:00:00Z", text: "30 December 2026" },
            { tag: "an older date of last year", timestamp: "2026-06-15T10:00:00Z", text: "15 June 2026" },
            { tag: "later this year", timestamp: "2027-03-05T10:00:00Z", text: "5 March" }
        ]
    }

    function test_messageDay(data) {
        compare(Strings.messageDay(data.timestamp), data.text)
    }

    function test_chatTime_data() {
        return [
            { tag: "a minute before midnight", at: "2026-12-31T23:59:00Z", text: "Yesterday" },
            { tag: "two days ago shows no year", at: "2026-12-30T10:00:00Z", text: "30 Dec" },
            { tag: "an older date of last year", at: "2026-06-15T10:00:00Z", text: "15 Jun" }
        ]
    }

    function test_chatTime(data) {
        compare(Strings.chatTime(Date.parse(data.at)), data.text)
    }

    function test_chatTimeOfToday() {
        const text = Strings.chatTime(Date.parse("2027-01-01T09:05:00Z"))
        verify(text.indexOf("9:05") >= 0 && text.indexOf("AM") > 0, text)
    }

    function test_messageTimeReadsLocalTime() {
        compare(Strings.messageTime("2026-12-31T23:59:00Z", false, 2, true, false), "23:59")
        compare(Strings.messageTime("2027-01-01T08:07:06.543000Z", false, 2, true, false), "08:07")
        compare(Strings.messageTime("2027-01-01T01:30:00+03:00", true, 2, false, false), "22:30 · edited")
    }
}
