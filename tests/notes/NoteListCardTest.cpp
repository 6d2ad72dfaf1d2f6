/*
 * Checks the cards of the note list at four levels: the content worked out from one note, the
 * model that keeps rows and their previews, the delegate that gives heights and paints, and the
 * view that joins them. Notes come from one small builder and the clock is pinned to UTC, so
 * labels don't depend on the machine. Many tests read counters through NotesTestAccess and compare
 * them before and after a step, to show that previews are reused and only nearby cards are
 * measured. Tests that need real geometry show the view, wait for it to be exposed and run pending
 * events before reading rectangles.
 */
#include "notes/NoteListCard.h"

#include "app/ui/ShownText.h"
#include "notes/NotesTestAccess.h"
#include "vault/VaultTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace pellum;
using namespace pellum::test;

namespace {

// Every note gets the same date, 09:30 UTC on 1 June 2024, which is where the "09:30" day label
// expected below comes from. Tags and the pin are set on the finished payload, since notePayload
// is only given the title, the body and the date.
Note makeNote(const QString &id, const QString &title, const QString &body = {}, const QStringList &tags = {},
    bool pinned = false)
{
    Note n;
    n.id = id;
    n.payload = notePayload(title, body, at("2024-06-01T09:30:00Z"));
    n.payload.tags = tags;
    n.payload.pinned = pinned;
    return n;
}

// The clock stands still: the date is parsed once and the lambda holds its own copy, so the
// context stays usable after this function returns and each call gives the same moment. The UTC
// zone keeps the shown hour the same on every machine.
DateContext utcAt(const char *now)
{
    DateContext c;
    c.zone = QTimeZone::utc();
    const Date fixed = at(now);
    c.now = [fixed] { return fixed; };
    return c;
}

// Folds text and accent into one string per chip, so a single comparison covers the chips' number,
// order, wording and accent. An accented "#a" becomes "#a*", a plain one stays "#a".
QStringList chipTexts(const NoteCardContent &c)
{
    QStringList out;
    for (const NoteCardChip &chip : c.chips)
        out.append(chip.text + (chip.accent ? QStringLiteral("*") : QString()));
    return out;
}

TEST(NoteListCard, TitleChipsAndAccents)
{
    // One of two boxes is ticked, hence "1/2 görev" below. In the second body the plain line
    // "metin" is no task, so the count there is "0/1 görev".
    const QString tasks = QStringLiteral("- [x] bir\n- [ ] iki");
    const QString open = QStringLiteral("metin\n- [ ] tek");
    struct Case {
        const char *name;
        Note note;
        bool selected;
        QString title;
        QStringList chips; // "*" marks an accented chip
        bool pinned;
    };
    // Only a title with nothing in it gets the placeholder; a single space is kept as it is. Tags
    // come before the task count and at most two are shown, so "okul" drops out. The accent needs
    // both a selected card and a tag: the selected note that has only tasks stays plain.
    const std::vector<Case> cases = {
        { "empty title", makeNote(QStringLiteral("a"), {}), false, QStringLiteral("Adsız not"), {}, false },
        { "title of one space", makeNote(QStringLiteral("a"), QStringLiteral(" ")), false, QStringLiteral(" "), {},
            false },
        { "pinned", makeNote(QStringLiteral("a"), QStringLiteral("P"), {}, {}, true), false, QStringLiteral("P"), {},
            true },
        { "three tags give two chips",
            makeNote(QStringLiteral("a"), QStringLiteral("T"), {},
                { QStringLiteral("iş"), QStringLiteral("ev"), QStringLiteral("okul") }),
            false, QStringLiteral("T"), { QStringLiteral("#iş"), QStringLiteral("#ev") }, false },
        { "tasks without tags are never accented", makeNote(QStringLiteral("a"), QStringLiteral("T"), tasks), true,
            QStringLiteral("T"), { QString::fromUtf8("1/2 görev") }, false },
        { "selected: first tag accented",
            makeNote(QStringLiteral("a"), QStringLiteral("T"), open, { QStringLiteral("a"), QStringLiteral("b") }), true,
            QStringLiteral("T"), { QStringLiteral("#a*"), QStringLiteral("#b"), QString::fromUtf8("0/1 görev") },
            false },
        { "unselected: all plain",
            makeNote(QStringLiteral("a"), QStringLiteral("T"), open, { QStringLiteral("a"), QStringLiteral("b") }),
            false, QStringLiteral("T"), { QStringLiteral("#a"), QStringLiteral("#b"), QString::fromUtf8("0/1 görev") },
            false },
    };
    // Noon on the day the notes are dated, so the label is the hour, 09:30.
    const DateContext context = utcAt("2024-06-01T12:00:00Z");
    for (const Case &c : cases) {
        // Adds the case name to each failure message in this round, as all cases share the same
        // expectations.
        SCOPED_TRACE(c.name);
        const NoteCardContent content = noteCardContent(c.note, c.selected, context);
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(chipTexts(content), c.chips);
        EXPECT_EQ(content.pinned, c.pinned);
        EXPECT_EQ(content.dayLabel, QStringLiteral("09:30"));
    }
}

TEST(NoteListCard, PreviewIsCutAndEmptyBodiesShowNone)
{
    const DateContext context = utcAt("2024-06-01T12:00:00Z");
    const NoteCardContent longOne
        = noteCardContent(makeNote(QStringLiteral("a"), QStringLiteral("T"), QString(500, QLatin1Char('x'))), false, context);
    // The 500 units are cut to 180 and the ellipsis is added after the cut, so the preview is 181
    // units long.
    EXPECT_EQ(longOne.preview, QString(180, QLatin1Char('x')) + QString::fromUtf8("…"));
    EXPECT_TRUE(noteCardContent(makeNote(QStringLiteral("a"), QStringLiteral("T")), false, context).preview.isEmpty());
    // The body isn't empty, but it holds nothing except a fenced code block, and that gives no
    // preview text.
    EXPECT_TRUE(
        noteCardContent(makeNote(QStringLiteral("a"), QStringLiteral("T"), QStringLiteral("```\nkod\n```")), false, context)
            .preview.isEmpty());
}

// The title repeats seven units 600,000 times, which makes 4.2 million, and is then cut to exactly
// four million. The content is checked first without a view, then the same note goes through the
// model and the painting.
TEST(NoteListCard, AHugeNoteIsShownInARowsWorthAndAtOnce)
{
    // Four million units of title and tag, two million of body on one line.
    const QString title = QStringLiteral("Başlık ").repeated(600'000).first(4'000'000);
    const QString tag = QString(4'000'000, QLatin1Char('e'));
    Note note = makeNote(QStringLiteral("a"), title, QString(2'000'000, QLatin1Char('x')), { tag });
    const DateContext context = utcAt("2024-06-01T12:00:00Z");
    const NoteCardContent content = noteCardContent(note, true, context);
    // Compared with shownLine of the whole title, so the test follows whatever bound that helper
    // sets instead of repeating a number.
    EXPECT_EQ(content.title, shownLine(title));
    // Stops the test here if there is no chip, because calling front() on an empty vector is
    // undefined.
    ASSERT_FALSE(content.chips.empty());
    EXPECT_EQ(content.chips.front().text, QStringLiteral("#") + shownLine(tag));
    EXPECT_EQ(content.preview, QString(180, QLatin1Char('x')) + QString::fromUtf8("…"));

    NoteListCardView view;
    view.resize(320, 600);
    view.cardDelegate()->setDateContext(context);
    view.setNotes({ note });
    EXPECT_EQ(view.cardModel()->data(view.cardModel()->index(0), Qt::DisplayRole).toString(), shownLine(title));
    // Started after the notes are set, so only showing and painting are timed. The grab renders
    // the view before it returns, so no event loop is needed. The limit is wide on purpose: it
    // catches work that grows with the full text, not a slow machine.
    QElapsedTimer painting;
    painting.start();
    view.show();
    view.grab();
    // Measured in full, the title alone took minutes.
    EXPECT_LT(painting.elapsed(), 30'000);
}

// The three flags stand for a preview, its second line and a row of chips. Each comparison
// switches on one more of them and is strict, so each part has to add height of its own.
TEST(NoteListCard, HeightFollowsWhatTheCardShows)
{
    const int bare = NoteCardDelegate::cardHeight(false, false, false);
    const int oneLine = NoteCardDelegate::cardHeight(true, false, false);
    const int twoLines = NoteCardDelegate::cardHeight(true, true, false);
    const int chips = NoteCardDelegate::cardHeight(true, true, true);
    EXPECT_LT(bare, oneLine);
    EXPECT_LT(oneLine, twoLines);
    EXPECT_LT(twoLines, chips);
}

TEST(NoteListCard, ModelKeepsPreviewsOfUnchangedNotes)
{
    NoteCardModel model;
    std::vector<Note> notes;
    for (int i = 0; i < 3; ++i)
        notes.push_back(makeNote(QString::number(i), QStringLiteral("T"), QStringLiteral("gövde %1").arg(i)));
    model.setNotes(notes);
    for (int row = 0; row < 3; ++row)
        model.preview(row);
    // Each row was asked once after the list was set, so three previews were worked out.
    EXPECT_EQ(NotesTestAccess::previewsComputed(model), 3);
    // Reordered, one body changed: only that one is worked out again.
    std::vector<Note> next = { notes[2], notes[0], notes[1] };
    // Index 1 of the new order is the note with ID "0", so its preview is the one that must be
    // replaced. The notes "2" and "1" only changed rows and must be found again by what they are,
    // not by where they were: 3 + 1 = 4.
    next[1].payload.body = QStringLiteral("yeni");
    model.setNotes(next);
    for (int row = 0; row < 3; ++row)
        model.preview(row);
    EXPECT_EQ(NotesTestAccess::previewsComputed(model), 4);
    EXPECT_EQ(model.preview(1), QStringLiteral("yeni"));
    // The new order is 2, 0, 1, so ID "1" is now in the last row and row 0 holds ID "2".
    EXPECT_EQ(model.rowOf(QStringLiteral("1")), 2);
    EXPECT_EQ(model.data(model.index(0), NoteCardModel::IDRole).toString(), QStringLiteral("2"));
}

// What the model lets go of (its own notes, worked-out previews) is
// overwritten only where it was the last holder: the caller's notes and a
// preview still held elsewhere stay whole, and rows that move, go or come
// keep their own previews.
TEST(NoteListCard, ModelWipesOnlyWhatNobodyElseHolds)
{
    // Declared outside the block that holds the model: showList takes a pointer to this list,
    // which must outlive the model that reads through it.
    std::vector<Note> notes;
    for (int i = 0; i < 6; ++i)
        notes.push_back(makeNote(QString::number(i), QStringLiteral("Başlık %1").arg(i),
            QStringLiteral("gizli gövde %1\nikinci satır").arg(i), { QStringLiteral("etiket") }));
    const std::vector<Note> kept = notes;
    QString heldPreview;
    {
        NoteCardModel model;
        model.setNotes(notes);
        for (int row = 0; row < 6; ++row)
            model.preview(row);
        // A second holder of the preview of row 2. The next call drops that row from the model,
        // and this string has to come through unharmed.
        heldPreview = model.preview(2);
        // Five of the six notes leave the model here, while row 0 stays and must still give its
        // full preview.
        model.setNotes({ notes[0] });
        // The line break in the body shows as one space in the preview.
        EXPECT_EQ(model.preview(0), QStringLiteral("gizli gövde 0 ikinci satır"));

        // Over a list kept elsewhere: rows move, go and come.
        model.showList(&notes, { 0, 1, 2, 3, 4 });
        for (int row = 0; row < 5; ++row)
            model.preview(row);
        // The positions go from 0,1,2,3,4 to 1,2,3,0,4 by the move, to 1,3,0,4 by the removal and
        // to 5,1,3,0,4 by the insertion. The changed row 2 is then the note at position 3, whose
        // preview is worked out again from a body that is the same as before.
        model.moveRow(0, 3);
        model.removeRowAt(1);
        model.insertPosition(0, 5);
        model.rowChanged(2);
        std::vector<QString> shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown.push_back(model.preview(row));
        // Built from the positions the model reports, so a preview left behind at its old row, or
        // attached to another note, shows up as a difference.
        std::vector<QString> expected;
        for (const NoteCardModel::Position position : model.positions())
            expected.push_back(QStringLiteral("gizli gövde %1 ikinci satır").arg(position));
        EXPECT_EQ(shown, expected);
        // Lets go of the rows explicitly while the list and the held preview are still alive; the
        // model itself is destroyed right after.
        model.clear();
    }
    // Compared with a literal after the model is gone, so any overwriting of the held text would
    // show.
    EXPECT_EQ(heldPreview, QStringLiteral("gizli gövde 2 ikinci satır"));
    ASSERT_EQ(notes.size(), kept.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].payload.body, kept[i].payload.body);
        EXPECT_EQ(notes[i].payload.title, kept[i].payload.title);
        EXPECT_EQ(notes[i].payload.tags, kept[i].payload.tags);
    }
}

// Guards the cost of a long list. Every third note has a tag, so the cards don't all have the same
// height.
TEST(NoteListCard, TenThousandCardsPaintOnlyWhatIsInView)
{
    NoteListCardView view;
    std::vector<Note> notes;
    notes.reserve(10000);
    for (int i = 0; i < 10000; ++i)
        notes.push_back(makeNote(QStringLiteral("id-%1").arg(i), QStringLiteral("Not %1").arg(i),
            QStringLiteral("Satır %1 ve biraz metin").arg(i), i % 3 == 0 ? QStringList { QStringLiteral("etiket") } : QStringList {}));
    view.resize(360, 600);
    view.setNotes(std::move(notes));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    view.grab();
    // The counter runs on over the life of the delegate, so it already includes paints caused by
    // showing the view as well as by the grab. The limit of 60 leaves room for several passes over
    // a view 600 high, but not for painting the whole list.
    const qsizetype firstPaints = NotesTestAccess::paintCount(view.cardDelegate());
    EXPECT_GT(firstPaints, 0);
    EXPECT_LT(firstPaints, 60);
    view.scrollToBottom();
    QCoreApplication::processEvents();
    // Taken after the events that follow the scroll, so paints caused by scrolling aren't counted
    // against the next grab.
    const qsizetype before = NotesTestAccess::paintCount(view.cardDelegate());
    view.grab();
    EXPECT_LT(NotesTestAccess::paintCount(view.cardDelegate()) - before, 60);
    // Only the cards near the view were measured: the first ones, and the
    // last ones once scrolled to; painting reuses their previews.
    EXPECT_LT(NotesTestAccess::previewsComputed(view.cardModel()), 200);
    // Nothing changes between this reading and the next grab, so painting again must not work out
    // a single preview.
    const qsizetype measured = NotesTestAccess::previewsComputed(view.cardModel());
    view.grab();
    EXPECT_EQ(NotesTestAccess::previewsComputed(view.cardModel()), measured);
}

TEST(NoteListCard, CardsMeasuredWhenTheyComeNearTheViewLeaveEvenGaps)
{
    // Cards of every shape, in an order no estimate fits: with and without
    // chips, one-line and two-line previews, no preview.
    NoteListCardView view;
    const QString longBody = QStringLiteral("Sesli notları yazıya döken küçük bir araç ve daha fazlası burada.");
    std::vector<Note> notes;
    for (int i = 0; i < 3000; ++i) {
        // Since 7 leaves 2 when divided by 5, the shapes run 0, 2, 4, 1, 3 and then repeat. Shape
        // 0 has no preview, 1 a short one, 2 a long one, 3 a long one with a tag, and 4 a task
        // line, the long text and a tag. Neighbouring cards therefore always differ.
        const int shape = (i * 7) % 5;
        const QString body = shape == 0 ? QString() : shape == 1 ? QStringLiteral("kısa") : longBody;
        const QStringList tags = shape >= 3 ? QStringList { QStringLiteral("etiket") } : QStringList {};
        notes.push_back(makeNote(QStringLiteral("id-%1").arg(i), QStringLiteral("Not %1").arg(i),
            shape == 4 ? QStringLiteral("- [ ] görev\n") + longBody : body, tags));
    }
    view.resize(260, 500);
    view.setNotes(std::move(notes));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    QScrollBar *bar = view.verticalScrollBar();
    const NoteCardModel &model = *view.cardModel();
    // The viewport's width, not the view's, is what the heights are checked against, because a
    // frame or scroll bar can take part of the 260. It is read once, which holds as long as this
    // test doesn't resize the view.
    const int width = view.viewport()->width();
    // Every card in view has its measured height and starts where the one
    // above ends.
    const auto checkView = [&](const char *where) {
        SCOPED_TRACE(where);
        int checked = 0;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QRect r = view.visualRect(model.index(row));
            // Cards wholly above or below the viewport are passed over, while those cut by an edge
            // are still checked.
            if (r.bottom() < 0 || r.top() > view.viewport()->height())
                continue;
            EXPECT_TRUE(model.isMeasured(row)) << row;
            EXPECT_EQ(r.height(), NoteCardDelegate::measuredHeight(model, row, width)) << row;
            if (row > 0) {
                // QRect::bottom() is the last row of pixels inside the card, hence the + 1: a card
                // at top 0 with height 80 has bottom 79, and the next one must start at 80. Row 0
                // has no card above it and is left out.
                EXPECT_EQ(r.top(), view.visualRect(model.index(row - 1)).bottom() + 1) << row;
            }
            ++checked;
        }
        // Without this the loop could pass by finding no card in view at all.
        EXPECT_GT(checked, 2);
    };
    checkView("top");
    // Scrolling down a frame at a time, a jump to the middle, the end.
    for (int i = 0; i < 20; ++i) {
        // Events run after every step, so each stop is laid out before the next one. A single jump
        // of 1800 would skip the stops in between.
        bar->setValue(bar->value() + 90);
        QCoreApplication::processEvents();
    }
    checkView("scrolled");
    // Lands far from the cards seen so far, so those in view must be measured on arrival although
    // many above them were passed over.
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    checkView("middle");
    view.scrollToBottom();
    QCoreApplication::processEvents();
    checkView("bottom");
    // Measuring the last cards can change the total height, so the bar must still stand at its new
    // end and the last card must end within the viewport.
    EXPECT_EQ(bar->value(), bar->maximum());
    const QRect last = view.visualRect(model.index(model.rowCount() - 1));
    EXPECT_LE(last.bottom(), view.viewport()->height());
    // A third of the 3000 notes: neither the jump nor going to the end may work out the previews
    // of everything in between.
    EXPECT_LT(NotesTestAccess::previewsComputed(model), 1000);
}

