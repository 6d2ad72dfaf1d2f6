/*
 * Prepares what the screens need before they are drawn: fonts, the Turkish locale with Qt's
 * translated texts, the theme and the keyboard focus handling. startInterface runs these steps in
 * that order and gives the caller ownership of the theme. It ignores missing fonts or
 * translations, so neither stops the start.
 */
#include "app/ui/AppLook.h"

#include "app/ui/KeyboardFocus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QString>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

namespace pellum {

namespace {

// Where Debian's font packages put them.
struct FontSource {
    const char *family;
    const char *folder;
    QStringList files;
};

// Success is judged by asking the font database again, not by each file's result, so one missing
// style file does no harm as long as the family appears.
bool ensureFamily(const FontSource &source)
{
    const QString family = QString::fromLatin1(source.family);
    if (QFontDatabase::hasFamily(family))
        return true;
    const QDir folder(QString::fromLatin1(source.folder));
    for (const QString &file : source.files)
        QFontDatabase::addApplicationFont(folder.filePath(file));
    return QFontDatabase::hasFamily(family);
}

} // namespace

bool loadInterfaceFonts()
{
    const FontSource inter { kInterfaceFamily, "/usr/share/fonts/opentype/inter",
        { QStringLiteral("Inter-Regular.otf"), QStringLiteral("Inter-Medium.otf"),
            QStringLiteral("Inter-SemiBold.otf"), QStringLiteral("Inter-Bold.otf"),
            QStringLiteral("Inter-Italic.otf") } };
    const FontSource mono { kCodeFamily, "/usr/share/fonts/truetype/jetbrains-mono",
        { QStringLiteral("JetBrainsMono-Regular.ttf"), QStringLiteral("JetBrainsMono-Bold.ttf"),
            QStringLiteral("JetBrainsMono-Italic.ttf") } };
    // Both families are tried before the results are joined; a direct && would skip the code font
    // whenever Inter is missing.
    const bool hasInter = ensureFamily(inter);
    const bool hasMono = ensureFamily(mono);
    return hasInter && hasMono;
}

bool loadQtTranslations()
{
    // Installed once for the process; the application object owns none of it.
    static QTranslator *installed = nullptr;
    if (installed)
        return true;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QLocale::Turkish, QLocale::Turkey), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    if (!QCoreApplication::installTranslator(translator.get()))
        return false;
    // Qt does not take ownership of a translator, so it is released to the static pointer only
    // after loading and installing succeeded. A failed attempt is freed, and a later call tries
    // again.
    installed = translator.release();
    return true;
}

void useTurkishInterfaceLanguage()
{
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    loadQtTranslations();
}

std::unique_ptr<AppTheme> startInterface(platform::UserDefaults &defaults, bool followDesktop)
{
    loadInterfaceFonts();
    useTurkishInterfaceLanguage();
    auto theme = std::make_unique<AppTheme>(defaults);
    theme->install(followDesktop);
    KeyboardFocus::install();
    return theme;
}

} // namespace pellum
