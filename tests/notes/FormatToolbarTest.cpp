#include "notes/FormatToolbar.h"

#include "notes/NoteCardParts.h"
#include "notes/NotesTestAccess.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

using namespace pellum;

namespace {

using Item = FormatToolbar::Item;
using Kind = Item::Kind;

Item button(const char *symbol, const char *label, bool enabled = true, double opacity = 1.0)
{
    return { Kind::button, QString::fromUtf8(symbol), QString::fromUtf8(label), enabled, opacity };
}
const Item separator { Kind::separator, {}, {}, true, 1.0 };
const Item space { Kind::space, {}, {}, true, 1.0 };
const Item done { Kind::done, QStringLiteral("check"), QStringLiteral("Bitti"), true, 1.0 };

std::vector<Item> head(bool canUndo, bool canRedo)
{
    return { button("arrow-back-up", "Geri al", canUndo, canUndo ? 1.0 : 0.35),
        button("arrow-forward-up", "Yinele", canRedo, canRedo ? 1.0 : 0.35), separator };
}

template <typename... Parts> std::vector<Item> join(const Parts &...parts)
{
    std::vector<Item> out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

FormatToolbar::Config config(bool compact, bool editing, bool record, bool image)
{
    FormatToolbar::Config c;
    c.compact = compact;
    c.editing = editing;
    c.canUndo = true;
    c.canRedo = false;
    if (record)
        c.record = [] { };
    if (image)
        c.requestImage = [](ImageSourceRequest) { };
    return c;
}

TEST(FormatToolbar, ItemsOfTheFullAndTheCompactForm)
{
    const std::vector<Item> fullSnippets = { button("hash", "Başlık"), button("bold", "Kalın"),
        button("italic", "İtalik"), separator, button("list-check", "Yapılacaklar listesi"),
        button("list", "Madde listesi"), button("code", "Kod"), separator,
        button("link", "Bağlantı"), button("bulb", "İpucu kutusu") };
    const std::vector<Item> compactSnippets = { button("hash", "Başlık"), button("bold", "Kalın"),
        button("list-check", "Yapılacaklar listesi"), button("list", "Madde listesi"),
        button("bulb", "İpucu kutusu") };
    const std::vector<Item> media = { separator, button("microphone", "Ses kaydet"), button("photo", "Görsel ekle") };
    const std::vector<Item> none;
    struct Case {
        const char *name;
        FormatToolbar::Config config;
        std::vector<Item> expected;
    };
    const std::vector<Case> cases = {
        { "full, editing, with media", config(false, true, true, true),
            join(head(true, false), fullSnippets, media, std::vector<Item> { separator, done }) },
        { "full, not editing, no media", config(false, false, false, false), join(head(true, false), fullSnippets) },
        { "full, only the image", config(false, false, false, true),
            join(head(true, false), fullSnippets, std::vector<Item> { separator, button("photo", "Görsel ekle") }) },
        { "compact, editing, with media", config(true, true, true, true),
            join(head(true, false), compactSnippets, media, std::vector<Item> { space, done }) },
        { "compact, not editing, no media", config(true, false, false, false),
            join(head(true, false), compactSnippets, none) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FormatToolbar bar(c.config);
        bar.resize(800, bar.sizeHint().height());
        EXPECT_EQ(NotesTestAccess::items(bar), c.expected);
    }
}

TEST(FormatToolbar, CompactFormDropsTheHintBoxWhenItDoesNotFit)
{
    const FormatToolbar::Config c = config(true, true, true, true);
    const int with = FormatToolbar::idealWidth(c, true);
    const int without = FormatToolbar::idealWidth(c, false);
    // Nine buttons of 34, two separators, the done button, padding 6 twice.
    EXPECT_EQ(with, 9 * 34 + 2 * 9 + 44 + 12);
    EXPECT_EQ(without, with - 34);
    FormatToolbar bar(c);
    bar.show();
    for (const auto &[width, hint] : std::vector<std::pair<int, bool>> { { with + 40, true }, { with, true },
             { with - 1, false }, { without - 20, false } }) {
        SCOPED_TRACE(width);
        bar.resize(width, bar.sizeHint().height());
        EXPECT_EQ(NotesTestAccess::showsHintBox(bar), hint);
    }
    // The full form always keeps it.
    FormatToolbar full(config(false, false, false, false));
    full.resize(100, 44);
    EXPECT_TRUE(NotesTestAccess::showsHintBox(full));
}

TEST(FormatToolbar, TheDoneButtonStaysInsideTheBarInEveryForm)
{
    // The full bar, the compact bar with the hint box and the compact bar
    // that dropped it, each at the size its layout asks for.
    struct Form {
        const char *name;
        bool compact;
        bool narrow;
        int padding;
    };
    for (const Form &form : { Form { "full", false, false, 5 }, Form { "compact", true, false, 6 },
             Form { "compact without hint", true, true, 6 } }) {
        SCOPED_TRACE(form.name);
        const FormatToolbar::Config c = config(form.compact, true, true, true);
        FormatToolbar bar(c);
        const int width = form.narrow ? FormatToolbar::idealWidth(c, false) : bar.sizeHint().width();
        bar.resize(width, bar.sizeHint().height());
        bar.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(NotesTestAccess::showsHintBox(bar), !form.narrow);
        QAbstractButton *doneButton = bar.findChild<QAbstractButton *>(QStringLiteral("done"));
        ASSERT_NE(doneButton, nullptr);
        ASSERT_TRUE(doneButton->isVisible());
        const QRect inside = bar.rect().adjusted(form.padding, form.padding, -form.padding, -form.padding);
        EXPECT_TRUE(inside.contains(doneButton->geometry()))
            << doneButton->geometry().y() << "+" << doneButton->height() << " in " << bar.height();
        EXPECT_EQ(doneButton->height(), bar.height() - 2 * form.padding);
    }
}

TEST(FormatToolbar, ButtonsCallTheEditorsActions)
{
    std::vector<FormatSnippet> inserted;
    int undos = 0;
    int redos = 0;
    int dones = 0;
    int records = 0;
    std::vector<ImageSourceRequest> images;
    FormatToolbar::Config c;
    c.editing = true;
    c.insert = [&](FormatSnippet s) { inserted.push_back(s); };
    c.undo = [&] { ++undos; };
    c.redo = [&] { ++redos; };
    c.done = [&] { ++dones; };
    c.record = [&] { ++records; };
    c.requestImage = [&](ImageSourceRequest r) { images.push_back(r); };
    c.canUndo = false;
    c.canRedo = true;
    FormatToolbar bar(c);
    bar.show();
    bar.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bar));
    for (SymbolButton *b : bar.findChildren<SymbolButton *>())
        b->click();
    EXPECT_EQ(inserted,
        (std::vector<FormatSnippet> { FormatSnippet::heading, FormatSnippet::bold, FormatSnippet::italic,
            FormatSnippet::task, FormatSnippet::bullet, FormatSnippet::code, FormatSnippet::link, FormatSnippet::quote }));
    EXPECT_EQ(undos, 0); // dimmed and inactive
    EXPECT_EQ(redos, 1);
    EXPECT_EQ(dones, 1);
    EXPECT_EQ(records, 1);
    EXPECT_EQ(images, std::vector<ImageSourceRequest> { ImageSourceRequest::file });

    // canUndo passed in later makes the button active at once.
    c.canUndo = true;
    bar.setConfig(c);
    EXPECT_EQ(NotesTestAccess::items(bar).front(), button("arrow-back-up", "Geri al", true, 1.0));
    bar.findChildren<SymbolButton *>().front()->click();
    EXPECT_EQ(undos, 1);

    // Escape reaches done only in edit mode.
    QTest::keyClick(&bar, Qt::Key_Escape);
    EXPECT_EQ(dones, 2);
    c.editing = false;
    bar.setConfig(c);
    QTest::keyClick(&bar, Qt::Key_Escape);
    EXPECT_EQ(dones, 2);
}

// What the editor appends for each snippet, and whether it first breaks the
// line of a body that does not end in one.
TEST(FormatToolbar, SnippetTextsAndTheirLineFeeds)
{
    struct Case {
        FormatSnippet snippet;
        const char *text;
        bool lineFeedFirst;
    };
    const std::vector<Case> cases = {
        { FormatSnippet::heading, "## ", true },
        { FormatSnippet::bold, "**kalın**", false },
        { FormatSnippet::italic, "_italik_", false },
        { FormatSnippet::bullet, "- ", true },
        { FormatSnippet::task, "- [ ] ", true },
        { FormatSnippet::code, "```\n\n```", true },
        { FormatSnippet::link, "[bağlantı](https://)", false },
        { FormatSnippet::quote, "> ", true },
    };
    ASSERT_EQ(cases.size(), kAllFormatSnippets.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(QString::fromUtf8(cases[i].text).toStdString());
        EXPECT_EQ(kAllFormatSnippets[i], cases[i].snippet);
        EXPECT_EQ(snippetText(cases[i].snippet), QString::fromUtf8(cases[i].text));
        EXPECT_EQ(isLineSnippet(cases[i].snippet), cases[i].lineFeedFirst);
    }
}

} // namespace
