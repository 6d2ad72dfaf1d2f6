// Renders the shell's windows and shared views in the light and the dark
// appearance, with a small fixture vault, to PNG files:
//   pellum-shots-app DIR
// Each shot is DIR/<name>-light.png and DIR/<name>-dark.png; the main
// window's screens are drawn at the default and at the minimum window size,
// DIR/<name>-<width>x<height>-<appearance>.png; file-dialog-* is Qt's file
// dialog over a folder and a file. The fonts, the style and the
// theme are installed by the application's own start-up.
#include "app/model/AppModel.h"
#include "app/model/AppModelTestAccess.h"
#include "app/model/ModelEnvironment.h"
#include "app/model/UIState.h"
#include "app/model/WindowProbe.h"
#include "app/shell/AppShellTestAccess.h"
#include "app/shell/Scenes.h"
#include "app/ui/AppLook.h"
#include "app/ui/AppTheme.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "platform/ContinuousClock.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"
#include "support/FakeWindowProbe.h"
#include "support/ManualClock.h"
#include "support/Shots.h"
#include "vault/LocalStore.h"
#include "vault/Sealing.h"
#include "vault/Vault.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace pellum;

namespace {

constexpr std::uint32_t kRounds = 10;

// Carries the output folder, the theme to switch and a count of failed pictures. A failure does
// not stop the later shots; main turns the count into the exit code. The theme is not owned and
// must be set before the first grab.
struct Shots {
    QString dir;
    AppTheme *theme = nullptr;
    int failures = 0;

    // The window at each of the main window's sizes.
    void grabSizes(QWidget &window, const QString &name)
    {
        for (const QSize size : { MainWindow::kDefaultSize, MainWindow::kMinimumSize }) {
            // Safe to repeat for each size, because grab leaves the window hidden but alive. The
            // size becomes part of the name, and grab adds the appearance and the extension.
            window.resize(size);
            grab(window, QStringLiteral("%1-%2x%3").arg(name).arg(size.width()).arg(size.height()));
        }
    }

    void grab(QWidget &widget, const QString &name)
    {
        // The preference is set before the widget is shown. In the dark round the widget is still
        // visible from the light one, so the new colours reach it as a change to an open window.
        for (const ThemePreference preference : { ThemePreference::light, ThemePreference::dark }) {
            theme->setPreference(preference);
            widget.show();
            // Handling an event can post further ones, such as a repaint after a layout, and the
            // picture needs the settled result.
            for (int i = 0; i < 3; ++i)
                QApplication::processEvents();
            // The three values go into one arg() call, which fills the places in a single pass, so
            // a percent sign in the folder's name is not taken for a place marker.
            const QString file = QStringLiteral("%1/%2-%3.png")
                                     .arg(dir, name, preference == ThemePreference::dark ? QStringLiteral("dark")
                                                                                         : QStringLiteral("light"));
            if (!test::writeShot(widget, file))
                ++failures;
        }
        // Hidden and not deleted: the widget belongs to the caller, who may grab it again.
        widget.hide();
    }
};

// Waits for the new vault and then sets the flag. The QPointer is taken by value and turns null if
// the model is destroyed; the flag is a plain pointer and must stay valid until the coroutine has
// ended.
QCoro::Task<void> createVault(QPointer<AppModel> model, bool *done)
{
    if (!model)
        co_return;
    auto create = model->createLocalVault(QStringLiteral("yerel parola"));
    // An exception ends here, so the flag is set after a failure as well. The flag therefore means
    // finished, not succeeded, and openWithNotes looks for the vault to tell the two apart.
    try {
        co_await create;
    } catch (...) {
    }
    *done = true;
}

// A model over a vault file in a temporary folder, with fakes for the
// keyring, the windows and the clock, and a cheap key derivation.
struct Fixture {
    // The order of the members matters. They are destroyed from the last to the first, so the ui
    // and the model go before the store and the fakes the model was built on, and the temporary
    // folder is removed last.
    QTemporaryDir folder;
    platform::InMemoryUserDefaults defaults;
    platform::InMemorySecureStore keychain;
    test::ManualContinuousClock clock;
    test::FakeWindowProbe probe;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<UIState> ui;

    // Without contents no file is written and the model starts with no vault, as for the
    // onboarding picture. With contents they become the vault file as they are, valid or not.
    explicit Fixture(const QByteArray &fileContents = {})
    {
        const QString path = folder.path() + QStringLiteral("/vault.json");
        if (!fileContents.isEmpty()) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(fileContents);
        }
        // Created after the file is written, so the contents are in place whenever the store reads
        // them.
        store = std::make_unique<LocalStore>(path);
        model = std::make_unique<AppModel>(*store, AppConfig {},
            test::modelEnvironment({ .defaults = defaults,
                .keychain = keychain,
                .folder = folder.path(),
                .clock = &clock,
                .windowProbe = &probe,
                .rounds = kRounds,
                .named = true }));
        ui = std::make_unique<UIState>(&clock);
    }

