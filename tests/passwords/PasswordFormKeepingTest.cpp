/*
 * Checks what becomes of a half-filled password form when the vault locks or the application
 * quits. The plain tests cover the decision: abandonedPayload() turns a draft into a payload worth
 * keeping or into nothing, and PasswordFormSession carries the draft. FormFlushTest runs the whole
 * path: a flush hook on the model stores the payload, empties the session and leaves a notice in
 * the defaults, and after the next unlock the root view shows that notice as a toast and removes
 * it. The hook has to be in place before the lock.
 */
#include "passwords/PasswordFormKeeping.h"

#include "app/model/PasswordFormFlush.h"
#include "app/model/UIState.h"
#include "app/shell/RootView.h"

#include "app/model/AppModelTestAccess.h"
#include "app/model/AppModelTestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>

using namespace pellum;
using namespace pellum::test;

namespace {

// The table types this key in lower case and expects it back in this upper-case form, inside an
// otpauth address.
const char *kSecret = "JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI";

// The code is plain text instead of an otpauth address, and the source is not "manual". A row can
// therefore tell a field kept from the entry from one that was filled in or rewritten.
PasswordEntry storedEntry()
{
    PasswordEntry e;
    e.id = QStringLiteral("e1");
    e.payload.title = QStringLiteral("Posta");
    e.payload.url = QStringLiteral("posta.com");
    e.payload.username = QStringLiteral("ada");
    e.payload.password = QStringLiteral("gizli");
    e.payload.otpauth = QStringLiteral("eski kod metni");
    e.payload.source = QStringLiteral("google");
    return e;
}

// Goes through open(), so each row starts from the draft a real form would have. With an entry,
// its payload is both the text to edit and the base to compare with. The fixed time keeps the
// dates equal from run to run.
PasswordFormDraft draftFor(const std::optional<PasswordEntry> &entry)
{
    PasswordFormSession session;
    session.open(entry, Date::fromSecondsSince1970(1700000000));
    return *session.draft;
}

} // namespace

