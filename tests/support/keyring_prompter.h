// The person at the keyring's prompts, for the tests on the private desktop session
// (private_desktop_session.h): gcr's own mock prompter (libgcr-base-3, the library the keyring
// daemon's prompts go through), run by gcr in a thread of this process on the session bus of
// DBUS_SESSION_BUS_ADDRESS. A keyring daemon restarted with its bus name shows its prompts there,
// with gcr's secret exchange, instead of on a screen; each prompt takes the next expected answer.
// gcr keeps one such prompter per process: one object at a time.
//
// A held answer: gcr's mock answers a prompt as soon as it is asked (or after a fixed delay), so
// a prompt a person leaves open is made here by holding the prompter's thread after the answer
// was taken and before it is given: a gate of higher priority than the answer, put on that
// thread's main context when the daemon sets the prompt's texts. The daemon's call that asked has
// returned by then, so nothing on the bus times out while the answer is held.
#pragma once

#include "support/private_desktop_session.h"

#include <chrono>
#include <string>

namespace vesk::testing {

class KeyringPrompter {
public:
    // Starts the prompter; the session's bus must be set first (privateDesktopSession).
    KeyringPrompter();
    // Releases a held answer, then stops the prompter.
    ~KeyringPrompter();
    KeyringPrompter(const KeyringPrompter&) = delete;
    KeyringPrompter& operator=(const KeyringPrompter&) = delete;

    // The prompter's bus name, for restartPrivateKeyring.
    const std::string& busName() const { return busName_; }

    // The next password prompt is dismissed, as a person presses Cancel.
    void expectDismissal();
    // The next password prompt is answered with `password`, as a person types it and continues.
    void expectPassword(const std::string& password);
    // As expectPassword, but the answer is held until release(): until then the prompt stays open
    // and whoever asked waits inside its keyring call.
    void expectHeldPassword(const std::string& password);
    // True once the held answer waits for release(), within `guard`.
    bool waitUntilHeld(std::chrono::milliseconds guard) const;
    // Gives the held answer (nothing when none is held or expected).
    void release();

    // True while an expected answer waits for its prompt.
    bool expecting() const;
    // True while the prompter shows a prompt (gcr_mock_prompter_is_prompting).
    bool prompting() const;

private:
    std::string busName_;
};

// restartPrivateKeyring, then this process's cached libsecret connection to the old daemon is
// dropped: for a test whose program, in this process, talks to the keyring.
bool restartKeyringForThisProcess(KeyringStart start, const std::string& prompter = {});

}  // namespace vesk::testing
