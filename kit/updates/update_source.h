// UpdateSource: where updates come from (the download page, a folder URL) and the Ed25519 key
// that must have signed the feed.
//
// The built-in source is two constants of this folder: the Linux build's own download page (the
// build setting HALVO_BUILTIN_UPDATE_PAGE, "https://updates.halvo.app/linux/" unless configured
// otherwise; configuring refuses anything but an https folder URL ending in "/") and the key,
// whose private key lives outside the program and outside this repository. Test seams:
// HALVO_UPDATE_SOURCE (the download page: an absolute https URL ending in "/", plain http only
// for a loopback host) and HALVO_UPDATE_PUBLIC_KEY (strict padded Base64 of exactly 32 bytes),
// which decides what installer may start and so is accepted only together with an
// HALVO_UPDATE_SOURCE on a loopback host. Each variable, when set, replaces its half of the
// built-in source; they are read by updateSourceFromEnvironment only, which only the test seam
// reader calls (kit/test_seams.h). A malformed value is an error naming its variable, never a
// silent fall-back to the built-in half.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace vesk::kit {

struct UpdateSource {
    QUrl downloadPage;     // folder URL ending in "/": "latest.json" and installers resolve against it
    QByteArray publicKey;  // raw 32-byte Ed25519 public key
};

// The built-in source; nothing when its key text does not decode to 32 bytes.
std::optional<UpdateSource> builtInUpdateSource();

struct UpdateSourceParse {
    std::optional<UpdateSource> source;
    QString error;  // empty unless a set variable was malformed; names the variable
};

#if HALVO_TEST_SEAMS
// The built-in source with the halves named by the set variables replaced. Only in a build with
// the test seams.
UpdateSourceParse updateSourceFromEnvironment();
#endif

}  // namespace vesk::kit
