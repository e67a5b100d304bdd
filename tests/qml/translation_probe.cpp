/*
 * Looks texts up in the embedded translation and switches the running texts to it and back. The
 * constructor only loads the translator, so russian can answer while the application still shows
 * its source texts. useRussian installs or removes it for the whole application and then has the
 * engine evaluate its texts again. installed_ remembers which state holds, and the destructor uses
 * it to take the translator out again.
 */
#include "qml/translation_probe.h"

#include <QCoreApplication>
#include <QMetaProperty>

namespace vesk::app::testing {

TranslationProbe::TranslationProbe(QQmlEngine* engine) : engine_(engine) {
    loaded_ = translator_.load(QStringLiteral(":/i18n/halvo_ru.qm"));
}

TranslationProbe::~TranslationProbe() {
    if (installed_) {
        QCoreApplication::removeTranslator(&translator_);
    }
}

QString TranslationProbe::russian(const QString& source, const QString& comment) const {
    const QByteArray sourceBytes = source.toUtf8();
    const QByteArray commentBytes = comment.toUtf8();
    return translator_.translate("Strings", sourceBytes.constData(),
                                 comment.isEmpty() ? nullptr : commentBytes.constData());
}

QStringList TranslationProbe::textProperties(QObject* object) const {
    QStringList names;
    if (object == nullptr) {
        return names;
    }
    const QMetaObject* meta = object->metaObject();
    // Property indexes start with the inherited ones, so starting at QObject's count leaves out
    // objectName.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.metaType() == QMetaType::fromType<QString>()) {
            names.append(QString::fromLatin1(property.name()));
        }
    }
    return names;
}

void TranslationProbe::useRussian(bool on) {
    if (on == installed_) {
        return;
    }
    // Stores the real outcome: a failed install leaves false, and a successful removal returns
    // true, which the negation turns into false.
    installed_ = on ? QCoreApplication::installTranslator(&translator_)
                    : !QCoreApplication::removeTranslator(&translator_);
    if (engine_ != nullptr) {
        engine_->retranslate();
    }
}

}  // namespace vesk::app::testing
