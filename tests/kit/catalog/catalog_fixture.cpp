/*
 * Connects a scripted server, a signed-in authentication and the two clients for a test, and
 * copies the vesk.net log category into the fixture's own list. The server asks the callback for
 * an answer when one is set, and sends the stored response otherwise. Qt's message handler is a
 * plain function, so it reaches the running fixture through a file-level pointer: the constructor
 * sets it before installing the handler, and the destructor clears it after putting the previous
 * handler back.
 */
#include "kit/catalog/catalog_fixture.h"

#include "kit/auth/stored_profile.h"

namespace vesk::kit::testing {
namespace {

QStringList* capturedCatalogLines = nullptr;

void captureCatalogNetLog(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (capturedCatalogLines && QLatin1String(context.category) == QLatin1String("vesk.net")) {
        capturedCatalogLines->append(message);
    }
}

}  // namespace

QByteArray list(const QList<QByteArray>& items) { return "{\"items\":[" + items.join(',') + "]}"; }

QByteArray replaced(QByteArray text, const QByteArray& from, const QByteArray& to) {
    EXPECT_TRUE(text.contains(from)) << from.constData();
    return text.replace(from, to);
}

CatalogFixture::CatalogFixture()
    : network_(KitTimings{}, tls_.trust()),
      server_(std::make_unique<ScriptedServer>([this](const RecordedRequest& request) { return respond_ ? respond_(request) : response_; },
                                               tls_.serverConfiguration())) {
    endpoints_.urls = {server_->baseUrl()};
    capturedCatalogLines = &logLines_;
    previousHandler_ = qInstallMessageHandler(captureCatalogNetLog);
    signIn();
}

CatalogFixture::~CatalogFixture() {
    qInstallMessageHandler(previousHandler_);
    capturedCatalogLines = nullptr;
}

void CatalogFixture::answer(int status, const QByteArray& body) {
    // The callback takes precedence over the stored response, so one left by answerWith has to go
    // or this body would not be sent.
    respond_ = nullptr;
    response_ = httpResponse(status, body, {{"Content-Type", "application/json"}});
}

void CatalogFixture::signIn() {
    folder_.storeBytes(encodeStoredProfile(sampleProfile()));
    authentication_ = std::make_unique<Authentication>(folder_.environment(&endpoints_, &network_));
    EXPECT_TRUE(authentication_->loadSignInRecord());
    // Both clients were given a raw pointer to the replaced authentication, so they are rebuilt
    // along with it.
    chats = ChatClient{&endpoints_, &network_, authentication_.get(), false};
    contacts = ContactClient{&endpoints_, &network_, authentication_.get(), false};
}

void CatalogFixture::signOut() { authentication_->dropProfile(); }

}  // namespace vesk::kit::testing
