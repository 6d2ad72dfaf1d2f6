/*
 * Builds a vault with sample notes, opens the note editor on them in each appearance and saves
 * pictures of the result. Each picture takes the same path: set up the view, force the appearance,
 * show it, let pending events run, grab it and write the file. All views share one vault, clock
 * and UI state, which are created first and so outlive them. A picture that cannot be written is
 * reported on standard output and makes the result false, but the remaining ones are still taken.
 */
#pragma once

// Screens of the note editor for the shots program: editor-edit-{light,dark},
// editor-read-{light,dark} and the header with the "…" menu open,
// editor-more-open-{light,dark}; a long note typed at its end in the width a
// 960 by 600 window leaves, editor-edit-narrow-{light,dark}, and its "…" menu
// with an item highlighted, editor-menu-highlight-{light,dark}. Header only: the shots program is one file.

#include "app/model/UIState.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Theme.h"
#include "notes/NoteBodyEdit.h"
#include "notes/NoteEditorView.h"
#include "platform/ContinuousClock.h"
#include "support/ManualClock.h"
#include "vault/LocalStore.h"
#include "vault/Sealing.h"
#include "vault/Vault.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPixmap>
#include <QToolButton>

#include <cstdio>

namespace pellum::test {

// Needs a running QApplication, because it shows widgets and processes their events.
inline bool renderEditorShots(const QString &dir)
{
    LocalStore store { std::nullopt };
    SymmetricKey key(32);
    // Fills the key with the bytes 1 to 32, so it is the same on every run.
    for (std::size_t i = 0; i < 32; ++i)
        key.data()[i] = static_cast<std::uint8_t>(i + 1);
    // The vault asks this function for the time. A constant answer keeps the date of the notes
    // equal between runs.
    Vault vault(store, key, [] { return Date::fromSecondsSince1970(1'733'130'000); });
    const QString id = vault.createNote(QStringLiteral("Haftalık plan"),
        QStringLiteral("## Bu hafta\n\nPazartesi sabahı **toplantı** var; sunumu _önceden_ gözden geçir.\n\n"
                       "- [x] Raporu gönder\n- [ ] Kitap siparişi\n- [ ] Ayşe'yi ara\n\n"
                       "> Küçük adımlar, büyük yollar.\n\n```\nnot: kod bloğu\n```\n"),
        QStringLiteral("İş"), { QStringLiteral("plan"), QStringLiteral("haftalık") })
                           .id;
    test::ManualContinuousClock clock;
    UIState ui(&clock);
    bool ok = true;
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        const QString suffix = appearance == Appearance::light ? QStringLiteral("light") : QStringLiteral("dark");
        // Editing comes first, then reading; each pass has a view of its own that is destroyed at
        // the end of the pass.
        for (const bool editing : { true, false }) {
            NoteEditorController::Environment env;
            env.ui = &ui;
            env.clock = &clock;
            NoteEditorView view(id, editing, env, NoteEditorView::Options {}, &vault);
            setForcedAppearance(&view, appearance);
            view.resize(1000, 760);
            view.show();
            // Handling one event can post others, such as a layout request followed by a paint, so
            // the queue is run several times before the grab.
            for (int i = 0; i < 6; ++i)
                QApplication::processEvents();
            const QString path = QDir(dir).filePath(
                QStringLiteral("editor-%1-%2.png").arg(editing ? QStringLiteral("edit") : QStringLiteral("read"), suffix));
            const bool saved = view.grab().save(path);
            std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
            // The file was written in a statement of its own, so an earlier failure does not keep
            // later pictures from being saved.
            ok = ok && saved;
            if (!editing) {
                // The "…" button as it stands while its menu is open.
                for (QToolButton *button : view.findChildren<QToolButton *>())
                    if (button->accessibleName() == QString::fromUtf8("Diğer seçenekler"))
                        button->setDown(true);
                const QString open = QDir(dir).filePath(QStringLiteral("editor-more-open-%1.png").arg(suffix));
                // Grabs only the top 64 pixels, across the full width, since the header is all
                // this picture is about.
                const bool grabbed = view.grab(QRect(0, 0, view.width(), 64)).save(open);
                std::printf("%s %s\n", grabbed ? "wrote" : "could not write", qPrintable(open));
                ok = ok && grabbed;
            }
            view.hide();
        }
        // The editor as a 960 by 600 window leaves it, at the end of a long
        // note being typed: the compact bar, the last line above it.
        {
            QStringList lines;
            // Sixty lines are far more than a view 560 pixels high can show, so the end of the
            // note has to be scrolled into sight.
            for (int i = 1; i <= 60; ++i)
                lines << QStringLiteral("Satır %1: yazılmakta olan uzun bir notun bir satırı.").arg(i);
            // Runs once per appearance, so the vault ends up with two of these notes. Each view
            // opens the one just made.
            const QString longID = vault.createNote(QStringLiteral("Uzun not"), lines.join(QLatin1Char('\n'))).id;
            NoteEditorController::Environment env;
            env.ui = &ui;
            env.clock = &clock;
            NoteEditorView view(longID, true, env, NoteEditorView::Options {}, &vault);
            setForcedAppearance(&view, appearance);
            view.resize(440, 560);
            view.show();
            for (int i = 0; i < 6; ++i)
                QApplication::processEvents();
            // The size of the raw text is the position behind its last character.
            view.bodyEdit()->placeCaret(view.bodyEdit()->rawText().size());
            view.bodyEdit()->ensureCursorVisible();
            // The caret has moved and the text has scrolled, so events are run again before the
            // grab.
            for (int i = 0; i < 6; ++i)
                QApplication::processEvents();
            const QString path = QDir(dir).filePath(QStringLiteral("editor-edit-narrow-%1.png").arg(suffix));
            const bool saved = view.grab().save(path);
            std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
            ok = ok && saved;
            // The "…" menu open, its first item highlighted.
            for (QToolButton *button : view.findChildren<QToolButton *>()) {
                // The accessible name picks out the button, and one without a menu is passed over
                // because the code below uses the menu.
                if (button->accessibleName() != QString::fromUtf8("Diğer seçenekler") || !button->menu())
                    continue;
                QMenu *menu = button->menu();
                // A menu is a window of its own, so it is given the appearance separately from the
                // view.
                setForcedAppearance(menu, appearance);
                // popup() returns at once, where exec() would wait for the menu to close and the
                // grab would never be reached. The point is the lower left corner of the button.
                menu->popup(button->mapToGlobal(QPoint(0, button->height())));
                for (int i = 0; i < 4; ++i)
                    QApplication::processEvents();
                // at(1) needs a list of at least two actions. With a shorter menu the picture is
                // taken without a highlight.
                if (menu->actions().size() > 1)
                    menu->setActiveAction(menu->actions().at(1));
                for (int i = 0; i < 4; ++i)
                    QApplication::processEvents();
                const QString menuPath = QDir(dir).filePath(QStringLiteral("editor-menu-highlight-%1.png").arg(suffix));
                const bool grabbed = menu->grab().save(menuPath);
                std::printf("%s %s\n", grabbed ? "wrote" : "could not write", qPrintable(menuPath));
                ok = ok && grabbed;
                // Closed before the view that owns the button is hidden and destroyed.
                menu->close();
            }
            view.hide();
        }
    }
    return ok;
}

} // namespace pellum::test