    // A device-only vault with a few notes, open.
    bool openWithNotes()
    {
        // The coroutine writes to this local through a pointer, so the function must not return
        // before the flag is set. That is a second reason for stopping the program below.
        bool done = false;
        auto task = createVault(QPointer<AppModel>(model.get()), &done);
        // The key derivation runs on a worker; wait for its result.
        QElapsedTimer waited;
        waited.start();
        // Runs the event loop so that the coroutine can go on, sleeping between events instead of
        // spinning. The loop gives up once 30 seconds have passed.
        while (!done && waited.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        if (!done)
            std::abort(); // the model must not go while its task still runs
        // Finished without a vault: the creation failed. The caller reports it and counts a
        // failure.
        if (!model->vault())
            return false;
        Vault &vault = *model->vault();
        // The two notes differ on purpose in what they show: this one has an open and a ticked
        // to-do line and passes every argument, the next one is plain text and leaves the last
        // arguments at their defaults.
        vault.createNote(QStringLiteral("Haftalık plan"), QStringLiteral("- [ ] Müşteriyi ara\n- [x] Raporu gönder"),
            QStringLiteral("İş"), { QStringLiteral("plan") }, true);
        vault.createNote(QStringLiteral("Okuma listesi"), QStringLiteral("Kürk Mantolu Madonna"), QStringLiteral("Okuma"));
        return true;
    }
};

// Builds one page with the shared views in their variants. The page has no parent, so the caller
// owns it; the views become its children through the layouts.
QWidget *smallViewsSheet()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("smallViews"));
    page->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    auto *dots = new QHBoxLayout;
    // The empty name at the end adds the dot for a note without a notebook.
    for (const QString &name : { QStringLiteral("İş"), QStringLiteral("Kişisel"), QStringLiteral("Okuma"),
             QStringLiteral("Fikirler"), QStringLiteral("Seyahat"), QString() })
        dots->addWidget(new NotebookDot(name, 12));
    dots->addWidget(new TagPill(QStringLiteral("etiket"), false, 12));
    dots->addWidget(new TagPill(QStringLiteral("seçili"), true, 12));
    dots->addWidget(new Badge(QStringLiteral("12")));
    dots->addWidget(new PellumLogo(28));
    dots->addStretch(1);
    column->addLayout(dots);
    column->addWidget(new SectionLabel(QStringLiteral("Pellumler")));
    auto *search = new SearchField(QStringLiteral("Notlarda ara"), 36);
    search->setText(QStringLiteral("toplantı"));
    column->addWidget(search);
    auto *edit = new QLineEdit;
    edit->setText(QStringLiteral("ada@example.org"));
    column->addWidget(new LabeledField(QStringLiteral("E-posta"), edit));
    column->addWidget(new StyledButton(QStringLiteral("Kasayı aç"), ButtonStyle::primary(44)));
    column->addWidget(new StyledButton(QStringLiteral("Hesapla giriş yap"), ButtonStyle::secondary(44)));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(new StyledButton(QStringLiteral("Kaydet"), ButtonStyle::compactAccent()));
    buttons->addWidget(new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::outline()));
    column->addLayout(buttons);
    // The alignment keeps the toast at its own width; without it the column would stretch it from
    // edge to edge.
    column->addWidget(new ToastView(QStringLiteral("Not kopyalandı.")), 0, Qt::AlignHCenter);
    // Takes up the spare height, so the views above are not spread over the page.
    column->addStretch(1);
    page->resize(520, 520);
    return page;
}

// Every symbol with its name, in a grid.
class SymbolSheet final : public QWidget {
public:
    SymbolSheet()
    {
        setObjectName(QStringLiteral("symbols"));
        // Rounds the number of rows up, so a last row that is only partly filled still fits. With
        // 41 symbols, (41 + 9) / 10 gives 5 rows, and the sheet is 960 by 480.
        resize(kColumns * kCell, (static_cast<int>(symbolNames().size()) + kColumns - 1) / kColumns * kCell);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Looked up at each paint and not stored, so the same sheet can be drawn in light and then
        // in dark.
        const Palette &palette = Palette::of(appearanceOf(this));
        p.fillRect(rect(), palette.background);
        p.setFont(themeFont(9, QFont::Normal));
        int i = 0;
        for (const QString &name : symbolNames()) {
            // Fills row by row: index 23 is column 3 of row 2, with its corner at 288, 192.
            const QRect cell((i % kColumns) * kCell, (i / kColumns) * kCell, kCell, kCell);
            // The symbol takes 24 pixels, from 14 to 38 below the top of the cell, and the name
            // starts at 44, so the two do not overlap.
            paintSymbol(p, name, QRectF(cell.center().x() - 12, cell.top() + 14, 24, 24), palette.ink);
            p.setPen(palette.textSecondary);
            // Breaks inside a word where needed, since a name without spaces would otherwise run
            // into the next cell.
            p.drawText(cell.adjusted(2, 44, -2, -2), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere, name);
            ++i;
        }
    }

private:
    static constexpr int kColumns = 10;
    static constexpr int kCell = 96;
};

} // namespace

