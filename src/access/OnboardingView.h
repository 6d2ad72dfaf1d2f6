#pragma once

// The first-run screen: the welcome page with the ways in (an account kept
// on the server, signing in, or a vault only on this device), then the
// master-password form of the chosen way. Created anew each time the
// application enters its onboarding phase; a form starts empty each time it
// is chosen.

#include "access/OnboardingPane.h"
#include "app/ui/StyledButton.h"

#include <QPointer>

class QScrollArea;
class QVBoxLayout;

namespace pellum {

class AppModel;
class MasterPasswordFormView;

class OnboardingView : public OnboardingPane {
    Q_OBJECT

public:
    enum class Mode { welcome, create, signIn, local };
    Q_ENUM(Mode)

    explicit OnboardingView(AppModel &app, QWidget *parent = nullptr);
    ~OnboardingView() override;

    QScrollArea *scrollArea() const { return scroll_; }

private:
    friend struct AccessTestAccess;

    void setMode(Mode mode);
    MasterPasswordFormView *form() const;

    QWidget *buildWelcome();

    AppModel &app_;
    Mode mode_ = Mode::welcome;
    QScrollArea *scroll_ = nullptr;
    QVBoxLayout *column_ = nullptr;
    QPointer<QWidget> page_;
    QPointer<StyledButton> createButton_;
    QPointer<StyledButton> signInButton_;
    QPointer<StyledButton> startButton_;
    QPointer<OnboardingTextButton> localButton_;
};

} // namespace pellum
