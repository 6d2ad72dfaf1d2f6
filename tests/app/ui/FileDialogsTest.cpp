#include "app/ui/AppTheme.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/SheetWindow.h"
#include "app/ui/StyledButton.h"
#include "platform/UserDefaults.h"

#include <QAbstractProxyModel>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>
#include <QMap>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace pellum;

namespace {

// The dialogs keep their folders in a store of the test's own.
class FileDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { rememberFileDialogFoldersIn(&defaults); }
    void TearDown() override { rememberFileDialogFoldersIn(nullptr); }

    // Accepts the dialog the way the user does: the name typed, then the
    // accept button pressed.
    static void acceptWith(QFileDialog *dialog, const QString &path)
    {
        dialog->show();
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(path);
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        ASSERT_NE(buttons, nullptr);
        QPushButton *accept = buttons->button(dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                             : QDialogButtonBox::Open);
        ASSERT_NE(accept, nullptr);
        QTest::mouseClick(accept, Qt::LeftButton);
    }

    platform::InMemoryUserDefaults defaults;
    QTemporaryDir place;
};

} // namespace

TEST_F(FileDialogsTest, EachKindOpensAtHomeThenInItsOwnLastFolder)
{
    ASSERT_TRUE(QDir(place.path()).mkpath(QStringLiteral("belgeler")));
    const QString folder = place.filePath(QStringLiteral("belgeler"));
    const QString file = folder + QStringLiteral("/not.pdf");
    QFile touch(file);
    ASSERT_TRUE(touch.open(QIODevice::WriteOnly));
    touch.close();

    // First use of every kind: the home folder.
    std::unique_ptr<QFileDialog> first(makeFileDialog(FileDialogKind::pdfImport, nullptr, QStringLiteral("PDF seç")));
    EXPECT_EQ(QDir(first->directory()).canonicalPath(), QDir(QDir::homePath()).canonicalPath());
    first->setFileMode(QFileDialog::ExistingFile);
    acceptWith(first.get(), file);
    EXPECT_EQ(first->result(), QDialog::Accepted);

    // The same kind opens where the last file was chosen; another kind
    // still opens at home.
    std::unique_ptr<QFileDialog> again(makeFileDialog(FileDialogKind::pdfImport, nullptr, QStringLiteral("PDF seç")));
    EXPECT_EQ(QDir(again->directory()).canonicalPath(), QDir(folder).canonicalPath());
    std::unique_ptr<QFileDialog> other(makeFileDialog(FileDialogKind::image, nullptr, QStringLiteral("Görsel ekle")));
    EXPECT_EQ(QDir(other->directory()).canonicalPath(), QDir(QDir::homePath()).canonicalPath());
    // Kept in the user's defaults, as the folder itself.
    EXPECT_EQ(defaults.string(QStringLiteral("lastFolder.pdfImport")), QFileInfo(file).absolutePath());

    // A folder dialog keeps the chosen folder; a cancelled dialog keeps
    // nothing; a folder that is gone sends the next dialog home again.
    rememberFileDialogChoice(FileDialogKind::backupFolder, folder, true);
    EXPECT_EQ(fileDialogFolder(FileDialogKind::backupFolder), folder);
    std::unique_ptr<QFileDialog> cancelled(makeFileDialog(FileDialogKind::image, nullptr, QString()));
    cancelled->show();
    cancelled->reject();
    EXPECT_FALSE(defaults.value(QStringLiteral("lastFolder.image")).has_value());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(fileDialogFolder(FileDialogKind::pdfImport), QDir::homePath());
}

