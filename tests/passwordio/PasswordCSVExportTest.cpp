/*
 * Checks the CSV export from single fields up to the file on disk. PasswordCSV::build turns
 * payloads into bytes plus counts of written, skipped and code-losing entries; those bytes are
 * compared as text, parsed again by PasswordImporter, and read by Python's csv module as an
 * independent reader. The other tests cover the summary and file name, the replacement of a target
 * file, and the master password check, which compares an unwrapped key with the open vault's key.
 */
#include "passwordio/PasswordCSVExport.h"
#include "passwordio/PasswordImporter.h"
#include "passwords/OtpauthCode.h"

#include "vault/Sealing.h"
#include "vault/VaultFileSystem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace pellum;

namespace {

// The username is fixed, so expected rows can be written out with ada in the third column.
PasswordPayload payload(const QString &title, const QString &password, const QString &otpauth = {},
    const QString &notes = {}, const QString &url = QStringLiteral("https://site.com"))
{
    PasswordPayload p;
    p.title = title;
    p.url = url;
    p.username = QStringLiteral("ada");
    p.password = password;
    p.notes = notes;
    p.otpauth = otpauth;
    return p;
}

QString csvText(const PasswordCSV &csv)
{
    return QString::fromUtf8(csv.data);
}

const QString kCode
    = QStringLiteral("otpauth://totp/Site:ada?secret=JBFHX9CSUMMI2IFV&issuer=Site&algorithm=SHA1&digits=6&period=30");

} // namespace

TEST(PasswordCSVExport, FieldQuotingTable)
{
    struct Case {
        const char16_t *field;
        const char16_t *written;
    };
    // A field is quoted when it holds a comma, a quote or a line break, or starts or ends with a
    // space, and quotes inside it are doubled. A leading tab and a trailing no-break space do not
    // cause quoting, so the space rule does not cover white space in general.
    const Case cases[] = {
        { u"", u"" },
        { u"plain", u"plain" },
        { u" ", u"\" \"" },
        { u" lead", u"\" lead\"" },
        { u"trail ", u"\"trail \"" },
        { u"\tlead", u"\tlead" },
        { u"a\u00A0", u"a\u00A0" },
        { u"a,b", u"\"a,b\"" },
        { u"say \"hi\"", u"\"say \"\"hi\"\"\"" },
        { u"l1\nl2", u"\"l1\nl2\"" },
        { u"l1\r\nl2", u"\"l1\r\nl2\"" },
        { u"=1+2", u"=1+2" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.field).toStdString());
        EXPECT_EQ(csvField(QString::fromUtf16(c.field)).toStdU16String(), c.written);
    }
}

TEST(PasswordCSVExport, LayoutsKeepAndCountEntries)
{
    // Five shapes: a password alone, a code alone, both, neither, and a note with a line break.
    // The password of Both is a single space, which still counts as a password and is quoted in
    // the output.
    const std::vector<PasswordPayload> payloads { payload(QStringLiteral("A"), QStringLiteral("pw")),
        payload(QStringLiteral("CodeOnly"), {}, kCode), payload(QStringLiteral("Both"), QStringLiteral(" "), kCode),
        payload(QStringLiteral("Nothing"), {}),
        payload(QStringLiteral("N"), QStringLiteral("p"), {}, QStringLiteral("x\r\ny")) };
    const PasswordCSV apple = PasswordCSV::build(payloads, PasswordCSVFormat::apple);
    EXPECT_EQ(csvText(apple),
        QStringLiteral("Title,URL,Username,Password,Notes,OTPAuth\r\n"
                       "A,https://site.com,ada,pw,,\r\n"
                       "CodeOnly,https://site.com,ada,,,")
            + kCode + QStringLiteral("\r\nBoth,https://site.com,ada,\" \",,") + kCode
            + QStringLiteral("\r\nN,https://site.com,ada,p,\"x\r\ny\",\r\n"));
    EXPECT_EQ(apple.written, 4);
    EXPECT_EQ(apple.skipped, 1);
    EXPECT_EQ(apple.droppedOTP, 0);

    const PasswordCSV google = PasswordCSV::build(payloads, PasswordCSVFormat::google);
    EXPECT_EQ(csvText(google),
        QStringLiteral("name,url,username,password,note\r\n"
                       "A,https://site.com,ada,pw,\r\n"
                       "Both,https://site.com,ada,\" \",\r\n"
                       "N,https://site.com,ada,p,\"x\r\ny\"\r\n"));
    // Apple has a column for the code, so above only Nothing is skipped. Here CodeOnly has nothing
    // left to write and joins it among the 2 skipped; Both is written without its code and is the
    // 1 in droppedOTP. A skipped entry is not counted as a dropped code too.
    EXPECT_EQ(google.written, 3);
    EXPECT_EQ(google.skipped, 2);
    EXPECT_EQ(google.droppedOTP, 1);

    const PasswordCSV empty = PasswordCSV::build({}, PasswordCSVFormat::google);
    EXPECT_EQ(csvText(empty), QStringLiteral("name,url,username,password,note\r\n"));
    EXPECT_EQ(empty.written, 0);
}

