/*
 * Translates key equivalents written in modifier glyphs into Qt key sequences and their display
 * text. Both functions rest on one fixed table: shortcutText asks shortcutKeys and falls back to
 * the given text when that finds nothing.
 */
#include "app/ui/Shortcuts.h"

#include <array>

namespace pellum {

namespace {

// The glyphs are a bare pointer, so they must be text that lives as long as the program, such as a
// literal.
struct ShortcutEntry {
    const char16_t *glyphs;
    QKeyCombination keys;
};

constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;

// The size must follow the number of rows: a row too many does not compile, and one too few leaves
// an entry with null glyphs.
const std::array<ShortcutEntry, 13> &table()
{
    static const std::array<ShortcutEntry, 13> entries { {
        { u"⌘N", QKeyCombination(ctrl, Qt::Key_N) }, // Yeni not
        { u"⇧⌘N", QKeyCombination(ctrlShift, Qt::Key_N) }, // Hızlı not
        { u"⌘K", QKeyCombination(ctrl, Qt::Key_K) }, // Ara veya komut yaz
        { u"⇧⌘F", QKeyCombination(ctrlShift, Qt::Key_F) }, // Odak modu
        { u"⌥⌘S", QKeyCombination(ctrlAlt, Qt::Key_S) }, // Şimdi senkronize et
        { u"⌃⌘L", QKeyCombination(ctrlShift, Qt::Key_L) }, // Kasayı kilitle
        { u"⌘Z", QKeyCombination(ctrl, Qt::Key_Z) }, // Geri Al
        { u"⇧⌘Z", QKeyCombination(ctrlShift, Qt::Key_Z) }, // Yinele
        { u"⌘X", QKeyCombination(ctrl, Qt::Key_X) }, // Kes
        { u"⌘C", QKeyCombination(ctrl, Qt::Key_C) }, // Kopyala
        { u"⌘V", QKeyCombination(ctrl, Qt::Key_V) }, // Yapıştır
        { u"⌘A", QKeyCombination(ctrl, Qt::Key_A) }, // Tümünü Seç
        { u"⌘Q", QKeyCombination(ctrl, Qt::Key_Q) }, // Çık
    } };
    return entries;
}

} // namespace

QKeySequence shortcutKeys(QStringView glyphs)
{
    // The match is exact, including the order of the glyphs: "⇧⌘N" is found, "⌘⇧N" is not.
    for (const ShortcutEntry &entry : table())
        if (glyphs == QStringView(entry.glyphs))
            return QKeySequence(entry.keys);
    return {};
}

QString shortcutText(QStringView glyphs)
{
    const QKeySequence keys = shortcutKeys(glyphs);
    if (keys.isEmpty())
        return glyphs.toString();
    return keys.toString(QKeySequence::NativeText);
}

} // namespace pellum
