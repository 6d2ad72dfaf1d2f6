// Renders the sharing views in the light and the dark appearance, on real
// share managers against the loopback test server: pellum-shots-sharing DIR
//   shared-list-{light,dark}.png          invitations and shared notes
//   shared-list-empty-{light,dark}.png    the empty state
//   shared-editor-{editable,readonly,pending,gone}-{light,dark}.png
//   share-sheet-{entry,found,failed}-{light,dark}.png
//   safety-code-changed-{light,dark}.png  the box with the key-change warning
//   members-sheet-{light,dark}.png        with one open safety code
#include "SharingViewTestSupport.h"
#include "app/ui/AppLook.h"
#include "app/ui/AppTheme.h"
#include "app/ui/StyledButton.h"
#include "platform/UserDefaults.h"
#include "sharing/SafetyCodeView.h"
#include "sharing/ShareMembersSheet.h"
#include "sharing/ShareNoteSheet.h"
#include "sharing/SharedNoteEditorView.h"
#include "sharing/SharedNotesList.h"
#include "sharing/SharingTestAccess.h"
#include "support/Shots.h"

#include <QDir>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>

using namespace pellum;
using namespace pellum::sharing;
using namespace pellum::sharing::viewtest;

namespace {

// Hides the widget once its picture is taken: a sheet lives to the end of its block and could
// otherwise stay on screen while the next ones are drawn.
bool save(QWidget &widget, Appearance appearance, const QString &dir, const QString &name)
{
    const bool saved = test::saveShot(widget, appearance, dir, name);
    widget.hide();
    return saved;
}

// Uses the fixture outside the test runner. The empty TestBody makes the class concrete, as the
// base leaves it pure virtual, and the using lines make protected members public, so main() has to
// call SetUp and TearDown itself.
class Shots : public SharingViews {
public:
    void TestBody() override { }
    using SharingViews::environment;
    using SharingViews::SetUp;
    using SharingViews::sharedWithBob;
    using SharingViews::TearDown;
    using SharingViews::network;
    using SharingViews::server;
    Device &a() { return *alice; }
    Device &b() { return *bob; }
};

// The work must already count as busy on entry, or the wait ends before the answer has come.
// waitUntil gives up after ten seconds, and the widget is then drawn as it stands.
void waitIdle(const std::function<bool()> &busy)
{
    test::waitUntil([&] { return !busy(); });
    test::settleShot();
}

} // namespace

int main(int argc, char *argv[])
{
    test::ShotsProgram program(argc, argv);
    if (program.dir().isEmpty())
        return program.usage();
    const QString &dir = program.dir();
    // Gathered with &=, which does not short-circuit: after one failed picture the others are
    // still drawn, and the exit status is 1.
    bool ok = true;
    Shots s;
    s.SetUp();
    const QString list1 = s.sharedWithBob(ShareRole::write, true, QStringLiteral("Haftalık plan"),
        QStringLiteral("Pazartesi toplantı, salı **rapor**, çarşamba sunum hazırlığı ve perşembe müşteri görüşmesi."));
    // Alice's device clock moves on an hour between the notes: the second is made 3600 s after the
    // first, the third 7200 s after it. The current time the views get is fixed in environment()
    // and does not follow.
    s.a().clock = s.a().clock.addingSeconds(3600);
    const QString readOnly = s.sharedWithBob(ShareRole::read, true, QStringLiteral("Tarifler"),
        QStringLiteral("Mercimek çorbası: soğan, havuç, kırmızı mercimek."));
    s.a().clock = s.a().clock.addingSeconds(3600);
    // Not accepted, so Bob holds it as an invitation; the empty title lets the pictures show what
    // the views put in place of one.
    const QString pending = s.sharedWithBob(ShareRole::write, false, QString(), QStringLiteral("Yeni ev listesi"));
    s.b().refresh();

    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        {
            SharedNotesList list(s.environment(s.b()));
            list.resize(320, 560);
            ok &= save(list, appearance, dir, QStringLiteral("shared-list"));
        }
        {
            // Nothing is shared with this third account. It is declared before the list, and so
            // destroyed after it, because the environment holds raw pointers to the device and its
            // manager.
            Device carol(s.server, s.network, "carol@example.org", test::testKey(3));
            SharedNotesList list(s.environment(carol));
            list.resize(320, 360);
            ok &= save(list, appearance, dir, QStringLiteral("shared-list-empty"));
        }
        struct EditorShot {
            Device *device;
            QString id;
            const char *name;
        };
        // One share as Alice edits it, one that Bob may only read, one he has not accepted, and an
        // id that belongs to no share.
        for (const EditorShot &e : { EditorShot { &s.a(), list1, "shared-editor-editable" },
                 EditorShot { &s.b(), readOnly, "shared-editor-readonly" },
                 EditorShot { &s.b(), pending, "shared-editor-pending" },
                 EditorShot { &s.b(), QStringLiteral("gone"), "shared-editor-gone" } }) {
            SharedNoteEditorView view(s.environment(*e.device), e.id, [](const QString &) {}, [] {});
            view.resize(860, 560);
            ok &= save(view, appearance, dir, QString::fromLatin1(e.name));
        }
        {
            // The three sheets can use one note because none of them goes on to share it: they
            // stop at the empty form, the failed lookup and the found person.
            const QString noteID = s.a().newNote(QStringLiteral("Bütçe"), QStringLiteral("Kira, fatura"));
            ShareNoteSheet entry(s.environment(s.a()), ShareTarget::create(noteID), {}, [](std::optional<QString>) {});
            entry.resize(460, 420);
            ok &= save(entry, appearance, dir, QStringLiteral("share-sheet-entry"));
            ShareNoteSheet failed(s.environment(s.a()), ShareTarget::create(noteID), {}, [](std::optional<QString>) {});
            failed.resize(460, 460);
            // No device was made for this address, so the lookup ends in the failed state.
            SharingTestAccess::emailField(failed)->setText(QStringLiteral("kimse@example.org"));
            SharingTestAccess::findPerson(failed);
            waitIdle([&] { return failed.isBusy(); });
            ok &= save(failed, appearance, dir, QStringLiteral("share-sheet-failed"));
            ShareNoteSheet found(s.environment(s.a()), ShareTarget::create(noteID), {}, [](std::optional<QString>) {});
            found.resize(460, 640);
            SharingTestAccess::emailField(found)->setText(QStringLiteral("bob@example.org"));
            SharingTestAccess::findPerson(found);
            waitIdle([&] { return found.isBusy(); });
            ok &= save(found, appearance, dir, QStringLiteral("share-sheet-found"));
        }
        {
            SafetyCodeView box(QStringLiteral("bob@example.org"), QStringLiteral("48213 90577 12094 66310 70215 38841"),
                false, true, [](bool) {});
            box.resize(420, 300);
            ok &= save(box, appearance, dir, QStringLiteral("safety-code-changed"));
        }
        {
            ShareMembersSheet sheet(s.environment(s.a()), list1);
            // As the dialog opens it: as wide as a usual address and every
            // control need.
            sheet.resize(std::max(520, sheet.sizeHint().width()), 640);
            // The code opened is that of the second row, index 1. With fewer than two rows the
            // sheet is drawn with no code open.
            if (SharingTestAccess::rows(sheet).size() > 1)
                sheet.toggleCode(SharingTestAccess::rows(sheet)[1].userId);
            ok &= save(sheet, appearance, dir, QStringLiteral("members-sheet"));
        }
    }
    s.TearDown();
    return ok ? 0 : 1;
}
