#pragma once

// What the tests look at inside the classes of src/app/shell/ (see
// support/TestObject.h): each such class names AppShellTestAccess its friend.

#include "support/TestObject.h"

#include <utility>

namespace pellum {

class MainWindow;
class NoteEditActionsKey;
class PellumApp;
class PellumCommands;
class RootView;
class Scenes;
class SettingsWindow;

struct AppShellTestAccess : TestObjectAccess {
    // PellumApp
    // The text stored under "theme" when the application started ("system"
    // when missing).
    static const auto &themeAtStart(TestObject<PellumApp> auto &&app) { return in(app).theme_; }
    static const auto &config(TestObject<PellumApp> auto &&app) { return in(app).config_; }

    // NoteEditActionsKey
    template <class C = NoteEditActionsKey> static decltype(auto) publish(auto &&...args)
    {
        return C::publish(std::forward<decltype(args)>(args)...);
    }

    // PellumCommands
    static decltype(auto) action(TestObject<PellumCommands> auto &&commands, auto &&...args)
    {
        return in(commands).action(std::forward<decltype(args)>(args)...);
    }
    static decltype(auto) trigger(TestObject<PellumCommands> auto &&commands, auto &&...args)
    {
        return in(commands).trigger(std::forward<decltype(args)>(args)...);
    }
    static decltype(auto) refresh(TestObject<PellumCommands> auto &&commands) { return in(commands).refresh(); }
    static decltype(auto) setFrontWindow(TestObject<PellumCommands> auto &&commands, auto &&...args)
    {
        return in(commands).setFrontWindow(std::forward<decltype(args)>(args)...);
    }

    // RootView
    // The screen shown now, the banner (while shown) and the viewer overlay.
    static auto *screen(TestObject<RootView> auto &&view) { return in(view).screen_.data(); }
    static auto *voiceBanner(TestObject<RootView> auto &&view) { return in(view).banner_.data(); }
    static auto *writeBanner(TestObject<RootView> auto &&view) { return in(view).writeBanner_.data(); }
    static auto *imageViewer(TestObject<RootView> auto &&view) { return in(view).viewer_.data(); }

    // MainWindow
    static auto *rootView(TestObject<MainWindow> auto &&window) { return in(window).root_; }

    // SettingsWindow
    static auto *content(TestObject<SettingsWindow> auto &&window) { return in(window).content_.data(); }
    static decltype(auto) showsLockedNotice(TestObject<SettingsWindow> auto &&window)
    {
        return in(window).showsLockedNotice();
    }

    // Scenes
    static auto *mainWindow(TestObject<Scenes> auto &&scenes) { return in(scenes).main_.data(); }
    static decltype(auto) openSettings(TestObject<Scenes> auto &&scenes) { return in(scenes).openSettings(); }
    static auto *settingsWindow(TestObject<Scenes> auto &&scenes) { return in(scenes).settings_.data(); }
    // The sticky-note windows' group, when the build has one.
    static auto *stickers(TestObject<Scenes> auto &&scenes) { return in(scenes).stickers_.get(); }
    static decltype(auto) commands(TestObject<Scenes> auto &&scenes) { return in(scenes).commands(); }
};

} // namespace pellum
