// One keystroke in the shared-note editor on a body of 524 288 UTF-16 units
// (the longest a share takes): the key reaches the body field, the pane
// takes the change, tests it against the saved text and starts the 0.6 s
// save wait again. Beside it a bare QPlainTextEdit of the same size and
// text takes the same keystrokes in the same run (interleaved rounds,
// ratio of medians). The keys alternate a letter and Backspace in the
// middle of the body, so the text keeps its length.

#include "BenchSupport.h"

#include "app/model/UIState.h"
#include "app/ui/AppLook.h"
#include "notes/NoteBodyEdit.h"
#include "platform/ContinuousClock.h"
#include "platform/UserDefaults.h"
#include "sharing/ShareManager.h"
#include "sharing/SharedNoteEditorView.h"
#include "sharing/SharingEnvironment.h"
#include "support/ManualClock.h"
#include "support/TestServer.h"
#include "sync/APIClient.h"
#include "sync/SessionStore.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>

#include <map>

using namespace pellum;
using namespace pellum::sharing;

namespace {

template <typename T> QCoro::Task<T> fromFuture(QFuture<T> future)
{
    T value = co_await future;
    co_return value;
}

template <typename T> T wait(QFuture<T> future)
{
    return QCoro::waitFor(fromFuture(std::move(future)));
}

SymmetricKey key(std::uint8_t seed)
{
    SymmetricKey k(32);
    for (std::size_t i = 0; i < 32; ++i)
        k.data()[i] = static_cast<std::uint8_t>(seed + 11 * i);
    return k;
}

// One signed-in device of an account: its vault and share manager.
struct Device {
    QTemporaryDir dir;
    LocalStore store;
    SymmetricKey dek;
    Vault vault;
    QString userId;
    std::shared_ptr<APIClient> client;
    std::unique_ptr<ShareManager> shares;

    Device(test::TestServer &server, QNetworkAccessManager &network, const std::string &email, std::uint8_t seed)
        : store(dir.path() + QStringLiteral("/vault.json"))
        , dek(key(seed))
        , vault(store, dek)
    {
        server.createAccount(email, "auth", "v1.AAAA");
        const test::IssuedSession issued = server.issueSession(email);
        userId = QString::fromStdString(issued.userId);
        const AuthSession session { QString::fromStdString(issued.accessToken),
            QString::fromStdString(issued.refreshToken), issued.expiresIn, { userId, QString::fromStdString(email) } };
        client = std::make_shared<APIClient>(QUrl(QString::fromStdString(server.baseURL() + "/")), &network,
            std::make_shared<InMemorySessionStore>(session));
        shares = std::make_unique<ShareManager>(store, [this]() -> std::shared_ptr<SharingAPI> { return client; });
        shares->currentVault = [this] { return &vault; };
        shares->unlock(dek, userId);
        QCoro::waitFor(shares->refresh());
    }
};

QString body(qsizetype units)
{
    const QString line = QString::fromUtf8(
        "Bugün ekip toplantısında bütçe, takvim ve işe alım konuşuldu; kararlar aşağıda.\n"
        "- [ ] Sunumu hazırla ve gözden geçir\n\n");
    QString out;
    out.reserve(units + line.size());
    while (out.size() < units)
        out += line;
    out.truncate(units);
    return out;
}

// A letter or Backspace, sent as the keyboard sends it.
void key(QWidget *target, bool letter)
{
    const Qt::Key code = letter ? Qt::Key_A : Qt::Key_Backspace;
    const QString text = letter ? QStringLiteral("a") : QString();
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    platform::InMemoryUserDefaults themeDefaults;
    const std::unique_ptr<AppTheme> theme = startInterface(themeDefaults, false);

    test::TestServer server;
    QNetworkAccessManager network;
    Device alice(server, network, "alice@example.org", 1);
    Device bob(server, network, "bob@example.org", 2);

    // Alice shares a note of the longest length a share takes with Bob and
    // edits it as its owner.
    const QString text = body(ShareManager::kMaxNoteLength);
    QString shareID;
    try {
        const QString noteID = alice.vault.createNote(QString(), text).id;
        const ShareManager::Person person = QCoro::waitFor(alice.shares->lookup(QStringLiteral("bob@example.org")));
        shareID = wait(alice.shares->enqueue(
            [&]() { return alice.shares->createShare(noteID, person, ShareRole::write); }));
    } catch (const std::exception &e) {
        bench::fail(std::string("shared-editor-keystroke-512k: sharing failed: ") + e.what());
        return bench::finish();
    }

    test::ManualContinuousClock clock;
    UIState ui { &clock };
    std::map<QUuid, std::function<void()>> hooks;
    SharingEnvironment env;
    env.shares = alice.shares.get();
    env.ui = &ui;
    env.clock = &clock;
    env.addFlushHook = [&hooks](std::function<void()> hook) {
        const QUuid id = QUuid::createUuid();
        hooks[id] = std::move(hook);
        return id;
    };
    env.removeFlushHook = [&hooks](const QUuid &id) { hooks.erase(id); };

    auto view = std::make_unique<SharedNoteEditorView>(env, shareID, [](const QString &) { }, [] { });
    view->resize(900, 700);
    view->show();
    QCoreApplication::processEvents();
    NoteBodyEdit *edit = view->bodyEdit();
    if (view->showing() != SharedNoteEditorView::Showing::editable || edit->rawText() != text) {
        bench::fail("shared-editor-keystroke-512k: the shared note is not open for editing");
        return bench::finish();
    }
    edit->setFocus();
    edit->placeCaret(text.size() / 2);

    QWidget plainWindow;
    plainWindow.resize(900, 700);
    auto *plain = new QPlainTextEdit(&plainWindow);
    plain->setFont(edit->font());
    plain->setGeometry(edit->geometry());
    plain->setPlainText(text);
    plainWindow.show();
    QCoreApplication::processEvents();
    QTextCursor caret = plain->textCursor();
    caret.setPosition(static_cast<int>(text.size() / 2));
    plain->setTextCursor(caret);

    // One letter first: the pane is then dirty and waiting to save, as it
    // is while someone types.
    key(edit, true);
    key(plain, true);
    if (!view->isDirty() || view->saveState() != SharedNoteEditorView::SaveState::pending
        || view->text().size() != text.size() + 1) {
        bench::fail("shared-editor-keystroke-512k: the keystroke did not reach the pane");
        return bench::finish();
    }
    bool oursLetter = false;
    bool plainLetter = false;
    const auto run = bench::interleaveCalls(
        "shared-editor-keystroke-512k", 15, 40,
        [&] {
            key(edit, oursLetter);
            oursLetter = !oursLetter;
        },
        [&] {
            key(plain, plainLetter);
            plainLetter = !plainLetter;
        });
    if (view->text().size() != text.size() + 1 || plain->document()->characterCount() != text.size() + 2
        || view->isSaving())
        bench::fail("shared-editor-keystroke-512k: the keystrokes did not all arrive");
    bench::printMs("shared-editor-keystroke-512k", run.ours);
    bench::printMs("shared-editor-keystroke-512k-qplaintextedit", run.baseline);
    bench::printRatio("shared-editor-keystroke-512k", run);
    key(edit, false); // back to the shared text: nothing left to hand over
    view.reset();
    return bench::finish();
}
