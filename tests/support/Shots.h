#pragma once

// What the screenshot programs (pellum-shots-<folder> DIR) share: their
// start, letting a screen settle, saving it as a PNG with a line that says
// so, and a plain page to draw a section on.

#include "app/ui/AppLook.h"
#include "app/ui/AppTheme.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Theme.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace pellum::test {

// The start of every screenshot program: the application object, the fonts,
// the style and the theme as the application starts them, and the folder
// named on the command line, made if it is missing. Without a folder, main
// returns usage():
//     ShotsProgram program(argc, argv);
//     if (program.dir().isEmpty())
//         return program.usage();
class ShotsProgram {
public:
    ShotsProgram(int &argc, char **argv)
        : application_(argc, argv)
        , theme_(startInterface(defaults_, false))
    {
        const QStringList args = QApplication::arguments();
        if (args.size() >= 2) {
            dir_ = args.at(1);
            QDir().mkpath(dir_);
        }
    }

    const QString &dir() const { return dir_; }
    AppTheme &theme() const { return *theme_; }

    int usage() const
    {
        std::fprintf(stderr, "usage: %s DIR\n", qPrintable(QFileInfo(QApplication::applicationFilePath()).fileName()));
        return 2;
    }

private:
    QApplication application_;
    platform::InMemoryUserDefaults defaults_;
    std::unique_ptr<AppTheme> theme_;
    QString dir_;
};

// Turns of the event loop for a screen to lay itself out and paint.
inline void settleShot(int turns = 5)
{
    for (int i = 0; i < turns; ++i)
        QApplication::processEvents();
}

// Writes the path and whether it was written, one line a shot.
inline bool writeShot(QWidget &widget, const QString &path)
{
    const bool saved = widget.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// The widget as it stands after `turns` turns of the loop, as dir/fileName.
inline bool saveShot(QWidget &widget, const QString &dir, const QString &fileName, int turns = 5)
{
    settleShot(turns);
    return writeShot(widget, QDir(dir).filePath(fileName));
}

// The widget in one appearance, shown and repainted, as dir/name-light.png
// or dir/name-dark.png.
inline bool saveShot(QWidget &widget, Appearance appearance, const QString &dir, const QString &name)
{
    setForcedAppearance(&widget, appearance);
    widget.show();
    settleShot();
    widget.update();
    settleShot();
    return writeShot(widget,
        QDir(dir).filePath(
            name + (appearance == Appearance::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"))));
}

// The widget's window in the light or the dark appearance, the widget
// repainted, as dir/name.png or dir/name-dark.png.
inline bool saveWindowShot(QWidget &widget, const QString &dir, const QString &name, bool dark)
{
    setForcedAppearance(widget.window(), dark ? Appearance::dark : Appearance::light);
    settleShot();
    widget.repaint();
    return writeShot(
        widget, dir + QLatin1Char('/') + name + (dark ? QStringLiteral("-dark.png") : QStringLiteral(".png")));
}

// A page filled with one colour of its appearance (the panel's unless told),
// for a section or a sheet shown on its own.
class ShotPage final : public QWidget {
public:
    explicit ShotPage(QColor Palette::*fill = &Palette::panel, QWidget *parent = nullptr)
        : QWidget(parent)
        , fill_(fill)
    { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Palette::of(appearanceOf(this)).*fill_);
    }

private:
    QColor Palette::*fill_;
};

} // namespace pellum::test
