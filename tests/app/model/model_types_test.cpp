// The model's types as the interface sees them: enumeration values reached from their one
// definition, and the two model types refused to QML code that tries to create them.
#include "app/model/model_types.h"

#include "app/model/app_model.h"
#include "app/model/peer.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::app {
namespace {

// The tests compile small QML documents against the types that registerModelTypes() makes known to
// QML. Registration runs once for the suite, before any test asks for the types, while each test
// has an engine of its own. create() puts the imports in front of a body and gives back either the
// object or null with the error text, which one test uses to read enumeration values and the other
// to check refusals.
class ModelTypes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerModelTypes(); }

    std::unique_ptr<QObject> create(const QByteArray& body, QString* errors = nullptr) {
        QQmlComponent component(&engine_);
        // The text is compiled from memory; the URL only serves as its base and as the file name
        // in error messages.
        component.setData("import QtQml\nimport Halvo\n" + body, QUrl("qrc:/model_types_test.qml"));
        // The created object has no parent, so the pointer owns it. Callers hold it in a local,
        // which is destroyed before the fixture's engine.
        std::unique_ptr<QObject> made(component.create());
        // Read after create(), so that errors raised while creating the object are included along
        // with those from compiling.
        if (errors != nullptr) {
            *errors = component.errorString();
        }
        return made;
    }

    QQmlEngine engine_;
};

TEST_F(ModelTypes, EnumerationsReachQmlFromTheirOneDefinition) {
    QString errors;
    // RestoreFailed is a value of both Root and Message, so those two properties must name the
    // enumeration; Home is reached both with and without it.
    const auto object = create(R"(QtObject {
        property int home: AppModel.Home
        property int homeQualified: AppModel.Root.Home
        property int failedRoot: AppModel.Root.RestoreFailed
        property int failedMessage: AppModel.Message.RestoreFailed
        property int signInAgain: AppModel.SignInAgain
        property int none: AppModel.None
        property int text: Peer.Preview.Text
        property int listFailed: Peer.ListKind.Failed
        property int stranger: Peer.Relation.Stranger
        property int deleted: Peer.Decision.AccountDeleted
        property int found: Peer.LookupKind.Found
    })",
                               &errors);
    ASSERT_NE(object, nullptr) << errors.toStdString();

    // The expected numbers come from the C++ enumerators, so renumbering one needs no edit here.
    const struct {
        const char* property;
        int expected;
    } cases[] = {
        {"home", numberIn(AppModel::Root::Home)},
        {"homeQualified", numberIn(AppModel::Root::Home)},
        {"failedRoot", numberIn(AppModel::Root::RestoreFailed)},
        {"failedMessage", numberIn(AppModel::Message::RestoreFailed)},
        {"signInAgain", numberIn(AppModel::Connection::SignInAgain)},
        {"none", numberIn(AppModel::Message::None)},
        {"text", numberIn(Peer::Preview::Text)},
        {"listFailed", numberIn(Peer::ListKind::Failed)},
        {"stranger", numberIn(Peer::Relation::Stranger)},
        {"deleted", numberIn(Peer::Decision::AccountDeleted)},
        {"found", numberIn(Peer::LookupKind::Found)},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.property);
        const QVariant value = object->property(each.property);
        // An unknown property gives an invalid QVariant, whose toInt() is 0 and could pass for an
        // enumerator of that value.
        ASSERT_TRUE(value.isValid());
        EXPECT_EQ(value.toInt(), each.expected);
    }
}

TEST_F(ModelTypes, QmlCannotCreateTheModelOrItsLists) {
    const struct {
        const char* type;
        const char* reason;
    } cases[] = {
        {"AppModel", AppModel::kUncreatableReason},
        {"RowsModel", RowsModel::kUncreatableReason},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.type);
        QString errors;
        const auto object = create(QByteArray(each.type) + " {}", &errors);
        EXPECT_EQ(object, nullptr);
        // A null object alone would also result from an unknown type or a syntax error; the reason
        // text shows that the refusal is the intended one.
        EXPECT_TRUE(errors.contains(QString::fromLatin1(each.reason))) << errors.toStdString();
    }
}

}  // namespace
}  // namespace vesk::app
