// TranslationProbe: what a QML test reaches as "translations": the program's Russian translation
// as it is embedded in the module (":/i18n/halvo_ru.qm"), to look texts up in it and to switch the
// engine's texts to it and back.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QTranslator>

namespace vesk::app::testing {

class TranslationProbe : public QObject {
    Q_OBJECT

public:
    explicit TranslationProbe(QQmlEngine* engine);
    ~TranslationProbe() override;

    // True when the embedded translation loaded.
    Q_INVOKABLE bool loaded() const { return loaded_; }
    // The Russian text of `source` (with its disambiguation `comment`) in the context "Strings";
    // "" when the translation has no entry for it.
    Q_INVOKABLE QString russian(const QString& source, const QString& comment = QString()) const;
    // The names of the text properties that `object` declares beyond QObject's own.
    Q_INVOKABLE QStringList textProperties(QObject* object) const;
    // Installs (true) or removes (false) the translation and has the engine retranslate.
    Q_INVOKABLE void useRussian(bool on);

private:
    QPointer<QQmlEngine> engine_;  // the engine of one test file; gone before the next
    QTranslator translator_;
    bool loaded_ = false;
    bool installed_ = false;
};

}  // namespace vesk::app::testing
