// Note export: the file names a job plans and the Markdown and plain texts
// of a note.

#include "documents/ExportFileNames.h"
#include "documents/ExportJob.h"
#include "documents/ExportText.h"
#include "vault/LocalStore.h"
#include "vault/Sealing.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace pellum {
namespace {

// Checks how a note export names its files and renders notes as Markdown and plain text, mostly by
// comparing exact strings. Small builders make attachments, notes and single-note jobs, which go
// straight into the naming, planning and text functions. The vault test takes a longer path: it
// creates notes under a controlled clock and lets the job collect them from a notebook. Name
// clashes are tracked in a set that the caller passes from call to call, so the order of those
// calls decides which name gets a counter.
QString repeated(const QString &piece, int n)
{
    // The count is of pieces, not of QChars: one flag emoji is a single piece but four UTF-16
    // units. A count of zero or less gives an empty string.
    QString out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

AttachmentMeta attachment(const QString &id, const QString &name, const QString &mime)
{
    AttachmentMeta meta;
    meta.id = id;
    meta.name = name;
    meta.mime = mime;
    meta.size = 10;
    return meta;
}

// Every note gets the same id and a default date, so tests that hold several notes must tell them
// apart by position or title.
ExportNote note(const QString &title, const QString &body = {}, std::vector<AttachmentMeta> attachments = {})
{
    return ExportNote { QStringLiteral("n"), title, body, Date {}, std::move(attachments) };
}

// Wraps one note as a single-note scope. With that scope the output extension depends on both the
// format and whether the note has attachments, while a notebook scope gives an archive.
ExportJob noteJob(const ExportNote &n, ExportFormat format)
{
    return ExportJob { ExportJob::NoteScope { n }, format };
}

TEST(ExportFileNames, OutputNamesOfNotesAndNotebooks)
{
    struct Case {
        ExportJob job;
        QString name;
    };
    // Forbidden characters, control characters and the right-to-left override each become one
    // dash, and spaces and dots are stripped from the ends. So "../../etc/passwd" turns into
    // "..-..-etc-passwd" and then loses its leading dots, leaving "-..-etc-passwd". A title with
    // nothing left takes the fallback name. Markdown with an attachment needs a zip to carry the
    // extra file, but docx stays a single file.
    const std::vector<Case> cases = {
        { noteJob(note(QString()), ExportFormat::pdf), QStringLiteral("Adsız not.pdf") },
        { noteJob(note(QStringLiteral(" . .. ")), ExportFormat::pdf), QStringLiteral("Adsız not.pdf") },
        { ExportJob { ExportJob::NotebookScope { QStringLiteral("İş/Ev: 2024?"), {} }, ExportFormat::pdf },
            QStringLiteral("İş-Ev- 2024-.zip") },
        { noteJob(note(QStringLiteral("a\nb\tc\u202Ed")), ExportFormat::txt), QStringLiteral("a-b-c-d.txt") },
        { noteJob(note(QStringLiteral("\u202Eevil")), ExportFormat::md), QStringLiteral("-evil.md") },
        { noteJob(note(QStringLiteral("../../etc/passwd")), ExportFormat::md), QStringLiteral("-..-etc-passwd.md") },
        { noteJob(note(QStringLiteral("Rapor")), ExportFormat::md), QStringLiteral("Rapor.md") },
        { noteJob(note(QStringLiteral("Rapor"), {}, { attachment(QStringLiteral("a"), QStringLiteral("x.png"), QStringLiteral("image/png")) }),
              ExportFormat::md),
            QStringLiteral("Rapor.zip") },
        { noteJob(note(QStringLiteral("Rapor"), {}, { attachment(QStringLiteral("a"), QStringLiteral("x.png"), QStringLiteral("image/png")) }),
              ExportFormat::docx),
            QStringLiteral("Rapor.docx") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(c.job.outputFileName(), c.name);
    }
}

// Two limits apply together, one on characters and one on UTF-8 bytes, and both include the
// extension. Trimming has to come after the cut: 94 letters followed by " . x" are cut to 95
// characters, which leaves a trailing space that must still go.
TEST(ExportFileNames, LongNamesKeepTheirExtensionWithinTheLimits)
{
    // 150 one-byte characters: 95 of them beside ".docx".
    const QString docx = noteJob(note(repeated(QStringLiteral("a"), 150)), ExportFormat::docx).outputFileName();
    // 95 letters plus the five characters of ".docx" make exactly 100.
    EXPECT_EQ(docx, repeated(QStringLiteral("a"), 95) + QStringLiteral(".docx"));
    // 120 three-byte characters: 96 by count, then 78 (234 bytes) by bytes.
    const QString txt = noteJob(note(repeated(QStringLiteral("\u20AC"), 120)), ExportFormat::txt).outputFileName();
    // 78 euro signs take 234 bytes and ".txt" adds 4, giving 238; one more sign would make 241.
    EXPECT_EQ(txt, repeated(QStringLiteral("\u20AC"), 78) + QStringLiteral(".txt"));
    // A character is a grapheme: a flag (8 bytes) is never cut in half.
    const QString flags = fitFileName(repeated(QStringLiteral("🇹🇷"), 120), QStringLiteral(".md"));
    // 29 flags and ".md" come to 235 bytes, and a thirtieth would make 243. The byte limit decides
    // here, since by count alone 97 flags would fit.
    EXPECT_EQ(flags, repeated(QStringLiteral("🇹🇷"), 29) + QStringLiteral(".md"));
    // The base never ends in a space or a dot after the cut.
    EXPECT_EQ(fitFileName(repeated(QStringLiteral("a"), 94) + QStringLiteral(" . x"), QStringLiteral(".docx")),
        repeated(QStringLiteral("a"), 94) + QStringLiteral(".docx"));
    // The fallback name also applies when the extension is empty, so the result is never an empty
    // file name.
    EXPECT_EQ(fitFileName(QString(), QString()), QStringLiteral("Adsız not"));
}

TEST(ExportFileNames, ExtensionsAndUniqueNames)
{
    struct Split {
        QString name, base, extension;
    };
    // An extension keeps its dot, and base plus extension always gives back the input. Only the
    // last dot counts, and it is no separator when it is the first or last character. The part
    // after it may have at most 16 characters and no spaces: "bir uzun uzantı" is only 15 long but
    // is rejected for its spaces.
    const std::vector<Split> splits = {
        { QStringLiteral("Rapor.final.pdf"), QStringLiteral("Rapor.final"), QStringLiteral(".pdf") },
        { QStringLiteral(".profile"), QStringLiteral(".profile"), QString() },
        { QStringLiteral("Kayıt."), QStringLiteral("Kayıt."), QString() },
        { QStringLiteral("a.b c"), QStringLiteral("a.b c"), QString() },
        { QStringLiteral("arşiv.tar.gz"), QStringLiteral("arşiv.tar"), QStringLiteral(".gz") },
        { QStringLiteral("notlar.bir uzun uzantı"), QStringLiteral("notlar.bir uzun uzantı"), QString() },
        { QStringLiteral("x.") + repeated(QStringLiteral("e"), 16), QStringLiteral("x"), QStringLiteral(".") + repeated(QStringLiteral("e"), 16) },
        { QStringLiteral("x.") + repeated(QStringLiteral("e"), 17), QStringLiteral("x.") + repeated(QStringLiteral("e"), 17), QString() },
        { QStringLiteral("noext"), QStringLiteral("noext"), QString() },
    };
    for (const Split &s : splits) {
        SCOPED_TRACE(s.name.toStdString());
        const auto [base, extension] = splitFileExtension(s.name);
        EXPECT_EQ(base, s.base);
        EXPECT_EQ(extension, s.extension);
    }

    // One set serves all the calls below, so each expectation depends on the names handed out
    // before it.
    std::set<QString> used;
    EXPECT_EQ(uniqueFileName(QStringLiteral("Rapor.pdf"), used), QStringLiteral("Rapor.pdf"));
    EXPECT_EQ(uniqueFileName(QStringLiteral("RAPOR.PDF"), used), QStringLiteral("RAPOR (2).PDF"));
    // The counter is 3 because "RAPOR (2).PDF" was itself recorded and, ignoring case, already
    // occupies the second name. The caller's own capitalisation is kept in the result.
    EXPECT_EQ(uniqueFileName(QStringLiteral("rapor.pdf"), used), QStringLiteral("rapor (3).pdf"));
    // A decomposed form of the same text collides too.
    EXPECT_EQ(uniqueFileName(QStringLiteral("Sözlük"), used), QStringLiteral("Sözlük"));
    // Normalization serves the comparison only; the returned name keeps its decomposed spelling.
    EXPECT_EQ(uniqueFileName(QStringLiteral("So\u0308zlu\u0308k"), used), QStringLiteral("So\u0308zlu\u0308k (2)"));
    // Full case folding: "ß" and "ss" are one key.
    EXPECT_EQ(uniqueFileName(QStringLiteral("Straße"), used), QStringLiteral("Straße"));
    EXPECT_EQ(uniqueFileName(QStringLiteral("STRASSE"), used), QStringLiteral("STRASSE (2)"));
    EXPECT_EQ(uniqueFileName(QStringLiteral("Adsız not"), used), QStringLiteral("Adsız not"));
    EXPECT_EQ(uniqueFileName(QStringLiteral("Adsız not"), used), QStringLiteral("Adsız not (2)"));
    // A long name keeps its counter and extension.
    const QString longName = fitFileName(repeated(QStringLiteral("b"), 200), QStringLiteral(".md"));
    EXPECT_EQ(uniqueFileName(longName, used), longName);
    // The base is shortened to make room: 93 letters, four characters for " (2)" and three for
    // ".md" are again 100.
    EXPECT_EQ(uniqueFileName(longName, used), repeated(QStringLiteral("b"), 93) + QStringLiteral(" (2).md"));
}

TEST(ExportPlan, NamesAreUniquePerFolderAndSharedAttachmentsPlannedOnce)
{
    const AttachmentMeta photo1 = attachment(QStringLiteral("p1"), QStringLiteral("foto.jpg"), QStringLiteral("image/jpeg"));
    const AttachmentMeta photo2 = attachment(QStringLiteral("p2"), QStringLiteral("foto.jpg"), QStringLiteral("image/jpeg"));
    const AttachmentMeta shared = attachment(QStringLiteral("s"), QStringLiteral("Not.md"), QStringLiteral("text/markdown"));
    ExportJob job { ExportJob::NotebookScope { QStringLiteral("Defter"),
                        { note(QStringLiteral("Not"), {}, { photo1, shared }), note(QStringLiteral("not"), {}, { photo2, shared }) } },
        ExportFormat::md };
    const ExportPlan plan = ExportPlan::make(job);
    // Stops the test here on a wrong count, because the lines below index into the vector.
    ASSERT_EQ(plan.notes.size(), 2u);
    EXPECT_EQ(plan.notes[0].entryName, QStringLiteral("Not.md"));
    // The two titles differ only in case, which is enough to clash within the notes' folder.
    EXPECT_EQ(plan.notes[1].entryName, QStringLiteral("not (2).md"));
    EXPECT_EQ(plan.files.at(QStringLiteral("p1")), QStringLiteral("foto.jpg"));
    EXPECT_EQ(plan.files.at(QStringLiteral("p2")), QStringLiteral("foto (2).jpg"));
    // Note and attachment names live in different folders: no clash.
    EXPECT_EQ(plan.files.at(QStringLiteral("s")), QStringLiteral("Not.md"));
    // The attachment with id "s" belongs to both notes but is new only for the first, so its
    // content need not be written twice. The second note still finds its name through the plan's
    // file map, which is keyed by attachment id.
    EXPECT_EQ(plan.notes[0].newAttachments, (std::vector<AttachmentMeta> { photo1, shared }));
    EXPECT_EQ(plan.notes[1].newAttachments, (std::vector<AttachmentMeta> { photo2 }));
}

TEST(ExportJobMake, ANotebookListsItsLiveNotesPinnedFirstThenNewest)
{
    LocalStore store { std::nullopt };
    SymmetricKey key(32);
    for (std::size_t i = 0; i < 32; ++i)
        key.data()[i] = static_cast<std::uint8_t>(i + 7);
    // The vault's clock reads this variable by reference, so it must outlive the vault. Each note
    // creation moves it on by ten seconds, which gives every note a distinct time and makes the
    // expected order definite.
    double now = 1'700'000'000;
    Vault vault(store, key, [&now] { return Date::fromSecondsSince1970(now); });
    const auto make = [&](const QString &title, const QString &notebook, bool pinned) {
        now += 10;
        return vault.createNote(title, QStringLiteral("x"), notebook, {}, pinned).id;
    };
    make(QStringLiteral("eski"), QStringLiteral("İş"), false);
    make(QStringLiteral("sabit eski"), QStringLiteral("I\u0307s\u0327"), true); // the same name, decomposed
    make(QStringLiteral("başka"), QStringLiteral("Ev"), false);
    const QString trashed = make(QStringLiteral("çöpte"), QStringLiteral("İş"), false);
    vault.setDeleted(trashed, true);
    make(QStringLiteral("yeni"), QStringLiteral("İş"), false);
    make(QStringLiteral("sabit yeni"), QStringLiteral("İş"), true);

    const ExportJob job = ExportJob::make(QStringLiteral("İş"), ExportFormat::pdf, vault);
    QStringList titles;
    for (const ExportNote &n : job.notes())
        titles << n.title;
    // Pinning outranks age: "sabit eski" was created 30 seconds before "yeni" yet comes ahead of
    // it. Within each group the newer note is first. The trashed note and the one from the other
    // notebook are absent, and the decomposed notebook name still matches.
    EXPECT_EQ(titles, (QStringList { QStringLiteral("sabit yeni"), QStringLiteral("sabit eski"), QStringLiteral("yeni"), QStringLiteral("eski") }));
    EXPECT_TRUE(job.producesArchive());
    // A notebook name that matches nothing yields an empty job rather than an error.
    EXPECT_TRUE(ExportJob::make(QStringLiteral("Yok"), ExportFormat::md, vault).notes().empty());
}

TEST(ExportText, TitlesAndBodies)
{
    // Carriage return and line feed are replaced one by one, hence the two spaces.
    EXPECT_EQ(cleanNoteTitle(QStringLiteral("Alışveriş\r\nListe")), QStringLiteral("Alışveriş  Liste"));
    EXPECT_EQ(cleanNoteTitle(QStringLiteral(" \t\u2028 ")), QStringLiteral("Adsız not"));
    EXPECT_EQ(normalizeNoteBody(QStringLiteral("süt\r\n\r\n")), QStringLiteral("süt"));
    // A lone carriage return counts as a line break too, and blank lines at the end are dropped.
    EXPECT_EQ(normalizeNoteBody(QStringLiteral("a\rb\n\n")), QStringLiteral("a\nb"));
    EXPECT_EQ(normalizeNoteBody(QStringLiteral("  \n\u00A0\n")), QString());
    // Only whole blank lines are removed; spaces that end a line with text stay, since in Markdown
    // they can mean a hard break.
    EXPECT_EQ(normalizeNoteBody(QStringLiteral("a  \n")), QStringLiteral("a  "));

    const ExportNote shopping = note(QStringLiteral("Alışveriş\r\nListe"), QStringLiteral("süt\r\n\r\n"));
    EXPECT_EQ(markdownExportText(shopping, {}), QStringLiteral("# Alışveriş  Liste\n\nsüt\n"));
    EXPECT_EQ(plainTextExportText(shopping, {}), QStringLiteral("Alışveriş  Liste\n\nsüt\n"));
    const ExportNote empty = note(QString(), QStringLiteral("  \n \n"));
    // With no body left, the title ends in one newline and no empty line follows.
    EXPECT_EQ(markdownExportText(empty, {}), QStringLiteral("# Adsız not\n"));
    EXPECT_EQ(plainTextExportText(empty, {}), QStringLiteral("Adsız not\n"));
    // Neither the title nor the body is escaped.
    EXPECT_EQ(markdownExportText(note(QStringLiteral("# "), QStringLiteral("**a**")), {}), QStringLiteral("# #\n\n**a**\n"));
}

TEST(ExportText, AttachmentsSection)
{
    const ExportNote n = note(QStringLiteral("Tatil"), QStringLiteral("gün"),
        { attachment(QStringLiteral("j"), QStringLiteral("tatil [1].jpg"), QStringLiteral("image/jpeg")),
            attachment(QStringLiteral("f"), QStringLiteral("fatura.pdf"), QStringLiteral("application/pdf")),
            attachment(QStringLiteral("p"), QStringLiteral("çizim.png"), QStringLiteral("image/png")),
            attachment(QStringLiteral("q"), QStringLiteral("b/ad?.jpg"), QStringLiteral(" Image/JPEG; q=1")) });
    // Keyed by attachment id, like the plan's file map. The id "q" is left out on purpose, so its
    // file name has to be derived from the attachment's own name.
    const std::map<QString, QString> files { { QStringLiteral("j"), QStringLiteral("tatil [1].jpg") },
        { QStringLiteral("f"), QStringLiteral("fatura.pdf") }, { QStringLiteral("p"), QStringLiteral("çizim.png") } };
    // JPEGs are embedded as images and other types, PNG included, become plain links. The type is
    // matched without regard to case, outer spaces or parameters, so " Image/JPEG; q=1" counts as
    // JPEG. The label shows the original name with its square brackets escaped, while the target
    // uses the file name, in angle brackets because it may contain spaces.
    EXPECT_EQ(markdownExportText(n, files),
        QStringLiteral("# Tatil\n\ngün\n\n## Ekler\n\n"
                       "![tatil \\[1\\].jpg](<ekler/tatil [1].jpg>)\n\n"
                       "[fatura.pdf](<ekler/fatura.pdf>)\n\n"
                       "[çizim.png](<ekler/çizim.png>)\n\n"
                       "![b/ad?.jpg](<ekler/b-ad-.jpg>)\n"));
    EXPECT_EQ(plainTextExportText(n, files),
        QStringLiteral("Tatil\n\ngün\n\nEkler\n\ntatil [1].jpg\nfatura.pdf\nçizim.png\nb-ad-.jpg\n"));
}

TEST(ExportText, PlainTextLines)
{
    struct Case {
        QString body;
        QStringList lines;
    };
    // Markers are removed for headings up to level three, quotes and bullets, but list numbers and
    // leading indentation survive. Fence lines vanish and the text between them is copied
    // untouched; a fence that is never closed runs to the end of the body. Blank lines inside the
    // text are kept, those at the end are dropped, and an empty body gives no lines at all instead
    // of one empty line.
    const std::vector<Case> cases = {
        { QStringLiteral("## Başlık"), { QStringLiteral("Başlık") } },
        { QStringLiteral("# Bir\n### Üç\n#### Dört"), { QStringLiteral("Bir"), QStringLiteral("Üç"), QStringLiteral("#### Dört") } },
        { QStringLiteral("- [x] bitti\n- [ ] *açık*"), { QStringLiteral("☑ bitti"), QStringLiteral("☐ açık") } },
        { QStringLiteral(">   alıntı **kalın**"), { QStringLiteral("alıntı kalın") } },
        { QStringLiteral("12. **madde**"), { QStringLiteral("12. madde") } },
        { QStringLiteral("    girintili"), { QStringLiteral("    girintili") } },
        { QStringLiteral("- bir\n* iki\n• üç"), { QStringLiteral("bir"), QStringLiteral("iki"), QStringLiteral("üç") } },
        { QStringLiteral("[site](https://ornek.com)"), { QStringLiteral("site (https://ornek.com)") } },
        { QStringLiteral("a\n```\n# **içeride**\n```\nb"), { QStringLiteral("a"), QStringLiteral("# **içeride**"), QStringLiteral("b") } },
        { QStringLiteral("a\n```\n**kalır**\n- x"), { QStringLiteral("a"), QStringLiteral("**kalır**"), QStringLiteral("- x") } },
        { QStringLiteral("a\n\nb\n\n\n"), { QStringLiteral("a"), QString(), QStringLiteral("b") } },
        { QString(), {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(plainTextFromMarkdown(c.body), c.lines);
    }
}

} // namespace
} // namespace pellum
