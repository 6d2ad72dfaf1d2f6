// Writes the program's icon as the PNG files of the desktop's icon theme,
// drawn from the same drawing as the windows' icon:
//
//   pellum-icon-files DIR NAME SIZE...   DIR/<SIZE>x<SIZE>/apps/NAME.png

#include "app/ui/AppIcon.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: pellum-icon-files DIR NAME SIZE...\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int side = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || side < 1 || side > 1024) {
            std::fprintf(stderr, "pellum-icon-files: not a size: %s\n", argv[i]);
            return 2;
        }
        const QString folder = root + QStringLiteral("/%1x%1/apps").arg(side);
        const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !pellum::appIconImage(side).save(file, "PNG")) {
            std::fprintf(stderr, "pellum-icon-files: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
