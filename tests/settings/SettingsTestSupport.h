#pragma once

// The settings views over a real application model: the model fixture of
// the app tests, a window the sheets open over and the view state.

#include "app/model/AppModelTestSupport.h"

#include "app/model/UIState.h"
#include "app/ui/StyledButton.h"
#include "settings/SettingsLook.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

namespace pellum::test {

class SettingsFixture : public AppModelFixture {
protected:
    SettingsFixture()
    {
        window.resize(520, 620);
        window.show();
    }
    ~SettingsFixture() override { QApplication::processEvents(); }

    // Whether the widget would be seen when its window is shown.
    static bool shown(const QWidget *widget) { return widget && widget->isVisibleTo(widget->window()); }

    // Key presses for ASCII text; other text goes in as an input method
    // would commit it (QTest has no key for it).
    static void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7f;
        if (ascii)
            QTest::keyClicks(field, text);
        else
            field->insert(text);
    }

    // Lets queued slots and finished tasks run.
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    UIState ui;
    QWidget window;
};

} // namespace pellum::test