// A field and a row of buttons, the keyboard focus on the default one.
QWidget *focusRingSheet()
{
    // Has no parent, so the caller must delete it; main holds it in a unique_ptr.
    auto *sheet = new QWidget;
    sheet->setAutoFillBackground(true);
    sheet->resize(420, 150);
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto *field = new QLineEdit(sheet);
    field->setPlaceholderText(QStringLiteral("Başlık"));
    column->addWidget(field);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(44), sheet));
    auto *save = new StyledButton(QStringLiteral("Kaydet"), ButtonStyle::primary(44), sheet);
    row->addWidget(save);
    auto *more = new StyledButton(QString(), ButtonStyle::icon(36, QColor()), sheet);
    more->setIcon(symbolIcon(QStringLiteral("dots"), Palette::light().textSecondary));
    row->addWidget(more);
    column->addLayout(row);
    // The reason marks this as focus from the keyboard. The sheet is not visible yet, so Qt
    // remembers the button and gives it the focus once the window becomes active.
    save->setFocus(Qt::TabFocusReason);
    return sheet;
}

int main(int argc, char **argv)
{
    // Created first and destroyed last, because the theme used by every shot comes from it.
    test::ShotsProgram program(argc, argv);
    if (program.dir().isEmpty())
        return program.usage();
    Shots shots;
    shots.dir = program.dir();
    shots.theme = &program.theme();

    // Each call builds a new Scenes over the same fixture. The model and the UIState live on
    // between calls, which is how one fixture yields the unlocked, the banner and the locked
    // pictures.
    const auto mainWindow = [&shots](Fixture &f, const QString &name) {
        Scenes scenes(*f.model, *f.ui);
        MainWindow *window = scenes.openMainWindow();
        shots.grabSizes(*window, name);
    };

    {
        Fixture f;
        mainWindow(f, QStringLiteral("main-onboarding"));
    }
    {
        // The file exists but is not valid JSON, which brings up the screen for an unreadable
        // vault.
        Fixture f(QByteArrayLiteral("{ not a vault file"));
        mainWindow(f, QStringLiteral("main-unreadable"));
    }
    {
        Fixture f;
        if (f.openWithNotes()) {
            mainWindow(f, QStringLiteral("main-unlocked"));
            // Posted between two calls, so the window opened next is built with the notice already
            // in the model.
            AppModelTestAccess::postNotice(f.model, QStringLiteral("Kayıt notuna eklendi."), AppModel::NoticeField::voice);
            mainWindow(f, QStringLiteral("main-voice-banner"));
            {
                Scenes scenes(*f.model, *f.ui);
                shots.grab(*AppShellTestAccess::openSettings(scenes), QStringLiteral("settings-unlocked"));
            }
            // Comes after the pictures that need the open vault. The Scenes of the settings shot
            // has ended with its block by then.
            f.model->lock();
            mainWindow(f, QStringLiteral("main-locked"));
            Scenes scenes(*f.model, *f.ui);
            shots.grab(*AppShellTestAccess::openSettings(scenes), QStringLiteral("settings-locked"));
        } else {
            std::fprintf(stderr, "the fixture vault did not open\n");
            // Counted like a failed picture: the blocks below still run, but the program ends with
            // 1.
            ++shots.failures;
        }
    }
    {
        std::unique_ptr<QWidget> sheet(smallViewsSheet());
        shots.grab(*sheet, QStringLiteral("small-views"));
        SymbolSheet symbols;
        shots.grab(symbols, QStringLiteral("symbols"));
    }
    {
        // The keyboard focus on a button: the accent ring outside its shape.
        std::unique_ptr<QWidget> sheet(focusRingSheet());
        shots.grab(*sheet, QStringLiteral("focus-ring"));
    }
    {
        // Qt's file dialog in the program's palette, its columns in
        // Turkish: a folder and a file with their types, sizes and dates.
        QTemporaryDir files;
        QDir(files.path()).mkdir(QStringLiteral("Belgeler"));
        QFile text(files.filePath(QStringLiteral("notlar.txt")));
        if (text.open(QIODevice::WriteOnly))
            text.write(QByteArray(2048, 'a'));
        // Closing writes out the buffered bytes, so the dialog lists the file with its full 2048
        // bytes.
        text.close();
        // Declared after the temporary folder, so the dialog is gone before the folder it shows is
        // removed.
        std::unique_ptr<QFileDialog> dialog(
            makeFileDialog(FileDialogKind::backupRestore, nullptr, QStringLiteral("Yedekten geri yükle")));
        // Only the detail view has columns; the list view shows just names.
        dialog->setViewMode(QFileDialog::Detail);
        dialog->setDirectory(files.path());
        dialog->resize(760, 460);
        shots.grab(*dialog, QStringLiteral("file-dialog"));
    }
    // Zero only if every picture was written and the fixture vault opened, so a calling script can
    // rely on the exit code.
    return shots.failures == 0 ? 0 : 1;
}