TEST(PasswordCSVExport, NamesAndSummary)
{
    // The arguments are the written, skipped and dropped code counts; a part whose count is 0 is
    // left out of the text.
    EXPECT_EQ(passwordExportSummary(12, 3, 0), QStringLiteral("12 parola dışa aktarıldı. 3 parolasız öğe yazılmadı."));
    EXPECT_EQ(passwordExportSummary(12, 0, 0), QStringLiteral("12 parola dışa aktarıldı."));
    EXPECT_EQ(passwordExportSummary(1, 0, 2),
        QStringLiteral("1 parola dışa aktarıldı. 2 parolanın tek kullanımlık kodu Google biçiminde yazılmaz."));

    const QTimeZone utc = QTimeZone::utc();
    EXPECT_EQ(passwordExportFileName(QDateTime(QDate(2026, 3, 5), QTime(12, 0), utc), utc),
        QStringLiteral("Pellum parolalar 2026-03-05.csv"));
    // 21:30 UTC on 31 December is already 1 January in Istanbul (UTC+3).
    const QDateTime lateInUTC(QDate(2025, 12, 31), QTime(21, 30), utc);
    EXPECT_EQ(passwordExportFileName(lateInUTC, QTimeZone("Europe/Istanbul")),
        QStringLiteral("Pellum parolalar 2026-01-01.csv"));
    EXPECT_EQ(passwordExportFileName(lateInUTC, utc), QStringLiteral("Pellum parolalar 2025-12-31.csv"));
}

TEST(PasswordCSVExport, ExportThenImportFindsEverythingExisting)
{
    std::vector<PasswordEntry> stored;
    // Between them the values hold quotes, a leading space, a comma, line breaks of both kinds,
    // non-ASCII letters and a character outside the Basic Multilingual Plane, any of which a lossy
    // round trip could damage.
    const std::vector<PasswordPayload> payloads { payload(QStringLiteral("A"), QStringLiteral("pw"), kCode),
        payload(QStringLiteral("Quote \"q\""), QStringLiteral(" ,\"\n"), {}, QStringLiteral("n1\r\nn2")),
        payload(QStringLiteral("CodeOnly"), {}, kCode, {}, QStringLiteral("other.com")),
        payload(QStringLiteral("Ünicode"), QStringLiteral("şifre\U0001F600"), {}, {}, QStringLiteral("www.ex.com")) };
    // The stored entries are exactly what is exported, so the import should find nothing to add.
    for (std::size_t i = 0; i < payloads.size(); ++i)
        stored.push_back(PasswordEntry { QStringLiteral("e%1").arg(i), payloads[i], false });
    for (const PasswordCSVFormat format : kPasswordCSVFormats) {
        SCOPED_TRACE(passwordCSVFormatRawValue(format).toStdString());
        const PasswordCSV csv = PasswordCSV::build(payloads, format);
        const auto parsed = PasswordImporter::parse(csv.data, Date {});
        // Apple writes all 4 payloads, Google 3 because CodeOnly has no password, so the expected
        // size follows csv.written and not payloads.size().
        ASSERT_EQ(parsed.entries.size(), static_cast<std::size_t>(csv.written));
        const auto plan = PasswordImporter::plan(parsed, stored);
        EXPECT_EQ(plan.result.existing, csv.written);
        EXPECT_TRUE(plan.toAdd.empty());
        EXPECT_TRUE(plan.codeAdditions.empty());
        // CodeOnly comes after this entry, so index 1 is the quoted one in both layouts.
        EXPECT_EQ(parsed.entries[1].password, payloads[1].password);
        EXPECT_EQ(parsed.entries[1].notes, payloads[1].notes);
    }
}

TEST(PasswordCSVExport, PythonCsvModuleReadsTheFileBackUnchanged)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    const std::vector<PasswordPayload> payloads { payload(QStringLiteral(" lead"), QStringLiteral("a,b\"c")),
        payload(QStringLiteral("çok satır"), QStringLiteral("\t"), kCode, QStringLiteral("l1\nl2\r\nl3")),
        payload(QStringLiteral("trail "), QStringLiteral("\U0001F600"), {}, QStringLiteral("\"\"")) };
    const PasswordCSV csv = PasswordCSV::build(payloads, PasswordCSVFormat::apple);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("export.csv"));
    VaultFileSystem::standard().writeAtomically(path, QByteArrayView(csv.data));
    QProcess process;
    // newline='' stops Python from translating line breaks; without it the CR LF inside the notes
    // would come back as a bare LF. json.dumps writes non-ASCII characters as escapes, so the
    // result does not depend on the encoding of the child's output.
    process.start(python,
        { QStringLiteral("-c"),
            QStringLiteral("import csv, json, sys\n"
                           "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                           "    print(json.dumps(list(csv.reader(f))))\n"),
            path });
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0);
    const QJsonArray rows = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    // The header and three payloads: line breaks inside quoted fields must not start new rows.
    ASSERT_EQ(rows.size(), 4);
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        const PasswordPayload &p = payloads[i];
        const QStringList expected { p.title, p.url, p.username, p.password, p.notes, p.otpauth };
        QStringList got;
        // Row 0 is the header, so payload i is in row i + 1.
        for (const auto &cell : rows[qsizetype(i) + 1].toArray())
            got.append(cell.toString());
        // Compared as a whole, so that a failure never prints a password.
        EXPECT_TRUE(got == expected) << "row " << i;
    }
}

