#pragma once

// The application as main() makes it, for the benchmarks that drive its real
// widgets (offscreen): the start-up objects over a vault file, with
// in-memory settings and keychain, the theme, the main window; and a paint
// watch that tells when a widget of a class has painted.

#include "AppUnlockFixture.h"

#include "app/shell/AppStartup.h"
#include "app/shell/Scenes.h"
#include "app/ui/AppLook.h"
#include "app/ui/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

#include <memory>

namespace pellum::bench {

// Notes when a widget inside `Inside` (a widget of that class or one of its
// children) has received a paint event.
template <typename Inside> class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            for (QObject *o = watched; o; o = o->parent()) {
                if (qobject_cast<Inside *>(o)) {
                    painted = true;
                    break;
                }
            }
        }
        return false;
    }
};

// Types the text into the widget character by character, as a keyboard
// hands it over.
inline void typeText(QWidget *to, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(to, &release);
    }
}

// The application's start-up objects over the vault file, as main() makes
// them, with in-memory settings and keychain.
struct AppSession {
    AppModelRig rig;
    std::unique_ptr<PellumApp> app;
    std::unique_ptr<AppTheme> theme;
    std::unique_ptr<Scenes> scenes;
    MainWindow *window = nullptr;

    explicit AppSession(const QString &vaultFile)
    {
        PellumApp::Options options;
        options.vaultFile = vaultFile;
        options.defaults = &rig.defaults;
        options.environment = rig.env;
        app = std::make_unique<PellumApp>(std::move(options));
        theme = startInterface(app->defaults(), false);
        scenes = std::make_unique<Scenes>(app->app(), app->ui());
        window = scenes->openMainWindow();
    }
};

} // namespace pellum::bench
