#pragma once

// The settings page about filling and saving passwords in the browser: the
// extension does that on its own; the page shows the state of the browser
// extension with a button to its settings page, asked when the page shows,
// each time the application becomes active, and after the button.

#include "platform/BrowserExtension.h"
#include "settings/SettingsLook.h"

#include <QWidget>

#include <functional>

namespace pellum {

class AppModel;
class StyledButton;

// The application's identifier ("com.ostrel.nuvora" when the build has
// none) followed by ".safari".
QString browserExtensionIdentifier(const QString &applicationID);
// The build's identifier.
QString browserExtensionIdentifier();

class AutoFillStatusView : public QWidget {
    Q_OBJECT
public:
    using State = platform::BrowserExtensionState;

    AutoFillStatusView(AppModel &app, platform::BrowserExtensions &extensions, std::function<QString()> identifier,
        QWidget *parent = nullptr);
    ~AutoFillStatusView() override;

    SettingsSection *extensionSection() const { return section_; }

    // Asks for the state and shows the answer.
    void refresh();
    // The button: opens the page, then asks again.
    void openBrowserSettings();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct TestAccess;

    void display(State state);

    platform::BrowserExtensions &extensions_;
    std::function<QString()> identifier_;
    State state_ = State::unknown;
    ToneLabel *intro_;
    SettingsSection *section_;
    ToneLabel *status_;
    StyledButton *button_;
    SettingsRow *others_;
    bool asked_ = false;
};

} // namespace pellum
