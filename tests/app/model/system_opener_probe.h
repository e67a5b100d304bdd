// OpenedUrls: while it lives, it is the desktop's handler of "file" URLs and records every URL it
// is asked to open, so tests see what would have been opened and nothing of the machine starts.
#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

namespace vesk::app::testing {

class OpenedUrls : public QObject {
    Q_OBJECT

public:
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "record"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    const QList<QUrl>& urls() const { return urls_; }

public slots:
    void record(const QUrl& url) { urls_.append(url); }

private:
    QList<QUrl> urls_;
};

}  // namespace vesk::app::testing
