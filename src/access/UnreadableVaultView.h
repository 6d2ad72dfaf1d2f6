#pragma once

// The screen of a vault file that exists but could not be read or decoded:
// it says that nothing was deleted and offers one action, reading the file
// again. The file itself is never touched from here.

#include "access/OnboardingPane.h"

namespace pellum {

class AppModel;
class StyledButton;

class UnreadableVaultView : public OnboardingPane {
    Q_OBJECT

public:
    explicit UnreadableVaultView(AppModel &app, QWidget *parent = nullptr);

private:
    friend struct TestAccess;

    AppModel &app_;
    StyledButton *retry_ = nullptr;
};

} // namespace pellum
