/*
 * Swaps Qt's message handler for one that stores messages while a DisplayConnectionGuard exists.
 * The constructor installs it, the destructor restores the earlier handler and then replays the
 * stored messages through it. The list and the earlier handler are globals, because a Qt handler
 * is a plain function without an object.
 */
#include "app/display_connection.h"

#include "app/program.h"

#include <QList>
#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace vesk::app {
namespace {

struct HeldMessage {
    QtMsgType type;
    QString text;
};

std::mutex heldMutex;
QList<HeldMessage> held;
QtMessageHandler previousHandler = nullptr;

void holdMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
        std::fputs(kNoDisplayLine, stderr);
        std::fputc('\n', stderr);
        // _exit flushes no stdio buffers, so the line is flushed by hand.
        std::fflush(stderr);
        ::_exit(static_cast<int>(ExitCode::NoDisplay));
    }
    const std::lock_guard lock(heldMutex);
    held.append({type, text});
}

}  // namespace

DisplayConnectionGuard::DisplayConnectionGuard() { previousHandler = qInstallMessageHandler(holdMessage); }

DisplayConnectionGuard::~DisplayConnectionGuard() {
    qInstallMessageHandler(previousHandler);
    QList<HeldMessage> messages;
    {
        // Only the swap needs the lock; the replay below runs without it.
        const std::lock_guard lock(heldMutex);
        messages.swap(held);
    }
    // Passed on as they came; the context (file, line, category) of a held message is not kept.
    for (const HeldMessage& message : messages) {
        const QMessageLogContext context;
        if (previousHandler != nullptr) {
            previousHandler(message.type, context, message.text);
        } else {
            qt_message_output(message.type, context, message.text);
        }
    }
}

}  // namespace vesk::app
