/*
 * Starts the desktop program in a fixed order and takes it down again. The free functions turn the
 * environment and the arguments into plain values or a line of text; start prints such lines and
 * decides whether to go on. It ends early for a refused folder, a malformed setting or a running
 * instance, before it builds any of the objects it owns. Otherwise it makes the model, the shell
 * and the QML engine, whose window receives raw pointers to the first two, and exec runs the event
 * loop.
 */
#include "app/program.h"

#include "app/model/app_model.h"
#include "app/model/model_types.h"
#include "app/photos/photo_image_provider.h"
#include "app/photos/photo_limits.h"
#include "app/shell/hand_over.h"
#include "app/shell/instance_key.h"
#include "app/shell/program_icon.h"
#include "app/shell/windows_shell.h"
#include "app/timings.h"
#include "kit/http/network_client.h"
#include "kit/network/reachability_source.h"

#include "posix/data_protection.h"
#include "posix/trusted_folders.h"

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTranslator>
#include <QVariantMap>

#include <cstdio>
#include <utility>

namespace vesk::app {
namespace {

constexpr char kDataDirectoryVariable[] = "HALVO_DATA_DIRECTORY";

// The palette of the light scheme, set outright so that a dark desktop theme does not darken the
// controls.
QPalette lightPalette() {
    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, const char* colour) {
        palette.setColor(QPalette::All, role, QColor(QString::fromLatin1(colour)));
    };
    set(QPalette::Window, "#ffffff");
    set(QPalette::WindowText, "#1f2328");
    set(QPalette::Base, "#ffffff");
    set(QPalette::AlternateBase, "#f6f8fa");
    set(QPalette::ToolTipBase, "#ffffff");
    set(QPalette::ToolTipText, "#1f2328");
    set(QPalette::PlaceholderText, "#6e7781");
    set(QPalette::Text, "#1f2328");
    set(QPalette::Button, "#f3f4f6");
    set(QPalette::ButtonText, "#1f2328");
    set(QPalette::BrightText, "#ffffff");
    set(QPalette::Light, "#ffffff");
    set(QPalette::Midlight, "#eaeef2");
    set(QPalette::Mid, "#d0d7de");
    set(QPalette::Dark, "#afb8c1");
    set(QPalette::Shadow, "#8c959f");
    set(QPalette::Highlight, "#0969da");
    set(QPalette::HighlightedText, "#ffffff");
    set(QPalette::Link, "#0969da");
    set(QPalette::LinkVisited, "#8250df");
    // These must follow the calls above: QPalette::All also writes the disabled group and would
    // overwrite the greys.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(QStringLiteral("#8c959f")));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(QStringLiteral("#8c959f")));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(QStringLiteral("#8c959f")));
    return palette;
}

// An error text as one line of stderr.
QString oneLine(QString text) {
    // A message can quote a value from the environment, and a line break in it would split the
    // single line on stderr. Each character is replaced by itself, so a CR LF pair becomes two
    // spaces.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

}  // namespace

kit::SeamPolicy builtSeamPolicy() {
#if HALVO_TEST_SEAMS
    return kit::SeamPolicy::Read;
#else
    return kit::SeamPolicy::Ignored;
#endif
}

ProgramSeamsRead readProgramSeams(kit::SeamPolicy policy) {
    ProgramSeams seams;
    seams.layout = windows_platform::resolveDataRoot();
    const QString dataFolder = qEnvironmentVariable(kDataDirectoryVariable);
    if (!dataFolder.isEmpty() && !seams.layout.usable()) {
        // Both values go in through one arg call, so a folder name that itself contains "%1" is
        // not substituted again.
        return {std::nullopt, QStringLiteral("%1: \"%2\" is not an existing folder")
                                  .arg(QLatin1String(kDataDirectoryVariable), dataFolder)};
    }
    kit::ServiceSeamsRead service = kit::readServiceSeams(policy);
    if (!service.seams) return {std::nullopt, service.error};
    seams.endpoints = std::move(service.seams->endpoints);
    seams.extraTrust = std::move(service.seams->trust);
    seams.updateSource = std::move(service.seams->updateSource);
    seams.activeSeams = std::move(service.seams->active);
    return {std::move(seams), QString()};
}

QString unsafeFolderLine() {
    const posix::UntrustedFolder data = windows_platform::unsafeDataBaseFolder();
    const bool dataUnsafe = data.cause != posix::FolderDistrust::none;
    // The configuration folder is examined only when the data folder raised no objection, so one
    // folder is reported, the data folder first.
    const posix::UntrustedFolder unsafe = dataUnsafe ? data : posix::unsafeConfigurationFolder();
    if (unsafe.cause == posix::FolderDistrust::none) return {};
    return QStringLiteral("halvo: %1, so the %2 folder in it is not used")
        .arg(QString::fromStdString(posix::untrustedFolderReason(unsafe)),
             dataUnsafe ? QStringLiteral("data") : QStringLiteral("configuration"));
}

QString activeSeamsLine(const QStringList& activeSeams) {
    if (activeSeams.isEmpty()) return {};
    return QStringLiteral("halvo: test seams in effect: ") + activeSeams.join(QStringLiteral(", "));
}

bool hasBackgroundSwitch(const QStringList& arguments) {
    // The whole argument must match: "--Background" or "--background=1" leaves the start in the
    // foreground.
    return arguments.contains(QStringLiteral("--background"), Qt::CaseSensitive);
}

Program::Program(QStringList arguments, Options options)
    : arguments_(std::move(arguments)), options_(std::move(options)) {}

Program::Program(QStringList arguments) : Program(std::move(arguments), Options{}) {}

Program::~Program() {
    // The engine goes first because its window was given raw pointers to the model and the shell;
    // the shell follows because it was given the model's. The resets do nothing when start ended
    // early.
    engine_.reset();
    shell_.reset();
    model_.reset();
    if (translatorInstalled_) QCoreApplication::removeTranslator(translator_.get());
    translator_.reset();
}

// Gives 3 for a refused folder, 2 for a malformed setting and 0 after handing over.
std::optional<int> Program::start() {
    background_ = hasBackgroundSwitch(arguments_);
    // Before anything reads the folders: a base another user can change is refused outright.
    if (const QString unsafe = unsafeFolderLine(); !unsafe.isEmpty()) {
        std::fprintf(stderr, "%s\n", oneLine(unsafe).toLocal8Bit().constData());
        std::fflush(stderr);
        return static_cast<int>(ExitCode::UnsafeFolder);
    }
    ProgramSeamsRead read = readProgramSeams(builtSeamPolicy());
    if (!read.seams) {
        std::fprintf(stderr, "%s\n", oneLine(read.error).toLocal8Bit().constData());
        std::fflush(stderr);
        return static_cast<int>(ExitCode::BadSeam);
    }
    ProgramSeams seams = std::move(*read.seams);
    if (const QString line = activeSeamsLine(seams.activeSeams); !line.isEmpty()) {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
    }

    // One program per data folder: a second start hands over to the first and ends.
    const QString socketPath = handOverSocketPath(instanceKeyFor(QString::fromStdString(seams.layout.root)));
    // This must stay ahead of the model, or two processes would work on the same data folder. A
    // second background start also ends here, but without asking for the window.
    if (handOverToRunningInstance(socketPath, !background_, AppTimings{}.handOverConnectMs)) {
        return static_cast<int>(ExitCode::Success);
    }

    prepareApplication();
    // The translator is installed before the QML loads, so the window's texts are translated when
    // first evaluated.
    installTranslator();
    if (options_.loadNetworkInformation) kit::loadNetworkInformation();

    // The layout is passed without a move because the shell takes it next; the other settings are
    // not used again.
    model_ = std::make_unique<AppModel>(seams.layout, std::move(seams.endpoints), std::move(seams.extraTrust),
                                        !background_, std::move(seams.updateSource));
    shell_ = std::make_unique<WindowsShell>(model_.get(), seams.layout, background_);

    // Once per process: a second program in the same process finds the types registered.
    static const bool typesRegistered = (registerModelTypes(), true);
    // The variable exists only for its initializer, which the language runs once per process.
    Q_UNUSED(typesRegistered);
    engine_ = std::make_unique<QQmlApplicationEngine>();
    // Where the module's files are embedded; Qt 6.4 does not search there by itself.
    engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The engine takes ownership of the provider, which shares the store through its shared
    // pointer. It is registered before the load so that the window's first pictures can resolve.
    engine_->addImageProvider(QString::fromLatin1(kPhotoProviderName), new PhotoImageProvider(model_->photoStore()));
    // Connected before load, which may already fail inside start. An exit requested before the
    // event loop runs would have no effect, so the queued call waits for exec.
    QObject::connect(
        engine_.get(), &QQmlApplicationEngine::objectCreationFailed, QCoreApplication::instance(),
        [] { QCoreApplication::exit(static_cast<int>(ExitCode::ComponentFailed)); }, Qt::QueuedConnection);
    QVariantMap initial{
        {QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(model_.get()))},
        {QStringLiteral("desktop"), QVariant::fromValue(static_cast<QObject*>(shell_.get()))},
    };
    if (background_) initial.insert(QStringLiteral("visible"), false);
    // Set before load so that the root object's bindings see the model and the shell from their
    // first evaluation.
    engine_->setInitialProperties(initial);
    engine_->load(options_.mainUrl);

