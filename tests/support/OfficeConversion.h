#pragma once

// Documents made by LibreOffice for the tests, and small helpers to run the
// command-line tools the tests compare against.
//
// A LibreOffice start costs about ten seconds, so one run converts every
// file a test program needs at once; each run has a profile folder of its
// own, so test shards running side by side never share one. A machine
// without LibreOffice fails the test that needs it with a message naming
// the package; it never skips silently.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace pellum::test {

// The result of running a tool: its standard output, or why it failed.
struct ToolRun {
    QByteArray output;
    QString error; // empty on success
    bool ok() const { return error.isEmpty(); }
};

// Runs `program` (looked up in PATH) with the arguments and waits for it.
// `package` names the Debian package that installs the program.
inline ToolRun runTool(const QString &program, const QStringList &arguments, const QString &package,
    const QString &workingDirectory = {}, int timeoutMs = 120'000)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return { {}, program + QStringLiteral(" is not installed: the package ") + package
                + QStringLiteral(" is one of the development packages (./dev installs it)") };
    QProcess run;
    // Tesseract's OpenMP threads spin while they wait: beside other test
    // shards on a busy machine a page then takes minutes instead of seconds.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    run.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        run.setWorkingDirectory(workingDirectory);
    run.start(path, arguments);
    if (!run.waitForFinished(timeoutMs)) {
        run.kill();
        run.waitForFinished();
        return { {}, program + QStringLiteral(" did not finish") };
    }
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        return { {}, program + QStringLiteral(" failed (exit ") + QString::number(run.exitCode())
                + QStringLiteral("): ") + QString::fromUtf8(run.readAllStandardError()).left(2000) };
    return { run.readAllStandardOutput(), {} };
}

// Files converted by one LibreOffice run. Lives as long as the test program
// needs the files; the folder goes with it.
class OfficeConversion {
public:
    // Converts each of `sources` (file name → contents, written into a
    // fresh folder) to `format` ("pdf", "doc", "txt:Text (encoded):UTF8").
    OfficeConversion(const std::vector<std::pair<QString, QByteArray>> &sources, const QString &format)
    {
        if (!folder_.isValid()) {
            error_ = QStringLiteral("no temporary folder");
            return;
        }
        QStringList inputs;
        for (const auto &[name, contents] : sources) {
            QFile file(folder_.filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) {
                error_ = QStringLiteral("cannot write ") + name;
                return;
            }
            inputs << file.fileName();
        }
        const QString profile = folder_.filePath(QStringLiteral("profile"));
        const QString out = folder_.filePath(QStringLiteral("out"));
        const QStringList arguments { QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
            QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nolockcheck"),
            QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), out };
        const ToolRun run = runTool(QStringLiteral("soffice"), arguments + inputs,
            QStringLiteral("libreoffice-writer-nogui"), folder_.path(), 300'000);
        if (!run.ok()) {
            error_ = run.error;
            return;
        }
        const QString extension = format.section(QLatin1Char(':'), 0, 0);
        for (const auto &source : sources) {
            const QString converted
                = out + QLatin1Char('/') + QFileInfo(source.first).completeBaseName() + QLatin1Char('.') + extension;
            if (!QFileInfo(converted).isFile()) {
                error_ = QStringLiteral("LibreOffice made no ") + QFileInfo(converted).fileName()
                    + QStringLiteral(": ") + QString::fromUtf8(run.output).left(2000);
                return;
            }
            files_ << converted;
        }
    }

    // Empty when every file was converted.
    const QString &error() const { return error_; }
    // The converted files, in the order of the sources.
    const QStringList &files() const { return files_; }
    // A folder for the test's own derived files.
    QString scratch(const QString &name) const { return folder_.filePath(name); }

    QByteArray contents(int index) const
    {
        QFile file(files_.value(index));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir folder_;
    QString error_;
    QStringList files_;
};

} // namespace pellum::test
