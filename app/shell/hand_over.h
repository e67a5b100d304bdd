// Hand-over to the running instance: the first program of a data folder listens on a local socket
// named by its instance key; a second start with the same folder connects, asks the first to show
// its window (or, for a background start, only finds it) and exits.
//
// Contract:
// - The socket is "halvo-<key>.socket" in $XDG_RUNTIME_DIR (a folder only its user can enter);
//   without one it is made in the temporary folder, owner-only. A socket file that already exists
//   is removed only after a connection attempt to it failed: a live instance is never displaced.
//   Closing the server removes its own socket file (nobody else can have made one there while it
//   answered).
// - The server accepts only peers of its own user (the kernel's peer credentials); any other
//   connection is closed at once. A connection carries lines ending in "\n"; only "activate" and
//   "quit" are understood, and anything else (another word, a line longer than the longest
//   request, bytes after the refusal) closes the connection without acting.
// - The client hands over only to a server of its own user (the same peer check); a socket that
//   another user answers counts as no running instance.
// - The client never waits longer than its connect timeout for a step.
//
// GUI thread only (the server is a QObject of the thread that made it).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>

#include <sys/types.h>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace vesk::app {

// One request on the hand-over socket.
enum class HandOverRequest : int {
    Activate = 1,  // show, raise and activate the window
    Quit = 2,      // end the program
};

// What an attempt to listen on the hand-over socket came to.
enum class HandOverListen : int {
    Listening = 1,  // this program answers there now
    Answered = 2,   // another program answers there, and is left alone
    Failed = 3,     // the socket could not be made
};

// Splits the bytes of one connection into requests. Once a line is not a request, or a line grows
// past the longest request, the reader refuses: it yields nothing more and the connection is to be
// closed.
class HandOverReader {
public:
    // The requests completed by `bytes`, in order; none once refused.
    QList<HandOverRequest> feed(QByteArrayView bytes);
    bool refused() const { return refused_; }

private:
    QByteArray pending_;
    bool refused_ = false;
};

// The socket path for `instanceKey`: in $XDG_RUNTIME_DIR when that names a folder, else in the
// temporary folder. Empty for an empty key.
QString handOverSocketPath(const QString& instanceKey);

// The user at the other end of a connected local socket; none when the kernel does not say.
std::optional<uid_t> peerUserOf(qintptr socketDescriptor);
// Whether a connection may hand over: its peer is known and is `ownUser`.
bool handOverPeerAllowed(qintptr socketDescriptor, uid_t ownUser);

// The running instance's side.
class HandOverServer : public QObject {
    Q_OBJECT

public:
    // `probeTimeoutMs` bounds the connection attempt made to an existing socket file.
    explicit HandOverServer(int probeTimeoutMs, QObject* parent = nullptr);
    ~HandOverServer() override;

    // Listens on `path`, unless it already does.
    HandOverListen listen(const QString& path);
    // Stops listening (removing its socket file); connections already taken are still served.
    void close();
    bool isListening() const;
    QString path() const;

signals:
    void activateRequested();
    void quitRequested();

private:
    void acceptPending();
    void readFrom(QLocalSocket* socket, HandOverReader& reader);

    QLocalServer* server_;
    int probeTimeoutMs_;
};

// The second start's side: whether an instance runs at `socketPath`; with `activate`, also whether
// it was asked to show its window. False when nobody of this user answers or the request could not
// be sent.
bool handOverToRunningInstance(const QString& socketPath, bool activate, int timeoutMs);

}  // namespace vesk::app
