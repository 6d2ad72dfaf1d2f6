// The two sheets as the application opens them: put into the model's
// environment, made from the application model, and the password export run end to
// end through the model's real master-password check and the work folder.

#include "passwordio/PasswordIOSheets.h"

#include "app/model/AppModelTestAccess.h"
#include "app/model/AppModelTestSupport.h"
#include "app/model/ExportTempFiles.h"
#include "app/model/FeatureSheets.h"
#include "app/model/UIState.h"
#include "app/ui/StyledButton.h"
#include "passwordio/OTPImportSheet.h"
#include "passwordio/PasswordExportSheet.h"
#include "passwordio/PasswordIOTestAccess.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

using namespace pellum;
using namespace pellum::test;

namespace {

// Holds what the tests below share: a model whose environment carries the two sheets, and the UI
// state handed to their factories. The sheets are reached through model->sheets(), the way the
// application reaches them, not by their constructors.
class PasswordIOSheetsTest : public AppModelFixture {
protected:
    PasswordIOSheetsTest()
    {
        customize = [](AppModel::Environment &env) { installPasswordIOSheets(env.features.sheets); };
    }

    // Makes the sheet with a null parent, so the returned pointer is its sole owner. The
    // dynamic_cast checks that the factory registered under `which` really makes a `Sheet`. A
    // missing factory or a wrong type gives null besides the failed expectation, which is why
    // callers assert the result before using it.
    template <typename Sheet> std::unique_ptr<Sheet> open(FeatureSheets::Sheet which)
    {
        const FeatureSheets::Factory &make = model->sheets().factory(which);
        EXPECT_TRUE(make);
        if (!make)
            return nullptr;
        std::unique_ptr<Sheet> sheet(dynamic_cast<Sheet *>(make(*model, ui, nullptr)));
        EXPECT_TRUE(sheet);
        if (sheet)
            sheet->show();
        return sheet;
    }

    // A fixture member rather than a local of open(), so it outlives the sheets, which are locals
    // of the test bodies.
    UIState ui;
};

} // namespace

TEST_F(PasswordIOSheetsTest, ThePasswordExportRunsThroughTheModelIntoTheChosenFile)
{
    startLocalVault();
    PasswordPayload p;
    p.title = QStringLiteral("Site");
    p.password = QStringLiteral("gizli");
    model->vault()->addPassword(p);
    EXPECT_TRUE(model->sheets().available(FeatureSheets::Sheet::passwordExport));
    auto sheet = open<PasswordExportSheet>(FeatureSheets::Sheet::passwordExport);
    ASSERT_TRUE(sheet);

    // First a wrong password: the controller has to come to rest again with the refusal on screen,
    // and the sheet must stay usable for a second try.
    QTest::keyClicks(PasswordIOTestAccess::masterField(sheet), QStringLiteral("yanlis"));
    QTest::keyClick(PasswordIOTestAccess::masterField(sheet), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !PasswordIOTestAccess::controller(sheet).busy(); }));
    EXPECT_TRUE(PasswordIOTestAccess::texts(sheet).contains(QStringLiteral("Ana parola yanlış.")));

    // keyClicks types into the field without clearing it, so this attempt works only if the
    // refused text no longer stands in front of the new one.
    QTest::keyClicks(PasswordIOTestAccess::masterField(sheet), QStringLiteral("yerel parola"));
    QTest::keyClick(PasswordIOTestAccess::masterField(sheet), Qt::Key_Return);
    // The save panel appears once the password has been accepted, so waiting for it covers the
    // whole check.
    ASSERT_TRUE(waitUntil([&] { return PasswordIOTestAccess::savePanel(sheet) != nullptr; }));
    QTemporaryDir target;
    const QString destination = target.filePath(QStringLiteral("parolalar.csv"));
    // Typed into the panel's name field, as a user would.
    auto *name = PasswordIOTestAccess::savePanel(sheet)->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    name->setText(destination);
    // QFileDialog declares accept() protected while QDialog has it public; through the base
    // pointer the virtual call still reaches the file dialog's own version.
    static_cast<QDialog *>(PasswordIOTestAccess::savePanel(sheet))->accept();
    ASSERT_TRUE(waitUntil([&] { return PasswordIOTestAccess::controller(sheet).state().finished.has_value(); }));
    QFile file(destination);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole file is compared: six columns, CRLF after both lines, and nothing between the
    // commas for the empty URL, username, notes and code.
    EXPECT_EQ(file.readAll(), QByteArray("Title,URL,Username,Password,Notes,OTPAuth\r\nSite,,,gizli,,\r\n"));
    // The run folder went with the write; the sheet's close takes the rest.
    const QString work = AppModelTestAccess::directory(model->passwordExportFiles());
    // Hidden is part of the filter so that a leftover dot file would count too.
    EXPECT_TRUE(QDir(work).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    sheet->close();
    EXPECT_FALSE(QFileInfo::exists(work));
}

TEST_F(PasswordIOSheetsTest, TheCodeImportAsksTheModelsGateBeforeItParses)
{
    startLocalVault();
    EXPECT_TRUE(model->sheets().available(FeatureSheets::Sheet::codeImport));
    auto sheet = open<OTPImportSheet>(FeatureSheets::Sheet::codeImport);
    ASSERT_TRUE(sheet);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("kodlar.txt"));
    {
        // The inner block closes the file, and so flushes it, before the controller is given its
        // path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("otpauth://totp/GitHub:ada?secret=JBFHX9CSUMMI2IFV&issuer=GitHub\n");
    }
    PasswordIOTestAccess::controller(sheet).fileImported(path);
    // No waiting here: the gate step must be in place by the time fileImported() returns.
    EXPECT_EQ(PasswordIOTestAccess::controller(sheet).step(), OTPImportController::Step::gate);
    ASSERT_TRUE(PasswordIOTestAccess::gateView(sheet));
    sheet->close();
    // What was waiting behind the gate must be dropped with the close; the sheet object itself
    // still exists, so its controller can be asked.
    EXPECT_FALSE(PasswordIOTestAccess::hasPending(PasswordIOTestAccess::controller(sheet)));
}
