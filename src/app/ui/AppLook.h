#pragma once

// The interface's start-up, the same for the application and for every
// program that draws its screens: the fonts the interface is set in, the
// application style and the theme read from the user's defaults.

#include "app/ui/AppTheme.h"

#include <memory>

namespace pellum {

namespace platform {
class UserDefaults;
} // namespace platform

// The interface's families: body text and code.
inline constexpr const char *kInterfaceFamily = "Inter";
inline constexpr const char *kCodeFamily = "JetBrains Mono";

// Registers Inter and JetBrains Mono from the fonts installed with the
// application when the font database does not list them yet. Returns false
// when a family is still missing afterwards (the interface then falls back
// to the platform's default font).
bool loadInterfaceFonts();

// Installs Qt's own Turkish texts (the file dialogs, message boxes and the
// text fields' context menus) from the distribution's Qt translations.
// Returns false when they are not installed; Qt's texts then stay English.
bool loadQtTranslations();

// The interface speaks Turkish whatever LANG says: QLocale() (dates,
// numbers, sizes, the file types' names) is Turkish from here on, and Qt's
// own texts are (loadQtTranslations). Call it once the application object
// exists.
void useTurkishInterfaceLanguage();

// Loads the fonts, the Turkish locale and Qt's Turkish texts, installs the application style,
// the interface font and the stored theme. With `followDesktop` the
// "system" appearance follows the desktop's colour scheme; programs that
// draw shots pass false.
std::unique_ptr<AppTheme> startInterface(platform::UserDefaults &defaults, bool followDesktop = true);

} // namespace pellum
