// Scales the program's own picture of the default surface to the square icon
// sizes a desktop looks for: MakeIcon PICTURE FOLDER SIZE... writes
// FOLDER/SIZExSIZE/apps/zeroset.png for each size.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: MakeIcon PICTURE FOLDER SIZE...\n");
        return 2;
    }
    const QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "MakeIcon: cannot read %s\n", argv[1]);
        return 1;
    }
    for (int n = 3; n < argc; ++n) {
        const int size = QString::fromLocal8Bit(argv[n]).toInt();
        const QString folder =
            QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        const QImage icon =
            picture.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (size <= 0 || !QDir().mkpath(folder) ||
            !icon.save(folder + QStringLiteral("/zeroset.png"), "PNG")) {
            std::fprintf(stderr, "MakeIcon: cannot write the %s pixel icon\n", argv[n]);
            return 1;
        }
    }
    return 0;
}
