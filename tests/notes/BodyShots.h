#pragma once

// The note body view for the shots program, a note with every block kind in
// the light and the dark appearance: markdown-{light,dark}. Header only: the
// shots program is one file.

#include "app/ui/MarkdownAppearance.h"
#include "notes/MarkdownBodyView.h"
#include "support/Shots.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QPixmap>

#include <cmath>

namespace pellum::test {

inline const char *const kBodyShotNote = R"(# Haftalık plan
## Toplantı notları
### Küçük başlık

Bugün **önemli** bir toplantı var; *gündem* şöyle: `sprint-12`, [takvim](https://example.com/takvim) ve __esnek__ saatler.
İkinci satır aynı paragrafta kalır, uzun metin satır sonunda kendiliğinden kırılır ve okunaklı kalır.

- Birinci madde, **kalın** kısım
- İkinci madde \*kaçışlı\* yıldız
• Üçüncü madde

1. Sunumu hazırla
12. Bütçeyi gönder
2024. Yıl planı

- [ ] Müşteriyi ara
- [x] Raporu gönder
- [ ] Uzun bir görev metni, iki satıra taşacak kadar uzun olsun ki hizalama ve satır aralığı görünsün

> Ne ekersen onu biçersin. — **atasözü**

```
func hesapla(x: Int) -> Int {
    return x * 2 // **kalın değil**
}
```

---

Son paragraf: ğüşıöç ĞÜŞİÖÇ.)";

inline bool renderBodyShot(const QString &dir, const char *name, const MarkdownAppearance &appearance)
{
    // The note on its page, with a margin around it.
    constexpr int margin = 24;
    QWidget page;
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, appearance.palette.pageBackground);
    page.setPalette(palette);
    page.setAutoFillBackground(true);
    auto *view = new MarkdownBodyView(&page);
    view->setAppearance(appearance);
    view->setText(QString::fromUtf8(kBodyShotNote));
    page.resize(720 + 2 * margin, 400);
    view->setGeometry(margin, margin, 720, 400 - 2 * margin);
    page.show();
    QApplication::processEvents();
    // Tall enough for the whole note, so the picture shows every row.
    for (int i = 0; i < 4; ++i) {
        const int height = static_cast<int>(std::ceil(view->contentHeight())) + 2;
        page.resize(720 + 2 * margin, height + 2 * margin);
        view->setGeometry(margin, margin, 720, height);
        QApplication::processEvents();
    }
    return writeShot(page, QDir(dir).filePath(QString::fromLatin1(name)));
}

inline bool renderBodyShots(const QString &dir)
{
    const bool light = renderBodyShot(dir, "markdown-light.png", MarkdownAppearance::light());
    const bool dark = renderBodyShot(dir, "markdown-dark.png", MarkdownAppearance::dark());
    return light && dark;
}

} // namespace pellum::test
