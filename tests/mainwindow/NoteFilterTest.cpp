/*
 * Compares two pairs of functions that must give the same answer: FoldedSearch with
 * localizedContains on plain strings, and scopeNotes with UIState::notes on an opened vault.
 * Neither comparison states the expected result, so a change of matching or order that reaches
 * only one side fails here. The test on long texts does fix its answers, since there the position
 * of the hit is what counts.
 */
#include "mainwindow/MainWindowTestSupport.h"
#include "mainwindow/NoteFilter.h"

#include "app/TextCompare.h"
#include "app/UIState.h"

using namespace pellum;
using namespace pellum::test;

namespace {

TEST(FoldedSearch, AgreesWithTheSharedContainment)
{
    // All 130 pairs are tried. They mix composed and combining accents (Café is stored both ways),
    // dotted İ and dotless ı, a digraph in upper, lower and title case, a surrogate pair, and null
    // strings on either side.
    const QStringList haystacks = {
        QStringLiteral("çay saati"),
        QStringLiteral("Alışveriş listesi"),
        QStringLiteral("İSTANBUL"),
        QStringLiteral("Café"),
        QStringLiteral("Cafe\u0301 au lait"),
        QStringLiteral("ŞEHİR"),
        QStringLiteral("Ǆ ǆ Ångström"),
        QStringLiteral("日本語のノート"),
        QStringLiteral("emoji 😀 son"),
        QString(),
    };
    const QStringList needles = { QStringLiteral("cay"), QStringLiteral("ÇAY"), QStringLiteral("alis"),
        QStringLiteral("istanbul"), QStringLiteral("cafe"), QStringLiteral("CAFÉ"), QStringLiteral("sehir"),
        QStringLiteral("angstrom"), QStringLiteral("ǅ"), QStringLiteral("ノート"), QStringLiteral("😀 s"),
        QStringLiteral("x"), QString() };
    for (const QString &h : haystacks)
        for (const QString &n : needles)
            EXPECT_EQ(FoldedSearch(n).foundIn(h), localizedContains(h, n)) << h.toStdString() << " / " << n.toStdString();
}

TEST(FoldedSearch, FindsAHitPastTheFirstChunks)
{
    QString body;
    // Each round adds 12 UTF-16 units, so the ÇAY appended below starts at index 3600.
    for (int i = 0; i < 300; ++i)
        body += QStringLiteral("şöyle böyle ");
    EXPECT_FALSE(FoldedSearch(QStringLiteral("çay")).foundIn(body));
    EXPECT_TRUE(FoldedSearch(QStringLiteral("çay")).foundIn(body + QStringLiteral("ÇAY")));
    // A hit that straddles a chunk border.
    for (int cut = 250; cut < 270; ++cut) {
        // The needle takes in the last a of the run, so the match starts at cut - 1: index 249 in
        // the first round, 268 in the last.
        QString text = QString(cut, QLatin1Char('a')) + QStringLiteral("kahve");
        EXPECT_TRUE(FoldedSearch(QStringLiteral("AKAHVE")).foundIn(text)) << cut;
    }
}

class NoteFilterTest : public MainWindowTest { };

TEST_F(NoteFilterTest, SameNotesAndOrderAsTheViewStateQuery)
{
    auto note = [](const char *title, const char *modified, const char *notebook, QStringList tags, bool pinned,
                    const char *body) {
        NotePayload p = notePayloadIn(QString::fromUtf8(title), modified, QString::fromUtf8(notebook), tags, pinned);
        p.body = QString::fromUtf8(body);
        return p;
    };
    // Notes 1 and 4 share a date, so the order of ties is compared too, and note 4 spells İş with
    // a combining dot. Note 3 has İş both as notebook and as tag.
    seed({
        noteItem(noteID(1), note("Çay", "2024-06-01T09:00:00Z", "İş", { QStringLiteral("ev") }, false, "demli")),
        noteItem(noteID(2), note("kahve", "2024-06-01T11:00:00Z", "Kişisel", {}, true, "çay yok")),
        noteItem(noteID(3), note("Eski", "2024-05-01T09:00:00Z", "İş", { QStringLiteral("İş") }, false, "")),
        noteItem(noteID(4), note("Aynı", "2024-06-01T09:00:00Z", "I\u0307ş", {}, false, "")),
        noteItem(noteID(5), note("Çöpteki çay", "2024-06-01T10:00:00Z", "İş", {}, true, ""), true),
        noteItem(noteID(6), note("Sabit", "2024-04-01T09:00:00Z", "", { QStringLiteral("ev") }, true, "")),
    });
    open();
    const std::vector<NoteScope> scopes = { NoteScope::all(), NoteScope::pinned(), NoteScope::today(),
        NoteScope::trash(), NoteScope::shared(), NoteScope::passwords(), NoteScope::notebook(QStringLiteral("İş")),
        NoteScope::tag(QStringLiteral("ev")), NoteScope::tag(QStringLiteral("İş")) };
    const QStringList queries = { QString(), QStringLiteral(" \t"), QStringLiteral("cay"), QStringLiteral("EV"),
        QStringLiteral("yok"), QStringLiteral("\nçay") };
    for (const NoteScope &s : scopes)
        for (const QString &q : queries)
            EXPECT_EQ(scopeNotes(*vault, s, q, utc()), UIState::notes(*vault, s, q, utc()))
                << static_cast<int>(s.kind()) << " " << q.toStdString();
}

} // namespace
