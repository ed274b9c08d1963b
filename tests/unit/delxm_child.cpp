// Helper for the crash-safety test: removes one entry from the page over and
// over until it is killed, putting the old page back (atomically, as the
// program writes) between removals. Writes one byte to stdout after each
// removal.
//
// usage: delxm_child PAGE NAME URL

#include "core/favorites/favoritespage.h"

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PAGE NAME URL\n", argv[0]);
        return 2;
    }
    const tonebird::FavoritesFile file{QString::fromLocal8Bit(argv[1]), QStringLiteral("http://radio.example")};
    const QStringList args{QStringLiteral("'删除'"),
                           QLatin1Char('\'') + QString::fromUtf8(argv[2]) + QLatin1Char('\''),
                           QLatin1Char('\'') + QString::fromUtf8(argv[3]) + QLatin1Char('\'')};
    QFile original(file.path);
    if (!original.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray oldPage = original.readAll();
    original.close();
    while (true) {
        const tonebird::FileResult r = tonebird::delxm(file, args);
        if (!r.ok) {
            std::fprintf(stderr, "%s\n", r.error.toLocal8Bit().constData());
            return 1;
        }
        if (::write(STDOUT_FILENO, ".", 1) != 1)
            return 1;
        QSaveFile restore(file.path);
        if (!restore.open(QIODevice::WriteOnly) || restore.write(oldPage) != oldPage.size() || !restore.commit())
            return 1;
    }
}
