// Strings: every text the window shows, in English, marked for translation in the context
// "Strings", and the functions that turn the model's codes and values into texts.
// Contracts:
// - Text properties take their translated value when the object is made (and again when the
//   engine retranslates); the functions translate at each call.
// - The code-to-text functions compare with strict equality, so the text "2" never matches the
//   number 2; an argument no row names gives the function's last row.
// - No state of its own: results depend only on the arguments, the clock and the default locale.
// - `entryKeyHint` and `addContactHint` are placeholders shown alike in every language.
pragma Singleton
import QtQuick
import Halvo

QtObject {
    // Window, start-up and reset
    readonly property string tagline: qsTr("Private messages")
    readonly property string tabChats: qsTr("Chats")
    readonly property string tabContacts: qsTr("Contacts")
    readonly property string tabSettings: qsTr("Settings")
    readonly property string search: qsTr("Search")
    readonly property string noticeTitle: qsTr("Couldn't complete the action")
    readonly property string updateAction: qsTr("Update")
    readonly property string resetAction: qsTr("Reset Halvo on this computer")
    readonly property string resetWarning: qsTr("Everything Halvo keeps on this computer will be erased: the messages stored here and the sign-in. The account itself stays. The server may not be told and may keep treating this computer as signed in until you sign in again. Signing in takes your password and, if the account has a recovery key, that key.")
    readonly property string resetConfirm: qsTr("Erase and start over")

    // Common actions and words
    readonly property string retry: qsTr("Retry")
    readonly property string tryAgain: qsTr("Try again")
    readonly property string cancel: qsTr("Cancel")
    readonly property string close: qsTr("Close")
    readonly property string ok: qsTr("OK")
    readonly property string yes: qsTr("Yes")
    readonly property string no: qsTr("No")
    readonly property string nothingFound: qsTr("Nothing found")

    // Sign-in page
    readonly property string modeSignIn: qsTr("Sign in", "tab")
    readonly property string modeRegister: qsTr("Sign up")
    readonly property string login: qsTr("Number or email")
    readonly property string password: qsTr("Password")
    readonly property string repeatPassword: qsTr("Repeat password")
    readonly property string name: qsTr("Name")
    readonly property string email: qsTr("Email")
    readonly property string signIn: qsTr("Sign in")
    readonly property string createAccount: qsTr("Create account")
    readonly property string passwordsDiffer: qsTr("The passwords don't match.")
    readonly property string passwordLength: qsTr("The password must be 8 to 72 bytes long.")

    // Recovery-key page
    readonly property string entryTitle: qsTr("Recovery key")
    readonly property string entryMessage: qsTr("Enter the recovery key you saved when signing up.")
    readonly property string entryKeyHint: "XXXX-XXXX-XXXX-XXXX"
    readonly property string entryContinue: qsTr("Continue")
    readonly property string entryOtherAccount: qsTr("Another account")

    // Registration-key page
    readonly property string registrationKeyTitle: qsTr("Recovery key")
    readonly property string registrationKeyMessage: qsTr("Without the key you won't be able to recover the account")
    readonly property string registrationKeyCopy: qsTr("Copy key")
    readonly property string registrationKeyCopied: qsTr("Copied")
    readonly property string registrationKeySaved: qsTr("Continue")

    // Connection states
    readonly property string connectionOffline: qsTr("Not connected")
    readonly property string connectionWaiting: qsTr("Waiting for network…")
    readonly property string connectionSignInAgain: qsTr("Sign-in is required again")
    readonly property string connectionFailed: qsTr("Couldn't link this computer")
    readonly property string connectionUpdateRequired: qsTr("This version of Halvo is too old to connect. Update it.")

    // Chat list
    readonly property string chatsSearch: qsTr("Search chats")
    readonly property string chatsLoading: qsTr("Loading chats")
    readonly property string chatsNotCachedTitle: qsTr("No chats saved yet")
    readonly property string chatsNotCachedBody: qsTr("There's no saved chat list on this computer yet.")
    readonly property string chatsFailedTitle: qsTr("Couldn't load chats")
    readonly property string chatsEmptyTitle: qsTr("No chats yet")
    readonly property string chatsEmptyBody: qsTr("Your conversations will appear here.")
    readonly property string chatDelete: qsTr("Delete chat")
    readonly property string deletedAccount: qsTr("Deleted account")
    readonly property string previewPhoto: qsTr("Photo")
    readonly property string previewFile: qsTr("File")
    readonly property string yesterday: qsTr("Yesterday")

    // Conversation
    readonly property string chooseChat: qsTr("Choose a chat to open it here.")
    readonly property string peerOnline: qsTr("online")
    readonly property string peerOffline: qsTr("offline")
    readonly property string keyChanged: qsTr("This contact's security key changed.")
    readonly property string conversationLoadFailed: qsTr("Couldn't load messages.")
    readonly property string loadEarlier: qsTr("Earlier messages")
    readonly property string newMessages: qsTr("New messages")
    readonly property string messageDeleted: qsTr("Message deleted")
    readonly property string replyUnavailable: qsTr("Reply to a message outside this view")
    readonly property string attachmentLater: qsTr("Attachment")
    readonly property string fileProblem: qsTr("File unavailable")
    readonly property string writeMessage: qsTr("Write a message…")
    readonly property string sendMessage: qsTr("Send")
    readonly property string saveMessage: qsTr("Save")
    readonly property string attachFile: qsTr("Attach a file")
    readonly property string attachPhoto: qsTr("Send a photo")
    readonly property string photoFilter: qsTr("Photos (*.jpg *.jpeg *.png *.bmp *.tif *.tiff)")
    readonly property string dropFiles: qsTr("Drop files to send")
    readonly property string replyMessage: qsTr("Reply")
    readonly property string editMessage: qsTr("Edit")
    readonly property string copyMessage: qsTr("Copy text")
    readonly property string saveAndOpenFile: qsTr("Save and open…")
    readonly property string saveFile: qsTr("Save file as…")
    readonly property string downloadFile: qsTr("Download file")
    readonly property string cancelTransfer: qsTr("Cancel sending")
    readonly property string hideMessage: qsTr("Delete for me")
    readonly property string revokeMessage: qsTr("Delete for everyone")
    readonly property string hideConfirm: qsTr("Delete this message for your account?")
    readonly property string revokeConfirm: qsTr("Delete this message for both participants?")
    readonly property string confirmDeleteMessage: qsTr("Delete message")

    // Contacts
    readonly property string contactsSearch: qsTr("Search contacts")
    readonly property string contactsLoading: qsTr("Loading contacts")
    readonly property string contactsNotCachedTitle: qsTr("No contacts saved yet")
    readonly property string contactsNotCachedBody: qsTr("There's no saved contact list on this computer yet.")
    readonly property string contactsFailedTitle: qsTr("Couldn't load contacts")
    readonly property string contactsEmptyTitle: qsTr("No contacts yet")
    readonly property string contactsEmptyBody: qsTr("Add a person by number to start talking.")
    readonly property string addContact: qsTr("Add contact")
    readonly property string requestsTitle: qsTr("Contact requests")
    readonly property string blockedSection: qsTr("Blocked")
    readonly property string accept: qsTr("Accept")
    readonly property string decline: qsTr("Decline")
    readonly property string block: qsTr("Block")
    readonly property string unblock: qsTr("Unblock")
    readonly property string requestAuthorization: qsTr("Send contact request")
    readonly property string deleteContact: qsTr("Delete contact")
    readonly property string deleteContactTitle: qsTr("Delete contact?")
    // %1: the contact's name
    readonly property string deleteContactBody: qsTr("Are you sure you want to delete the contact “%1”?")
    readonly property string blockTitle: qsTr("Block this person?")
    // %1: the person's name
    readonly property string blockBody: qsTr("“%1” won't be able to message you, send you requests or see your online status and photo.")
    readonly property string statusNeedsAccess: qsTr("Needs access")
    readonly property string statusRequestSent: qsTr("Request sent")
    readonly property string statusUnavailable: qsTr("Unavailable")

    // New contact dialog
    readonly property string addContactTitle: qsTr("New contact")
    readonly property string addContactHint: "123 45"
    readonly property string addContactHero: qsTr("Find a person by their Halvo number")
    readonly property string addContactOwnNumber: qsTr("Your number — give it to people so they can find you")
    readonly property string addContactMinDigits: qsTr("A number has at least 5 digits.")
    readonly property string addContactNotFoundTitle: qsTr("No one has this number")
    readonly property string addContactNotFoundBody: qsTr("Check the number with the person and try again.")
    readonly property string addContactOnline: qsTr("online")
    readonly property string addContactOwn: qsTr("This is your number.")
    readonly property string addContactYouBlocked: qsTr("You blocked this person.")
    readonly property string addContactIncoming: qsTr("Sent you a contact request.")
    readonly property string addContactAlready: qsTr("Already in your contacts.")
    readonly property string addContactPending: qsTr("Request sent. Waiting for an answer.")
    readonly property string addContactNoAccess: qsTr("In your contacts without access to messages.")
    readonly property string addContactUnavailable: qsTr("This person is unavailable.")
    readonly property string addContactStranger: qsTr("They will see your request and can accept it.")
    readonly property string addContactSend: qsTr("Send a request")
    readonly property string addContactWrite: qsTr("Write")

    // Person dialog and chat notifications
    readonly property string peerNotifications: qsTr("Notifications")
    readonly property string muteTurnOff: qsTr("Turn off notifications")
    readonly property string muteTurnOn: qsTr("Turn on notifications")
    readonly property string muteLoadFailed: qsTr("Couldn't load notification settings")
    readonly property string muteChangeFailed: qsTr("Couldn't change notification settings")
    readonly property string muteChangedElsewhere: qsTr("The settings changed. Refreshing…")
    readonly property string peerReport: qsTr("Report")

    // Report dialog
    // %1: the reported person's name
    readonly property string reportTitle: qsTr("Report %1")
    readonly property string reportReason: qsTr("Reason")
    readonly property string reportComment: qsTr("Comment")
    readonly property string reportCommentPlaceholder: qsTr("Tell us what happened (optional)")
    readonly property string reportDisclosesPerson: qsTr("Moderators will see who you reported, the reason and your comment.")
    readonly property string reportDisclosesMessage: qsTr("The selected message will be shown to moderators unencrypted, together with the reason and your comment.")
    readonly property string reportSend: qsTr("Send")
    readonly property string reportSent: qsTr("Report sent")

    // Settings: account, desktop, storage and about
    readonly property string settingsAccount: qsTr("Account")
    readonly property string numberLabel: qsTr("Number")
    readonly property string logOut: qsTr("Log out")
    readonly property string passwordChanged: qsTr("Password changed.")
    readonly property string desktopKeepRunning: qsTr("Keep running when the window is closed")
    readonly property string desktopMessageText: qsTr("Show message text in notifications")
    readonly property string desktopStart: qsTr("Start Halvo when I sign in to the computer")
    readonly property string storageTitle: qsTr("Data and storage")
    readonly property string storageUsed: qsTr("Used on this computer")
    readonly property string storageClear: qsTr("Clear cache")
    readonly property string storageClearConfirm: qsTr("Clear cache?")
    readonly property string storageClearMessage: qsTr("Photos and files will be removed from this computer and download again when needed. Photos still being sent aren't removed.")
    readonly property string storageClearing: qsTr("Clearing…")
    readonly property string storageCleared: qsTr("Cache cleared")
    readonly property string storageClearFailed: qsTr("Couldn't clear the cache. Try again.")
    readonly property string aboutTitle: qsTr("About")
    // %1: version text; %2: build number
    readonly property string aboutVersion: qsTr("Halvo %1 (build %2)")
    readonly property string aboutLicenses: qsTr("Licences of the libraries")
    readonly property string updateCheck: qsTr("Check for updates")
    readonly property string updateAsking: qsTr("Checking for updates…")
    readonly property string updateNone: qsTr("This is the latest version.")
    readonly property string updateAskFailed: qsTr("Couldn't check for updates.")
    // %1: version; %2: bytes received, %3: total size, both as fileSize texts
    readonly property string updateFetching: qsTr("Downloading version %1: %2 of %3")
    readonly property string updateFetchFailed: qsTr("The download was interrupted. It will continue by itself.")
    // %1: version
    readonly property string updateReady: qsTr("Version %1 is ready to install.")
    readonly property string updateInstall: qsTr("Update and restart")
    readonly property string updateInstalling: qsTr("Starting the update…")
    readonly property string updateInstallFailed: qsTr("Couldn't start the installer. Try again.")

    // Profile
    readonly property string profileTitle: qsTr("Profile")
    readonly property string reloadProfile: qsTr("Reload")
    readonly property string profileName: qsTr("Name")
    readonly property string profileBio: qsTr("About me")
    readonly property string profileWebsite: qsTr("Website")
    readonly property string profileBirth: qsTr("Date of birth")
    readonly property string profileSaved: qsTr("Profile saved")
    readonly property string avatarChoose: qsTr("Change photo")
    readonly property string avatarRemove: qsTr("Remove photo")

    // Password change dialog
    readonly property string passwordTitle: qsTr("Change password")
    readonly property string passwordCurrent: qsTr("Current password")
    readonly property string passwordNew: qsTr("New password")
    readonly property string passwordRepeat: qsTr("Repeat new password")
    readonly property string passwordHint: qsTr("At least 8 characters.")
    readonly property string passwordChange: qsTr("Change")
    readonly property string passwordNewTooShort: qsTr("The new password must be at least 8 characters.")
    readonly property string passwordNewTooLong: qsTr("The new password is too long.")
    readonly property string passwordMismatch: qsTr("The new passwords don't match.")
    // %1: the account's e-mail address
    readonly property string passwordCodeSent: qsTr("We sent a code to %1. Enter it to change the password.")
    readonly property string passwordCode: qsTr("Code")
    readonly property string passwordConfirm: qsTr("Confirm")
    // %1: whole seconds left
    readonly property string passwordResendIn: qsTr("Send the code again in %1 s")
    readonly property string passwordResend: qsTr("Send the code again")

    // Account deletion dialog
    readonly property string accountDeleteTitle: qsTr("Delete account")
    readonly property string accountDeletePermanent: qsTr("Deleting your account is permanent and can't be undone.")
    readonly property string accountDeletePassword: qsTr("Password")
    readonly property string accountDeleteConfirm: qsTr("Delete permanently")

    // The report dialog's reasons; the index is the reason number sent with the report.
    readonly property var reportReasons: [
        qsTr("Spam"),
        qsTr("Insults or harassment"),
        qsTr("Sexual content"),
        qsTr("Violence or threats"),
        qsTr("Scam or fraud"),
        qsTr("Something else")
    ]

    // What deleting the account means, in the order the deletion dialog lists it.
    readonly property var accountDeleteMeans: [
        qsTr("Your profile, contacts and chats are deleted from the server."),
        qsTr("The people you wrote to keep the messages already on their devices and see “Deleted account” instead of your name."),
        qsTr("Your number is never given to anyone again. Your email can be used for a new account."),
        qsTr("Everything Halvo keeps on this computer is deleted as you are signed out.")
    ]

    // The conversation header's send decision numbers (ConversationDecision of the model).
    readonly property var sendDecision: ({
        unknown: 0, allowed: 1, requestPending: 2, notAuthorized: 3, blocked: 4, accountDeleted: 5
    })

    // The message row's "messageState" of a message sent or received (an incoming one that the
    // person may not have read yet: the row carries no read state of its own).
    readonly property int messageStateSettled: 2
    // The message row's "messageState" of an outgoing message whose sending failed.
    readonly property int messageStateFailed: 3
    // The message row's "messageState" of an outgoing message not yet accepted by the service.
    readonly property int messageStatePending: 1
    // The message row's "messageState" of a message deleted for this account or for both.
    readonly property int messageStateRemoved: 4

    // The text of an application message (AppModel.message); "" for None and unknown values.
    function message(code) {
        switch (code) {
        case AppModel.Message.RestoreFailed: return qsTr("Couldn't restore sign-in")
        case AppModel.Message.LocalDataFailed: return qsTr("Couldn't open local data")
        case AppModel.Message.NetworkNeeded: return qsTr("A sign-out is waiting for the server. Check your connection and retry.")
        case AppModel.Message.InvalidInput: return qsTr("Check the details you entered.")
        case AppModel.Message.InvalidCredentials: return qsTr("Wrong number, email or password.")
        case AppModel.Message.Suspended: return qsTr("This account is suspended.")
        case AppModel.Message.EmailExists: return qsTr("An account with this email already exists.")
        case AppModel.Message.RateLimited: return qsTr("Too many attempts. Try again later.")
        case AppModel.Message.ServerUnavailable: return qsTr("The server is unavailable. Check your connection and retry.")
        case AppModel.Message.SecureStorage: return qsTr("The device's secure storage is unavailable.")
        case AppModel.Message.Generic: return qsTr("Couldn't complete the operation. Try again.")
        case AppModel.Message.KeyMalformed: return qsTr("The key is 16 characters: letters A–Z and digits 2–7.")
        case AppModel.Message.WrongKey: return qsTr("The key doesn't match this account.")
        case AppModel.Message.EntryUnavailable: return qsTr("This account can't be signed in to with a key.")
        case AppModel.Message.RestartRequired: return qsTr("Sign-in has to be started again: choose “Another account”.")
        case AppModel.Message.RetryLater: return qsTr("The server is unavailable. Retry in a while.")
        case AppModel.Message.PasswordRequired: return qsTr("Sign-in timed out. Enter the password again.")
        case AppModel.Message.KeyNotEnrolled: return qsTr("The key isn't on the server yet. Wait for the connection and try again.")
        case AppModel.Message.AlreadyRunning: return qsTr("Halvo is already running.")
        case AppModel.Message.LogoutNeedsBinding: return qsTr("You can log out once this computer has connected to the server.")
        case AppModel.Message.ResetFailed: return qsTr("Couldn't erase Halvo's data. Close anything that may be using it and retry.")
        case AppModel.Message.AccountDeleteWrongPassword: return qsTr("Wrong password.")
        case AppModel.Message.AccountDeleteFailed: return qsTr("Couldn't delete the account. Try again later.")
        case AppModel.Message.AccountDeleted: return qsTr("Your account was deleted.")
        }
        return ""
    }

    // What the window says about the connection (AppModel.connection); "" where it says nothing.
    function connection(state) {
        switch (state) {
        case AppModel.Connection.Offline: return connectionOffline
        case AppModel.Connection.Waiting: return connectionWaiting
        case AppModel.Connection.SignInAgain: return connectionSignInAgain
        case AppModel.Connection.Failed: return connectionFailed
        case AppModel.Connection.UpdateRequired: return connectionUpdateRequired
        }
        return ""
    }

    // Why the open conversation cannot send; "" when it may. Callers pass 0 without a decision.
    function conversationDecision(decision) {
        switch (decision) {
        case sendDecision.allowed: return ""
        case sendDecision.requestPending: return qsTr("The contact request is pending.")
        case sendDecision.notAuthorized: return qsTr("Authorization is required to send messages.")
        case sendDecision.blocked: return qsTr("Sending is blocked.")
        case sendDecision.accountDeleted: return qsTr("This account was deleted.")
        }
        return qsTr("Waiting for permission to send.")
    }

    // The text of a conversation or attachment notice; never empty.
    function conversationNotice(code) {
        switch (code) {
        case "pending": return qsTr("Saved. The action will be retried automatically.")
        case "refused": return qsTr("The server refused this action.")
        case "invalidText": return qsTr("The text is too long or this conversation no longer allows sending.")
        case "sendFailed": return qsTr("Couldn't save the message. Your draft was kept.")
        case "keyFailed": return qsTr("Couldn't dismiss the key notice. Try again.")
        case "invalidFile": return qsTr("Choose a non-empty, readable file.")
        case "fileTooLarge": return qsTr("Files can be up to 100 MB.")
        case "fileFailed": return qsTr("Couldn't send the file. The original file was kept.")
        case "fileUnconfirmed": return qsTr("Couldn't confirm file submission. Check the conversation before sending it again.")
        case "fileSaveFailed": return qsTr("Couldn't save the file. Retry downloading it or choose another location.")
        case "fileOpenFailed": return qsTr("The file was saved, but the system couldn't open it.")
        case "photoFailed": return qsTr("Couldn't prepare this photo. Try sending it as a file.")
        }
        return qsTr("Couldn't save the action. Try again.")
    }

    // The profile editor's error text; "" for no error and unknown codes.
    function profileError(code) {
        switch (code) {
        case "invalid": return qsTr("Check the field lengths, HTTPS website and date of birth (YYYY-MM-DD). Line breaks and special control characters are not supported.")
        case "rateLimited": return qsTr("Too many requests. Try again later.")
        case "inProgress": return qsTr("A profile request is still finishing. Try again shortly.")
        case "stale": return qsTr("The profile changed while loading. Load it again.")
        case "local": return qsTr("Profile received, but the local name could not be saved. Reopen the profile to retry.")
        case "network": return qsTr("Could not confirm the result. Your changes may have been saved; reopen the profile to check.")
        case "unavailable": return qsTr("Profile is unavailable. Check your connection and sign-in.")
        case "protocol": return qsTr("The server returned an invalid profile.")
        }
        return ""
    }

    // The report dialog's error text; "" for no error and unknown codes.
    function reportError(code) {
        switch (code) {
        case "authorization": return qsTr("Authorization is temporarily unavailable.")
        case "notAllowed": return qsTr("This person can't be reported.")
        case "evidence": return qsTr("This message can no longer be reported.")
        case "rateLimited": return qsTr("Too many reports. Try again later.")
        case "transport": return qsTr("No connection. Try again.")
        case "generic": return qsTr("Couldn't send the report. Try again.")
        }
        return ""
    }

    // The password dialog's error text; `newBytes` (the new password's UTF-8 length) tells which
    // bound an "invalidNew" refusal broke.
    function passwordError(code, newBytes) {
        switch (code) {
        case "wrongCurrent": return qsTr("Wrong current password.")
        case "invalidNew": return newBytes > 72 ? passwordNewTooLong : passwordNewTooShort
        case "rateLimited": return qsTr("Too many attempts. Try again later.")
        case "mail": return qsTr("Couldn't send the code. Try again later.")
        case "unreachable": return qsTr("Couldn't reach the server. Try again.")
        case "wrongCode": return qsTr("Wrong code.")
        case "expired": return qsTr("The code has expired. Ask for a new one.")
        case "failed": return qsTr("Couldn't change the password. Try again.")
        }
        return ""
    }

    // The own avatar's error text; "" for no error and unknown codes.
    function avatarError(code) {
        switch (code) {
        case "image": return qsTr("This picture can't be used. Choose a JPEG or PNG of up to 5 MB.")
        case "unanswered": return qsTr("Couldn't confirm the result. The photo may have changed; it will show as the server has it.")
        case "local": return qsTr("The photo changed on the server, but couldn't be recorded on this computer yet.")
        case "rateLimited": return qsTr("Too many requests. Try again later.")
        case "unavailable": return qsTr("The photo can't be changed right now. Check your connection and sign-in.")
        case "invalid": return qsTr("The server returned an unexpected answer.")
        }
        return ""
    }

    // A size in bytes with one decimal in KB or MB. Whole-number arithmetic throughout: the tenths
    // are rounded half up exactly (1280 B is 1.3 KB), which floating point division cannot promise.
    function fileSize(bytes) {
        const whole = Math.max(0, Math.floor(Number(bytes) || 0))
        let unit = 1
        let word = qsTr("B")
        if (whole >= 1048576) {
            unit = 1048576
            word = qsTr("MB")
        } else if (whole >= 1024) {
            unit = 1024
            word = qsTr("KB")
        } else {
            return whole + " " + word
        }
        // tenths = round(whole * 10 / unit), ties up, as exact integer division of
        // (whole * 20 + unit) by (2 * unit).
        const dividend = whole * 20 + unit
        const divisor = 2 * unit
        const tenths = (dividend - dividend % divisor) / divisor
        const fraction = tenths % 10
        return (tenths - fraction) / 10 + "." + fraction + " " + word
    }

    // A person's number with a blank after every run of three characters that is followed by more.
    function groupedNumber(digits) {
        const text = digits === undefined || digits === null ? "" : String(digits)
        let grouped = ""
        for (let i = 0; i < text.length; i += 3) {
            if (i > 0)
                grouped += " "
            grouped += text.substring(i, i + 3)
        }
        return grouped
    }

    // A date-time text read as a date, or null when it does not read as one.
    function _dateOf(timestamp) {
        if (typeof timestamp !== "string" || timestamp.length === 0)
            return null
        const date = new Date(timestamp)
        return isNaN(date.getTime()) ? null : date
    }

    function _sameDay(a, b) {
        return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth()
            && a.getDate() === b.getDate()
    }

    // The local calendar day before `now` (the Date constructor carries month and year over).
    function _dayBefore(now) {
        return new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1)
    }

    // The label of the day a message belongs to; "" when the timestamp does not read as a date.
    function messageDay(timestamp) {
        const date = _dateOf(timestamp)
        if (date === null)
            return ""
        const now = new Date()
        if (_sameDay(date, now))
            return qsTr("Today")
        if (_sameDay(date, _dayBefore(now)))
            return yesterday
        const pattern = date.getFullYear() === now.getFullYear() ? "d MMMM" : "d MMMM yyyy"
        return date.toLocaleDateString(Qt.locale(), pattern)
    }

    // The line under a message: its local time, then the edited mark, then for an outgoing message
    // "Not sent" (state 3) or else "Waiting to retry". An unreadable timestamp stands as it is.
    function messageTime(timestamp, edited, state, outgoing, retry) {
        const date = _dateOf(timestamp)
        let line = String(timestamp)
        if (date !== null) {
            const hours = date.getHours()
            const minutes = date.getMinutes()
            line = (hours < 10 ? "0" : "") + hours + ":" + (minutes < 10 ? "0" : "") + minutes
        }
        const separator = " \u00B7 "
        if (edited === true)
            line += separator + qsTr("edited")
        if (outgoing === true && state === messageStateFailed)
            line += separator + qsTr("Not sent")
        else if (outgoing === true && retry === true)
            line += separator + qsTr("Waiting to retry")
        return line
    }

    // The time on a chat-list row from milliseconds since 1970 (UTC); "" for 0 or none.
    function chatTime(milliseconds) {
        const value = Number(milliseconds)
        if (milliseconds === undefined || milliseconds === null || !isFinite(value) || value === 0)
            return ""
        const date = new Date(value)
        const now = new Date()
        if (_sameDay(date, now))
            return date.toLocaleTimeString(Qt.locale(), Locale.ShortFormat)
        if (_sameDay(date, _dayBefore(now)))
            return yesterday
        return date.toLocaleDateString(Qt.locale(), "d MMM")
    }
}
