#pragma once

// The window system's answers to the foreground decision, set by hand.

#include "app/model/WindowProbe.h"

#include <optional>
#include <vector>

namespace pellum::test {

class FakeWindowProbe final : public WindowProbe {
public:
    bool active = true;
    std::optional<FocusWindowInfo> key;
    std::vector<WindowInfo> windowList;

    bool applicationIsActive() const override { return active; }
    std::optional<FocusWindowInfo> focusWindow() const override { return key; }
    std::vector<WindowInfo> windows() const override { return windowList; }
};

} // namespace pellum::test