namespace {

// Qt's own user settings (QtProject.conf) in a configuration folder of the
// test's own, for as long as it lives.
class QtSettingsFolder {
public:
    QtSettingsFolder()
    {
        if (qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
            saved_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", folder_.path().toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_.path());
    }
    QtSettingsFolder(const QtSettingsFolder &) = delete;
    QtSettingsFolder &operator=(const QtSettingsFolder &) = delete;
    ~QtSettingsFolder()
    {
        if (saved_)
            qputenv("XDG_CONFIG_HOME", *saved_);
        else
            qunsetenv("XDG_CONFIG_HOME");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }

    QString file() const { return folder_.filePath(QStringLiteral("QtProject.conf")); }
    // What the folder holds, by name.
    QStringList entries() const { return QDir(folder_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

private:
    QTemporaryDir folder_;
    std::optional<QByteArray> saved_;
};

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The header of the dialog's detail view.
QHeaderView *columnsOf(QFileDialog *dialog)
{
    auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    return view ? view->header() : nullptr;
}

} // namespace

// Qt's dialog writes its settings file, synced, when it is destroyed: on
// the thread that destroys it. Ours write none; what the user set up in
// Qt's file is taken over by the first dialog.
TEST_F(FileDialogsTest, ClosingADialogWritesNoSettingsFileOfQts)
{
    ASSERT_TRUE(QDir(place.path()).mkpath(QStringLiteral("yedekler")));
    const QUrl shortcut = QUrl::fromLocalFile(place.filePath(QStringLiteral("yedekler")));
    const QtSettingsFolder qt;
    {
        QFile file(qt.file());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[FileDialog]\nsidebarWidth=120\nviewMode=List\nshortcuts=" + shortcut.toEncoded() + "\n");
    }
    const QByteArray before = contentsOf(qt.file());

    for (const FileDialogKind kind : { FileDialogKind::pdfImport, FileDialogKind::backupFolder }) {
        SCOPED_TRACE(int(kind));
        std::unique_ptr<QFileDialog> dialog(makeFileDialog(kind, nullptr, QStringLiteral("Seç")));
        EXPECT_EQ(dialog->viewMode(), QFileDialog::List);
        EXPECT_TRUE(dialog->sidebarUrls().contains(shortcut));
        dialog->show();
        dialog->reject();
        dialog.reset();
        EXPECT_EQ(contentsOf(qt.file()), before);
        EXPECT_EQ(qt.entries(), QStringList { QStringLiteral("QtProject.conf") });
    }
    // Without a file of Qt's none is made.
    ASSERT_TRUE(QFile::remove(qt.file()));
    std::unique_ptr<QFileDialog> dialog(makeFileDialog(FileDialogKind::image, nullptr, QStringLiteral("Seç")));
    dialog->show();
    dialog->reject();
    dialog.reset();
    EXPECT_EQ(qt.entries(), QStringList());
}

// What Qt's file held is kept in the user's defaults: a later dialog, also
// after a restart, shows the sidebar, the view and the columns the last one
// was closed with, and still opens in its own kind's folder.
TEST_F(FileDialogsTest, TheDialogsStateOutlivesTheDialogAndARestart)
{
    const QtSettingsFolder qt;
    ASSERT_TRUE(QDir(place.path()).mkpath(QStringLiteral("yer")));
    ASSERT_TRUE(QDir(place.path()).mkpath(QStringLiteral("belgeler")));
    const QUrl shortcut = QUrl::fromLocalFile(place.filePath(QStringLiteral("yer")));
    const QString folder = place.filePath(QStringLiteral("belgeler"));
    const QString file = folder + QStringLiteral("/not.pdf");
    {
        QFile touch(file);
        ASSERT_TRUE(touch.open(QIODevice::WriteOnly));
    }
    const QString path = place.filePath(QStringLiteral("defaults.json"));
    {
        platform::FileUserDefaults stored(path);
        rememberFileDialogFoldersIn(&stored);
        std::unique_ptr<QFileDialog> dialog(makeFileDialog(FileDialogKind::pdfImport, nullptr, QStringLiteral("PDF seç")));
        ASSERT_EQ(dialog->viewMode(), QFileDialog::Detail);
        dialog->setViewMode(QFileDialog::List);
        dialog->setSidebarUrls({ shortcut });
        QHeaderView *columns = columnsOf(dialog.get());
        ASSERT_NE(columns, nullptr);
        columns->resizeSection(0, 333);
        dialog->setFileMode(QFileDialog::ExistingFile);
        acceptWith(dialog.get(), file);
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        dialog.reset();
        rememberFileDialogFoldersIn(nullptr);
        EXPECT_TRUE(stored.flush());
    }

    platform::FileUserDefaults restarted(path);
    rememberFileDialogFoldersIn(&restarted);
    struct Case {
        FileDialogKind kind;
        QString opensIn;
    };
    for (const Case &c : { Case { FileDialogKind::pdfImport, folder }, Case { FileDialogKind::image, QDir::homePath() } }) {
        SCOPED_TRACE(int(c.kind));
        std::unique_ptr<QFileDialog> dialog(makeFileDialog(c.kind, nullptr, QStringLiteral("Seç")));
        EXPECT_EQ(dialog->viewMode(), QFileDialog::List);
        EXPECT_EQ(dialog->sidebarUrls(), QList<QUrl> { shortcut });
        QHeaderView *columns = columnsOf(dialog.get());
        ASSERT_NE(columns, nullptr);
        EXPECT_EQ(columns->sectionSize(0), 333);
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(c.opensIn).canonicalPath());
    }
    rememberFileDialogFoldersIn(nullptr);
    EXPECT_EQ(qt.entries(), QStringList());
}

TEST_F(FileDialogsTest, SeveralTypesAreShownTogetherFirst)
{
    const QStringList filters = combinedNameFilters(QStringLiteral("Word belgeleri"),
        { QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
            QStringLiteral("application/msword") });
    ASSERT_GE(filters.size(), 1);
    EXPECT_TRUE(filters.front().startsWith(QStringLiteral("Word belgeleri (")));
    EXPECT_TRUE(filters.front().contains(QStringLiteral("*.docx")));
    EXPECT_TRUE(filters.front().contains(QStringLiteral("*.doc")));
    // One type alone gets no combined filter.
    EXPECT_EQ(combinedNameFilters(QString(), { QStringLiteral("application/pdf") }).size(), 1);
}

// The dialogs' filters speak Turkish, where the system's type database has
// only English names ("PDF document").
TEST_F(FileDialogsTest, FiltersCarryTurkishNames)
{
    struct Case {
        QString mime;
        QString filter; // starts so
    };
    const Case cases[] = {
        { QStringLiteral("application/pdf"), QStringLiteral("PDF belgesi (*.pdf") },
        { QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
            QStringLiteral("Word belgesi (*.docx") },
        { QStringLiteral("application/msword"), QStringLiteral("Word 97-2003 belgesi (") },
        { QStringLiteral("text/csv"), QStringLiteral("CSV dosyası (*.csv") },
        { QStringLiteral("text/plain"), QStringLiteral("Düz metin (*.txt") },
        { QStringLiteral("application/octet-stream"), QStringLiteral("Tüm dosyalar (*)") },
        { QStringLiteral("image/jpeg"), QStringLiteral("JPEG görseli (") },
        { QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
            QStringLiteral("XLSX dosyası (*.xlsx") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mime.toStdString());
        const QStringList filters = nameFiltersOf({ c.mime });
        ASSERT_EQ(filters.size(), 1);
        EXPECT_TRUE(filters.front().startsWith(c.filter)) << filters.front().toStdString();
    }
    const QStringList word = combinedNameFilters(QStringLiteral("Word belgeleri"),
        { QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
            QStringLiteral("application/msword") });
    for (const QString &filter : word)
        EXPECT_FALSE(filter.contains(QStringLiteral("document")) || filter.contains(QStringLiteral("Document")))
            << filter.toStdString();
    const std::pair<QString, QString> suffixes[] = {
        { QStringLiteral("pdf"), QStringLiteral("PDF belgesi (*.pdf)") },
        { QStringLiteral("docx"), QStringLiteral("Word belgesi (*.docx)") },
        { QStringLiteral("md"), QStringLiteral("Markdown belgesi (*.md)") },
        { QStringLiteral("txt"), QStringLiteral("Düz metin (*.txt)") },
        { QStringLiteral("zip"), QStringLiteral("ZIP arşivi (*.zip)") },
        { QStringLiteral("bilinmeyen"), QStringLiteral("BILINMEYEN dosyası (*.bilinmeyen)") },
        { QString(), QStringLiteral("Tüm dosyalar (*)") },
    };
    for (const auto &[suffix, filter] : suffixes)
        EXPECT_EQ(nameFilterOfSuffix(suffix), filter);
}

// The columns Qt's translations leave English or write in the system's
// locale (the type of a folder, a file's size, the dates) are Turkish,
// whatever the process's locale, and so is what a screen reader reads: the
// model's own text.
TEST_F(FileDialogsTest, TheTypeSizeAndDateColumnsAreTurkish)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Belgeler")));
    QFile file(dir.filePath(QStringLiteral("notlar.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3 * 1024 * 1024 / 2, 'a'));
    const QDateTime when(QDate(2026, 12, 17), QTime(15, 4));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    file.close();

    const QLocale saved;
    QLocale::setDefault(QLocale::c());
    std::unique_ptr<QFileDialog> dialog(makeFileDialog(FileDialogKind::image, nullptr, QStringLiteral("Seç")));
    dialog->setDirectory(dir.path());
    QAbstractProxyModel *model = dialog->proxyModel();
    ASSERT_NE(model, nullptr);
    auto *files = qobject_cast<QFileSystemModel *>(model->sourceModel());
    ASSERT_NE(files, nullptr);
    const QModelIndex folder = model->mapFromSource(files->index(dir.path()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(folder) == 2; }));
    QMap<QString, QStringList> rows;
    for (int row = 0; row < 2; ++row) {
        QStringList columns;
        for (int column = 0; column < 4; ++column)
            columns << model->index(row, column, folder).data().toString();
        rows.insert(columns.takeFirst(), columns);
    }
    QLocale::setDefault(saved);
    ASSERT_TRUE(rows.contains(QStringLiteral("Belgeler")));
    EXPECT_EQ(rows[QStringLiteral("Belgeler")].at(1), QStringLiteral("Klasör"));
    ASSERT_TRUE(rows.contains(QStringLiteral("notlar.txt")));
    EXPECT_EQ(rows[QStringLiteral("notlar.txt")].at(0), QStringLiteral("1,50 MiB"));
    EXPECT_EQ(rows[QStringLiteral("notlar.txt")].at(2), QStringLiteral("17.12.2026 15:04"));
}

// Qt's dialog draws from its palette: the program's, in the appearance of
// the window it opens over, dark included.
TEST_F(FileDialogsTest, TheDialogTakesTheAppearanceOfTheWindowItOpensOver)
{
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        QWidget window;
        setForcedAppearance(&window, appearance);
        auto *inside = new QWidget(&window);
        std::unique_ptr<QFileDialog> dialog(makeFileDialog(FileDialogKind::image, inside, QStringLiteral("Seç")));
        EXPECT_EQ(appearanceOf(dialog.get()), appearance);
        for (const QPalette::ColorRole role : { QPalette::Window, QPalette::Base, QPalette::Text })
            EXPECT_EQ(dialog->palette().color(role), qtPalette(appearance).color(role)) << role;
    }
}

TEST(SheetWindow, ASheetIsAWindowModalDialogOfItsWindowWithoutMinimiseOrMaximise)
{
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Pellum"));
    window.setGeometry(40, 30, 720, 520);
    auto *inner = new QWidget(&window);
    window.setCentralWidget(inner);
    window.show();

    // A plain sheet, made from a widget inside the window.
    QDialog sheet(inner);
    makeSheet(&sheet, QStringLiteral("Dışa aktar"));
    sheet.resize(400, 300);
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Dışa aktar"));
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet.windowFlags(), kSheetWindowFlags);
    EXPECT_FALSE(sheet.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(sheet.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(sheet.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(sheet.parentWidget()->window(), &window);
    sheet.show();
    EXPECT_LE((sheet.frameGeometry().center() - window.frameGeometry().center()).manhattanLength(), 4);

    // A confirmation is the same kind of sheet; its title bar names its
    // window, the question stays its own heading.
    ConfirmSheet confirm(QStringLiteral("Ek silinsin mi?"), QStringLiteral("Bu işlem geri alınamaz."),
        { { QStringLiteral("Sil"), ConfirmRole::destructive, QStringLiteral("delete") } }, inner);
    EXPECT_EQ(confirm.windowFlags(), kSheetWindowFlags);
    EXPECT_EQ(confirm.windowModality(), Qt::WindowModal);
    EXPECT_EQ(confirm.windowTitle(), QStringLiteral("Pellum"));
    EXPECT_EQ(confirm.accessibleName(), QStringLiteral("Ek silinsin mi?"));

    // A window opened over another comes up centred on it.
    QWidget settings(nullptr, Qt::Window);
    settings.resize(320, 260);
    centreOnWindow(&settings, inner);
    settings.show();
    EXPECT_LE((settings.frameGeometry().center() - window.frameGeometry().center()).manhattanLength(), 4);
}
