#pragma once

// The state of the password-filling browser extension and the opening of
// its settings page. The browser the extension is made for does not run on
// Linux: `present` is false, so the settings show no autofill page, its
// state is always "missing" and opening its page does nothing.

#include <QString>

#include <functional>

namespace pellum::platform {

enum class BrowserExtensionState { unknown, on, off, missing };

class BrowserExtensions {
public:
    virtual ~BrowserExtensions() = default;
    // Whether this system has the browser the extension is made for; the
    // settings offer the autofill page only then.
    virtual bool present() const { return true; }
    // Asks for the state of the extension with the identifier; `answer`
    // runs once on the main thread, later or at once. Every failure is
    // "missing".
    virtual void query(const QString &identifier, std::function<void(BrowserExtensionState)> answer) = 0;
    // Opens the extension's page in the browser's settings; `done` runs
    // once on the main thread; a failure is dropped.
    virtual void openSettings(const QString &identifier, std::function<void()> done) = 0;
};

// This platform: no such browser.
class NoBrowserExtensions final : public BrowserExtensions {
public:
    bool present() const override { return false; }
    void query(const QString &, std::function<void(BrowserExtensionState)> answer) override
    {
        answer(BrowserExtensionState::missing);
    }
    void openSettings(const QString &, std::function<void()> done) override { done(); }

    static NoBrowserExtensions &shared()
    {
        static NoBrowserExtensions extensions;
        return extensions;
    }
};

} // namespace pellum::platform
