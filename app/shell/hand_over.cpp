/*
 * Lets a second start of the program reach the first over a local socket. The second start calls
 * handOverToRunningInstance, which connects, checks the peer's user and may send one line. On the
 * other side HandOverServer accepts connections, applies the same check and gives each accepted
 * one its own HandOverReader, whose requests come out as signals. Both sides must use the same
 * path from handOverSocketPath.
 */
#include "app/shell/hand_over.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <memory>

#include <sys/socket.h>
#include <unistd.h>

namespace vesk::app {
namespace {

// The words sent on the socket, without the newline. This one is the longest at 8 bytes, its size
// of 9 less the closing zero, and sets the limit below; a longer word added here needs that limit
// raised too.
constexpr char kActivateLine[] = "activate";
constexpr char kQuitLine[] = "quit";
// The longest request; a longer line without its end is refused without buffering more.
constexpr qsizetype kLongestLine = sizeof(kActivateLine) - 1;

// The match is exact, including letter case: "quit" followed by a carriage return is not a
// request.
std::optional<HandOverRequest> requestOf(QByteArrayView line) {
    if (line == QByteArrayView(kActivateLine)) return HandOverRequest::Activate;
    if (line == QByteArrayView(kQuitLine)) return HandOverRequest::Quit;
    return std::nullopt;
}

}  // namespace

// An unfinished line is kept between calls: "acti" yields nothing, and a following "vate\nquit\n"
// yields Activate and Quit.
QList<HandOverRequest> HandOverReader::feed(QByteArrayView bytes) {
    QList<HandOverRequest> requests;
    for (const char byte : bytes) {
        if (refused_) break;
        if (byte != '\n') {
            // Tested before appending, so the buffer never holds more than 8 bytes; a ninth byte
            // that is not a newline refuses the connection.
            if (pending_.size() >= kLongestLine) {
                refused_ = true;
                break;
            }
            pending_.append(byte);
            continue;
        }
        const std::optional<HandOverRequest> request = requestOf(pending_);
        pending_.clear();
        if (!request) {
            refused_ = true;
            break;
        }
        requests.append(*request);
    }
    // A refusal also drops requests completed earlier in the same call: "quit\nfoo\n" in one piece
    // yields nothing. Requests returned by earlier calls have already been handed out.
    if (refused_) {
        pending_.clear();
        return {};
    }
    return requests;
}

QString handOverSocketPath(const QString& instanceKey) {
    // An empty path follows from an empty key; listen answers Failed to it and
    // handOverToRunningInstance answers false.
    if (instanceKey.isEmpty()) return {};
    const QString name = QStringLiteral("halvo-%1.socket").arg(instanceKey);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return QDir(runtime).filePath(name);
    // No per-user runtime folder: the user id keeps two users' sockets apart in the shared folder.
    return QDir(QDir::tempPath()).filePath(QStringLiteral("halvo-%1-%2.socket").arg(::geteuid()).arg(instanceKey));
}

std::optional<uid_t> peerUserOf(qintptr socketDescriptor) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    // The kernel supplies these credentials, not the peer's own data. An answer of another length
    // counts as unknown, so the zeros set above are never taken for a user id.
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials)) {
        return std::nullopt;
    }
    return credentials.uid;
}

bool handOverPeerAllowed(qintptr socketDescriptor, uid_t ownUser) {
    const std::optional<uid_t> peer = peerUserOf(socketDescriptor);
    return peer && *peer == ownUser;
}

HandOverServer::HandOverServer(int probeTimeoutMs, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)), probeTimeoutMs_(probeTimeoutMs) {
    // Has to be set before listen, which creates the socket file with these permissions.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &HandOverServer::acceptPending);
}

HandOverServer::~HandOverServer() { server_->close(); }

HandOverListen HandOverServer::listen(const QString& path) {
    if (server_->isListening()) return HandOverListen::Listening;
    if (path.isEmpty()) return HandOverListen::Failed;
    if (QFileInfo::exists(path)) {
        QLocalSocket probe;
        probe.connectToServer(path);
        // A program that answers keeps its socket, so this probe must come before the removal. A
        // file left by a program that ended abruptly would otherwise make listen fail.
        if (probe.waitForConnected(probeTimeoutMs_)) return HandOverListen::Answered;
        QLocalServer::removeServer(path);
    }
    return server_->listen(path) ? HandOverListen::Listening : HandOverListen::Failed;
}

void HandOverServer::close() { server_->close(); }

bool HandOverServer::isListening() const { return server_->isListening(); }

QString HandOverServer::path() const { return server_->fullServerName(); }

void HandOverServer::acceptPending() {
    // One signal can stand for several waiting connections, so the queue is emptied here.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!handOverPeerAllowed(socket->socketDescriptor(), ::geteuid())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // One reader per connection, owned by the connection's only handler.
        auto reader = std::make_shared<HandOverReader>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader] { readFrom(socket, *reader); });
        // Bytes may have arrived before readyRead was connected; without this call they could lie
        // unread.
        if (socket->bytesAvailable() > 0) readFrom(socket, *reader);
    }
}

void HandOverServer::readFrom(QLocalSocket* socket, HandOverReader& reader) {
    if (reader.refused()) return;
    const QList<HandOverRequest> requests = reader.feed(socket->readAll());
    if (reader.refused()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Signals go out after the whole piece has been parsed and accepted.
    for (const HandOverRequest request : requests) {
        if (request == HandOverRequest::Activate) emit activateRequested();
        if (request == HandOverRequest::Quit) emit quitRequested();
    }
}

bool handOverToRunningInstance(const QString& socketPath, bool activate, int timeoutMs) {
    if (socketPath.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs)) return false;
    // Without a per-user runtime folder the socket lies in the shared temporary folder, where
    // another user could answer in our instance's place; only our own user's program is trusted.
    if (!handOverPeerAllowed(socket.socketDescriptor(), ::geteuid())) {
        socket.abort();
        return false;
    }
    bool handedOver = true;
    // Without activate, the connection to a peer of our own user is answer enough and nothing is
    // sent.
    if (activate) {
        socket.write(QByteArray(kActivateLine) + '\n');
        // The wait also returns false when there was nothing left to write, so an empty write
        // buffer counts as sent.
        handedOver = socket.waitForBytesWritten(timeoutMs) || socket.bytesToWrite() == 0;
    }
    socket.disconnectFromServer();
    // Waiting is valid just while the socket is still connected or closing, hence the test. It
    // gives the closing its time before the socket object is destroyed.
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return handedOver;
}

}  // namespace vesk::app
