#pragma once

// The screen of a vault file that exists but could not be read or decoded:
// it says that nothing was deleted, what to do about the kind of problem
// the file had, and offers one action, reading the file again. The file
// itself is never touched from here.

#include "access/OnboardingPane.h"
#include "vault/LocalStore.h"

#include <optional>

class QVBoxLayout;

namespace pellum {

class AppModel;
class Callout;
class StyledButton;

class UnreadableVaultView : public OnboardingPane {
    Q_OBJECT

public:
    explicit UnreadableVaultView(AppModel &app, QWidget *parent = nullptr);

    // What the screen says about the problem of the file at `path`.
    static QString advice(const std::optional<VaultLoadProblem> &problem, const QString &path);

private:
    friend struct AccessTestAccess;

    // The advice for the store's current problem.
    QString currentAdvice() const;
    // The advice's box as shown now (the pane builds it anew when the text
    // or the appearance changes).
    Callout *adviceCallout() const;

    AppModel &app_;
    QVBoxLayout *adviceSlot_ = nullptr;
    StyledButton *retry_ = nullptr;
};

} // namespace pellum