// A draft is kept if it differs from its base in more than the dates and still has a password or a
// recognised code once it is tidied. A title, a site or a username alone is not enough.
TEST(PasswordFormKeeping, AbandonedPayloadTable)
{
    struct Case {
        const char *name;
        bool edit;
        std::function<void(PasswordPayload &)> change;
        bool kept;
        std::function<void(const PasswordPayload &)> check;
    };
    const std::vector<Case> cases = {
        { "blank new form", false, [](PasswordPayload &) {}, false, {} },
        { "only the dates changed", true,
            [](PasswordPayload &p) { p.modifiedAt = p.modifiedAt.addingSeconds(60); }, false, {} },
        { "new form with a title only", false, [](PasswordPayload &p) { p.title = QStringLiteral("Banka"); }, false,
            {} },
        { "new form with a password only", false, [](PasswordPayload &p) { p.password = QStringLiteral(" "); }, true,
            [](const PasswordPayload &p) {
                EXPECT_EQ(p.title, QStringLiteral("Yarım kalan parola"));
                EXPECT_EQ(p.password, QStringLiteral(" "));
                EXPECT_EQ(p.source, QStringLiteral("manual"));
                EXPECT_TRUE(p.needsReview);
                EXPECT_EQ(p.reviewReason, QStringLiteral("draft"));
            } },
        { "new form with a bare key and a website", false,
            [](PasswordPayload &p) {
                // The site and the username are trimmed, so " ada " becomes the label "ada" in the
                // address. The bare key is raised to upper case and wrapped with SHA1, 6 digits
                // and a period of 30.
                p.url = QStringLiteral("  banka.com ");
                p.otpauth = QString::fromLatin1(kSecret).toLower();
                p.username = QStringLiteral(" ada ");
            },
            true,
            [](const PasswordPayload &p) {
                EXPECT_EQ(p.title, QString()); // a website is enough
                EXPECT_EQ(p.url, QStringLiteral("banka.com"));
                EXPECT_EQ(p.otpauth,
                    QStringLiteral("otpauth://totp/ada?secret=") + QString::fromLatin1(kSecret)
                        + QStringLiteral("&algorithm=SHA1&digits=6&period=30"));
            } },
        { "new form with an unrecognised code only", false,
            [](PasswordPayload &p) { p.otpauth = QStringLiteral("kısa"); }, false, {} },
        { "new form with an unrecognised code and a password", false,
            [](PasswordPayload &p) {
                // An unrecognised code in a new form is dropped. Alone it leaves nothing to keep,
                // as in the row above; next to a password the rest of the form is kept with an
                // empty code.
                p.otpauth = QStringLiteral("kısa");
                p.password = QStringLiteral("pw");
            },
            true, [](const PasswordPayload &p) { EXPECT_EQ(p.otpauth, QString()); } },
        { "edit with spaces around the title", true,
            [](PasswordPayload &p) { p.title = QStringLiteral("  Posta \n"); }, true,
            [](const PasswordPayload &p) {
                // Trimmed, the title is "Posta" again, yet the draft is kept: the comparison with
                // the base uses the text as typed, spaces included.
                EXPECT_EQ(p.title, QStringLiteral("Posta"));
                EXPECT_EQ(p.otpauth, QStringLiteral("eski kod metni")); // untouched field stays
                EXPECT_EQ(p.source, QStringLiteral("google"));
            } },
        { "edit with an unrecognised code", true, [](PasswordPayload &p) { p.otpauth = QStringLiteral("otpauth://x"); },
            true, [](const PasswordPayload &p) { EXPECT_EQ(p.otpauth, QStringLiteral("eski kod metni")); } },
        { "edit that clears password and code", true,
            [](PasswordPayload &p) {
                // A code of spaces counts as emptied, not as unrecognised, so the old code does
                // not come back as it does in the row above. With the password gone too, no secret
                // is left to keep.
                p.password.clear();
                p.otpauth = QStringLiteral("  ");
            },
            false, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PasswordFormDraft draft = draftFor(c.edit ? std::optional(storedEntry()) : std::nullopt);
        c.change(draft.payload);
        const auto kept = abandonedPayload(draft);
        ASSERT_EQ(kept.has_value(), c.kept);
        // Rows without a check hold an empty std::function, and calling one would throw.
        if (kept && c.check)
            c.check(*kept);
    }
}

TEST(PasswordFormKeeping, SessionOperations)
{
    PasswordFormSession session;
    // Without a draft both calls do nothing, so a late update from a form that has closed cannot
    // bring a draft back.
    session.update(PasswordPayload {}, true);
    session.markNeedsGate();
    EXPECT_EQ(session, PasswordFormSession {});

    session.open(storedEntry());
    ASSERT_TRUE(session.draft.has_value());
    const QUuid first = session.draft->id;
    EXPECT_EQ(session.draft->entryID, QStringLiteral("e1"));
    EXPECT_EQ(session.draft->base, storedEntry().payload);
    EXPECT_FALSE(session.draft->reveal);
    PasswordPayload typed = session.draft->payload;
    typed.username = QStringLiteral("bob");
    // update() replaces the payload and the reveal flag but keeps the draft's id, which tells one
    // opened form from the next.
    session.update(typed, true);
    session.markNeedsGate();
    EXPECT_TRUE(session.needsGate);
    EXPECT_EQ(session.draft->payload.username, QStringLiteral("bob"));
    EXPECT_TRUE(session.draft->reveal);
    EXPECT_EQ(session.draft->id, first);

    // Drafts that differ only in the payload's dates are not equal.
    PasswordFormDraft a = *session.draft;
    PasswordFormDraft b = a;
    b.payload.modifiedAt = b.payload.modifiedAt.addingSeconds(1);
    EXPECT_NE(a, b);
    // This draft's payload is its own base, so the form is untouched and there is nothing to keep.
    EXPECT_FALSE(abandonedPayload(PasswordFormDraft { a.id, a.entryID, *a.base, a.base, false }).has_value());

    // Opening again replaces everything from the earlier edit: a new id, no gate mark and no base.
    session.open(std::nullopt);
    EXPECT_NE(session.draft->id, first);
    EXPECT_FALSE(session.needsGate);
    EXPECT_FALSE(session.draft->base.has_value());
}

namespace {

// The application model with the real flush hook and the root view that
// shows the notice after the next unlock.
class FormFlushTest : public AppModelFixture {
protected:
    void SetUp() override
    {
        startLocalVault();
        // ui belongs to this class and is destroyed before the base fixture's model, which holds
        // the hook. Through a QPointer the hook then sees null instead of a dangling pointer.
        QPointer<AppModel> app(model.get());
        QPointer<UIState> state(&ui);
        model->addFlushHook([app, state](AppModel::FlushReason reason) {
            savePasswordFormOnFlush(reason, app, state, saveAbandonedDraft);
        });
        // Plain labels stand in for the screens, so what is tested is the root view's own part,
        // such as showing the notice.
        RootScreens s = RootScreens::standard();
        const auto label = [](AppModel &, UIState &, QWidget *parent) -> QWidget * { return new QLabel(parent); };
        s.onboarding = label;
        s.locked = label;
        s.vaultUnreadable = label;
        s.unlocked = label;
        s.imageViewer = label;
        view = std::make_unique<RootView>(*model, ui, s);
    }

    // Drops the view while the model and ui it was built on still exist.
    void TearDown() override { view.reset(); }

    // No sheet is involved: the flush hook reads the draft from ui, so setting the session is
    // enough to stand for an open form.
    void openForm(const std::function<void(PasswordPayload &)> &change)
    {
        PasswordFormSession session;
        session.open(std::nullopt);
        change(session.draft->payload);
        ui.setPasswordForm(session);
    }

    void unlock()
    {
        awaitTask(model->unlock(QStringLiteral("yerel parola")));
        ASSERT_EQ(model->phase(), AppModel::Phase::unlocked);
        // Lets events still waiting after the unlock run, so that a toast is up by the time the
        // test looks for it.
        QCoreApplication::processEvents();
    }

    // Kept in the defaults, outside the vault, so it can be read while the vault is locked.
    std::optional<QString> notice() { return defaults.string(QStringLiteral("passwordFormNotice")); }

    UIState ui { &clock };
    std::unique_ptr<RootView> view;
};

} // namespace

// Locking with a blank form empties the session but leaves neither an entry nor a notice, so the
// next unlock has nothing to tell.
TEST_F(FormFlushTest, BlankFormAndBackgroundKeepNothing)
{
    openForm([](PasswordPayload &) {});
    model->lock();
    EXPECT_EQ(ui.passwordForm(), PasswordFormSession {});
    EXPECT_EQ(notice(), std::nullopt);
    unlock();
    EXPECT_TRUE(model->vault()->passwords().empty());
    EXPECT_EQ(ui.toast(), std::nullopt);

    // Going to the background leaves a changed form open.
    openForm([](PasswordPayload &p) { p.password = QStringLiteral("pw"); });
    // The reason alone makes the difference here: the same draft would be stored and cleared by a
    // lock.
    model->runFlushHooks(AppModel::FlushReason::background);
    EXPECT_TRUE(ui.passwordForm().draft.has_value());
    EXPECT_TRUE(model->vault()->passwords().empty());
}

TEST_F(FormFlushTest, PasswordOnlyFormIsKeptAndToldOnce)
{
    openForm([](PasswordPayload &p) { p.password = QStringLiteral("pw"); });
    model->lock();
    EXPECT_EQ(ui.passwordForm(), PasswordFormSession {});
    EXPECT_EQ(notice(), QStringLiteral("Yarım kalan parola formu gözden geçirilecek kayıt olarak saklandı."));

    unlock();
    EXPECT_EQ(ui.toast(), QStringLiteral("Yarım kalan parola formu gözden geçirilecek kayıt olarak saklandı."));
    // The notice is removed once it has been shown, which is why the second lock and unlock below
    // bring no toast.
    EXPECT_EQ(notice(), std::nullopt);
    const auto &entries = model->vault()->passwords();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].payload.title, QStringLiteral("Yarım kalan parola"));
    EXPECT_TRUE(entries[0].payload.needsReview);
    EXPECT_EQ(entries[0].payload.reviewReason, QStringLiteral("draft"));
    // ui runs on the fixture's clock, so moving that clock on ends the toast without any real
    // waiting.
    advance(std::chrono::milliseconds(4100));
    EXPECT_EQ(ui.toast(), std::nullopt);

    model->lock();
    unlock();
    EXPECT_EQ(ui.toast(), std::nullopt);

    // Quitting keeps a changed form too.
    openForm([](PasswordPayload &p) { p.password = QStringLiteral("ikinci"); });
    // The success text in the notice tells that the draft was stored, as a failed save leaves a
    // different one.
    AppModelTestAccess::applicationWillTerminate(model);
    EXPECT_EQ(notice(), QStringLiteral("Yarım kalan parola formu gözden geçirilecek kayıt olarak saklandı."));
}

TEST_F(FormFlushTest, UnwritableStoreLeavesTheFailureNotice)
{
    // A folder where the vault file should be: every save fails.
    ASSERT_TRUE(QFile::remove(vaultPath()));
    ASSERT_TRUE(QDir().mkpath(vaultPath()));
    openForm([](PasswordPayload &p) { p.password = QStringLiteral("pw"); });
    // The session is emptied even though the save fails, so the typed password does not stay in ui
    // behind the lock. The notice is then what tells the user that the form was lost.
    model->lock();
    EXPECT_EQ(ui.passwordForm(), PasswordFormSession {});
    EXPECT_EQ(notice(), QStringLiteral("Yarım kalan parola formu saklanamadı. Cihazda yer olduğundan emin ol."));
}