TEST(NoteListCard, CardsAreMeasuredAgainWhenTheWidthChanges)
{
    NoteListCardView view;
    // A preview that takes two lines in a narrow list and one in a wide one,
    // between cards of other shapes.
    const QString preview = QStringLiteral("Sesli notları yazıya döken küçük bir araç.");
    std::vector<Note> notes = { makeNote(QStringLiteral("a"), QStringLiteral("Bir"), preview, { QStringLiteral("x") }),
        makeNote(QStringLiteral("b"), QStringLiteral("İki"), preview),
        makeNote(QStringLiteral("c"), QStringLiteral("Üç"), QStringLiteral("kısa")),
        makeNote(QStringLiteral("d"), QStringLiteral("Dört"), preview) };
    view.resize(200, 600);
    view.setNotes(std::move(notes));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    const auto rect = [&](int row) { return view.visualRect(view.cardModel()->index(row)); };
    const int oneLine = NoteCardDelegate::cardHeight(true, false, false);
    const int twoLines = NoteCardDelegate::cardHeight(true, true, false);
    // If both heights were equal, the checks below would pass at any width and show nothing.
    ASSERT_LT(oneLine, twoLines);
    EXPECT_EQ(rect(1).height(), twoLines);
    // The view starts at 200, so the width goes wide, narrow and wide again. Heights kept from an
    // earlier width would show up in rows 1 and 3, while the short text in row 2 takes one line
    // throughout.
    for (const int width : { 600, 200, 600 }) {
        view.resize(width, 600);
        QCoreApplication::processEvents();
        const bool wide = width == 600;
        EXPECT_EQ(rect(1).height(), wide ? oneLine : twoLines) << width;
        EXPECT_EQ(rect(2).height(), oneLine) << width;
        EXPECT_EQ(rect(3).height(), wide ? oneLine : twoLines) << width;
        // Every card starts where the one above ends: the gaps are even.
        for (int row = 1; row < 4; ++row)
            EXPECT_EQ(rect(row).top() - rect(row - 1).bottom(), rect(1).top() - rect(0).bottom()) << width;
    }
}

