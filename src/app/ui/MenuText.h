#pragma once

// User text (a notebook's name, a tag) in the title of an action, a menu or
// a button: Qt reads "&" there as the mark of a mnemonic, so "R&D" would be
// shown as "RD" and bind Alt+D. Every such title goes through menuText,
// which doubles each "&" so that it is shown as written and binds nothing.

#include <QString>

namespace pellum {

QString menuText(const QString &userText);

} // namespace pellum