    // A failed load leaves no root object: window_ stays null, the shell is not attached, and
    // start still returns nothing, so the exit code comes from exec.
    const QList<QObject*> roots = engine_->rootObjects();
    if (!roots.isEmpty()) window_ = qobject_cast<QQuickWindow*>(roots.first());
    if (window_) shell_->attach(window_);
    return std::nullopt;
}

int Program::exec() { return QCoreApplication::exec(); }

void Program::prepareApplication() {
    // Closing the window leaves the process running; the event loop then needs an explicit exit or
    // quit to end.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Halvo"));
    applyDesktopIdentity();
    // Qt Quick Controls takes its style when its QML is first loaded, so this has to come before
    // the engine loads the window.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QGuiApplication::setPalette(lightPalette());
    const int font = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/InterVariable.ttf"));
    // A font that cannot be added has the id -1, for which Qt lists no families, so the check
    // below covers that failure too. The start then goes on with the default font.
    const QStringList families = QFontDatabase::applicationFontFamilies(font);
    if (families.isEmpty()) {
        qWarning("Could not load the bundled Inter font");
        return;
    }
    // Only the family is replaced in a copy of the current font, so its size and other settings
    // carry over.
    QFont applicationFont = QGuiApplication::font();
    applicationFont.setFamily(families.first());
    QGuiApplication::setFont(applicationFont);
}

void Program::installTranslator() {
    translator_ = std::make_unique<QTranslator>();
    // The default locale is the system's unless the process chose another.
    if (translator_->load(QLocale(), QStringLiteral("halvo"), QStringLiteral("_"), QStringLiteral(":/i18n"))) {
        // When no translation loads, the flag stays false, the source texts are shown, and the
        // destructor has nothing to remove.
        translatorInstalled_ = QCoreApplication::installTranslator(translator_.get());
    }
}

}  // namespace vesk::app