// Rows over a list kept elsewhere: new positions come as rows removed and
// inserted where the rows both have keep their order, and as one reset
// where they do not; rows kept keep their worked-out previews.
TEST(NoteListCard, ModelOverAListChangesOnlyTheRowsThatComeAndGo)
{
    // The models below read this list through a pointer, so it is declared before them and stays
    // unchanged through all cases.
    std::vector<Note> list;
    for (int i = 0; i < 10; ++i)
        list.push_back(makeNote(QString::number(i), QStringLiteral("T"), QStringLiteral("gövde %1").arg(i)));
    using P = std::vector<NoteCardModel::Position>;
    // In "both", going from 1,3,5,7 to 0,3,4,7,8 keeps 3 and 7 in their order, so 1 and 5 are
    // removed and 0, 4 and 8 inserted. A reset is expected when kept rows swap places, and also
    // when no row is common to both, as in "nothing kept" and "emptied".
    const struct {
        const char *name;
        P from;
        P to;
        bool reset;
    } cases[] = {
        { "narrowed", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, { 1, 3, 5 }, false },
        { "widened", { 1, 3, 5 }, { 0, 1, 2, 3, 5, 9 }, false },
        { "both", { 1, 3, 5, 7 }, { 0, 3, 4, 7, 8 }, false },
        { "reordered", { 0, 1, 2 }, { 2, 1, 0 }, true },
        { "nothing kept", { 0, 1 }, { 5, 6 }, true },
        { "emptied", { 0, 1 }, {}, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NoteCardModel model;
        model.showList(&list, c.from);
        for (int row = 0; row < model.rowCount(); ++row)
            model.preview(row);
        const qsizetype computed = NotesTestAccess::previewsComputed(model);
        // The spies are set up after showList, so only the signals of showPositions are counted.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.showPositions(c.to);
        EXPECT_EQ(model.positions(), c.to);
        EXPECT_EQ(resets.count(), c.reset ? 1 : 0);
        // The two ways exclude each other: a reset must come without row signals, and a change
        // without a reset must send at least one.
        EXPECT_EQ(inserted.isEmpty() && removed.isEmpty(), c.reset || c.from == c.to);
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(model.data(model.index(row), NoteCardModel::IDRole).toString(),
                QString::number(c.to[static_cast<std::size_t>(row)]));
        // Only the rows new to the list are worked out again.
        for (int row = 0; row < model.rowCount(); ++row)
            model.preview(row);
        // Counts the positions that weren't there before. For "widened" these are 0, 2 and 9, so
        // three previews; for "reordered" there are none, so even a reset has to carry the known
        // previews over.
        qsizetype fresh = 0;
        for (NoteCardModel::Position p : c.to)
            fresh += std::find(c.from.begin(), c.from.end(), p) == c.from.end() ? 1 : 0;
        EXPECT_EQ(NotesTestAccess::previewsComputed(model) - computed, fresh);
    }
}

// A row moved by hand keeps its preview; one whose note changed loses it.
TEST(NoteListCard, ModelMovesAndRedrawsSingleRows)
{
    std::vector<Note> list;
    for (int i = 0; i < 4; ++i)
        list.push_back(makeNote(QString::number(i), QStringLiteral("T"), QStringLiteral("gövde %1").arg(i)));
    NoteCardModel model;
    model.showList(&list, { 0, 1, 2, 3 });
    for (int row = 0; row < 4; ++row)
        model.preview(row);
    // The second argument is the row where the card ends up. The first move turns 0,1,2,3 into
    // 3,0,1,2, and the second takes 0 from row 1 to row 3, giving 3,1,2,0.
    model.moveRow(3, 0);
    model.moveRow(1, 3);
    EXPECT_EQ(model.positions(), (std::vector<NoteCardModel::Position> { 3, 1, 2, 0 }));
    // The list is changed directly, which the model can't notice by itself. The call to rowChanged
    // is what makes it drop the old preview and tell its views; row 2 happens to hold position 2
    // here.
    list[2].payload.body = QStringLiteral("yeni");
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.rowChanged(2);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.preview(2), QStringLiteral("yeni"));
    EXPECT_EQ(model.preview(3), QStringLiteral("gövde 0"));
    // Four from the first round and one for the changed note. The moved note "0", read at row 3,
    // adds nothing.
    EXPECT_EQ(NotesTestAccess::previewsComputed(model), 5);
    model.removeRowAt(0);
    // Takes the row first and the position in the list second. After the removal the rows are
    // 1,2,0, and putting position 3 at row 1 gives 1,3,2,0.
    model.insertPosition(1, 3);
    EXPECT_EQ(model.positions(), (std::vector<NoteCardModel::Position> { 1, 3, 2, 0 }));
    EXPECT_EQ(model.rowOf(QStringLiteral("2")), 2);
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(NoteListCard, SelectionFromOutsideIsQuietAndClicksAreReported)
{
    NoteListCardView view;
    view.resize(360, 400);
    view.setNotes({ makeNote(QStringLiteral("a"), QStringLiteral("A")), makeNote(QStringLiteral("b"), QStringLiteral("B")) });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Created before the selection is set from code, so a signal sent by that call would be
    // counted.
    QSignalSpy chosen(&view, &NoteListCardView::noteChosen);
    view.setSelectedNoteID(QStringLiteral("b"));
    EXPECT_EQ(NotesTestAccess::selectedNoteID(view), QStringLiteral("b"));
    EXPECT_EQ(chosen.count(), 0);

    // The selection survives a new list that still holds the note.
    view.setNotes({ makeNote(QStringLiteral("b"), QStringLiteral("B2")), makeNote(QStringLiteral("c"), QStringLiteral("C")) });
    // Note "b" moved from row 1 to row 0 and has a new title, so the selection follows the ID and
    // not the row.
    EXPECT_EQ(NotesTestAccess::selectedNoteID(view), QStringLiteral("b"));
    EXPECT_EQ(chosen.count(), 0);

    const QRect second = view.visualRect(view.model()->index(1, 0));
    // The click goes to the viewport because visualRect gives viewport coordinates. Row 1 of the
    // new list is "c", the ID the signal must carry.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("c"));

    // An empty optional clears the selection, and reading it back gives an empty optional too, not
    // an empty string.
    view.setSelectedNoteID(std::nullopt);
    EXPECT_EQ(NotesTestAccess::selectedNoteID(view), std::nullopt);
}

} // namespace
