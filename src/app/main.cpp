/*
 * Starts the application with one main window and either runs the event loop or, given --shots and
 * a folder, saves a picture of the window and exits.
 */
#include <QApplication>
#include <QMainWindow>
#include <QStringList>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellum"));
    QApplication::setOrganizationName(QStringLiteral("Pellum"));

    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.setWindowTitle(QStringLiteral("Pellum"));
    window.resize(1440, 900);

    const QStringList args = QApplication::arguments();
    const qsizetype shots = args.indexOf(QStringLiteral("--shots"));
    if (shots >= 0 && shots + 1 < args.size()) {
        window.show();
        // Lets pending layout and paint events run before the window is grabbed.
        QApplication::processEvents();
        return window.grab().save(args.at(shots + 1) + QStringLiteral("/main.png")) ? 0 : 1;
    }

    window.show();
    return QApplication::exec();
}