// The file is written beside the target and renamed over it, owner-only
// from its first byte; no work folder takes the plaintext, and a failed
// write leaves the destination folder as it was.
TEST(PasswordCSVExport, WritingReplacesTheTargetBesideItAndLeavesNothingBehind)
{
    QTemporaryDir target;
    ASSERT_TRUE(target.isValid());
    const QString destination = target.filePath(QStringLiteral("out.csv"));
    {
        // The old content is longer than the new, so a write over the old bytes without truncation
        // would leave a tail and fail the comparison below.
        QFile old(destination);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content that is longer than the new one");
    }
    // Hidden entries are listed too, so a temporary file left under a dot name would be noticed.
    const auto only = [&] {
        return QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    writePasswordCSV("new", destination);
    QFile written(destination);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("new"));
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(destination).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(only(), QStringList { QStringLiteral("out.csv") });

    // A missing destination folder: an error, nothing written anywhere.
    EXPECT_THROW(writePasswordCSV("x", target.filePath(QStringLiteral("no/such.csv"))), FileSystemError);
    EXPECT_EQ(only(), QStringList { QStringLiteral("out.csv") });
    // A folder in the target's place: refused, the folder as it was.
    ASSERT_TRUE(QDir(target.path()).mkdir(QStringLiteral("klasor.csv")));
    EXPECT_THROW(writePasswordCSV("y", target.filePath(QStringLiteral("klasor.csv"))), FileSystemError);
    EXPECT_EQ(only(), (QStringList { QStringLiteral("klasor.csv"), QStringLiteral("out.csv") }));
}

TEST(PasswordCSVExport, MasterPasswordCheck)
{
    SymmetricKey dataKey(32);
    // Gives each byte its own value, from 1 to 31 * 7 + 1 = 218, which still fits in a byte.
    for (std::size_t i = 0; i < 32; ++i)
        dataKey.data()[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // Few rounds: the check is about which key opens which wrapping.
    const ExportKeyDerivation derive
        = [](const QString &email, const QString &password) { return deriveKeys(email, std::nullopt, password, 2); };
    const QString email = QStringLiteral("ada@example.com");
    // Wrapped with the key derived from the composed spelling of kafé, using the same email and
    // number of rounds as derive, so the right password leads to the same kek.
    const QString wrapped = wrapDEK(dataKey, deriveKeys(email, std::nullopt, QStringLiteral("kafé"), 2).kek);
    // The check has to derive a key from the typed password, open the wrapping with it and find
    // dataKey inside. The failing cases below break one of these steps at a time and expect false,
    // not an exception.
    EXPECT_TRUE(checkExportMasterPassword(QStringLiteral("kafé"), email, wrapped, dataKey, derive));
    // Composed differently, the same password.
    EXPECT_TRUE(checkExportMasterPassword(QStringLiteral("kafe\u0301"), email, wrapped, dataKey, derive));
    EXPECT_FALSE(checkExportMasterPassword(QStringLiteral("kafe"), email, wrapped, dataKey, derive));
    // Text that is no wrapping at all gives false even with the right password.
    EXPECT_FALSE(checkExportMasterPassword(QStringLiteral("kafé"), email, QStringLiteral("bozuk"), dataKey, derive));
    // A wrapped key that opens, but is not the open vault's key.
    SymmetricKey otherKey = dataKey;
    // One flipped bit is enough: byte 0 goes from 1 to 0. The wrapping still opens with the right
    // password, so it is the comparison with dataKey that fails.
    otherKey.data()[0] ^= 1;
    const QString replaced = wrapDEK(otherKey, deriveKeys(email, std::nullopt, QStringLiteral("kafé"), 2).kek);
    EXPECT_FALSE(checkExportMasterPassword(QStringLiteral("kafé"), email, replaced, dataKey, derive));
    // The explicit return type is needed because a lambda that only throws would be deduced to
    // return void.
    const ExportKeyDerivation failing
        = [](const QString &, const QString &) -> DerivedKeys { throw std::runtime_error("derivation failed"); };
    EXPECT_FALSE(checkExportMasterPassword(QStringLiteral("kafé"), email, wrapped, dataKey, failing));
}
