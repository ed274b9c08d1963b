// The favorites page on disk: append, removal (delxm) and its parts, on pages
// of 10 to 134,000 entries (134,000 entries make a page of about 50 MiB).
//
// Pages are written to $TONEBIRD_BENCH_DIR (default: the temporary folder),
// which should lie on the same kind of disk as the user's data.

#include "core/favorites/favoritespage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace tonebird;

const QString kSiteRoot = QStringLiteral("file:///usr/share/tonebird/site");

QString stationName(int i)
{
    return QStringLiteral("测试电台%1").arg(i);
}

QString stationUrl(int i)
{
    return QStringLiteral("mms://radio%1.example.com/live").arg(i);
}

// A page as the program writes it: the header block and `entries` item lines.
QByteArray makePage(int entries)
{
    QString text;
    for (const QString &line : headerBlock(kSiteRoot, tipHeading())) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    for (int i = 0; i < entries; ++i) {
        text += BuildItemLine(stationName(i), stationUrl(i));
        text += QStringLiteral("\r\n");
    }
    return encodePage(text);
}

QString benchFolder()
{
    const QString fromEnv = qEnvironmentVariable("TONEBIRD_BENCH_DIR");
    return fromEnv.isEmpty() ? QDir::tempPath() : fromEnv;
}

// A page of `entries` entries in a folder of its own.
struct PageOnDisk {
    explicit PageOnDisk(int entries)
        : dir(benchFolder() + QStringLiteral("/tonebird-bench-XXXXXX")), bytes(makePage(entries))
    {
        file.path = dir.filePath(QStringLiteral("myradio_2012.htm"));
        file.siteRoot = kSiteRoot;
        restore();
    }

    void restore() const
    {
        QFile f(file.path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            std::abort();
    }

    QTemporaryDir dir;
    QByteArray bytes;
    FavoritesFile file;
};

void setCounters(benchmark::State &state, const QByteArray &page)
{
    state.counters["page_MiB"] = static_cast<double>(page.size()) / (1024.0 * 1024.0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
}

// One entry appended to the end of an existing page.
void BM_Append(benchmark::State &state)
{
    const int entries = static_cast<int>(state.range(0));
    const PageOnDisk page(entries);
    const QString name = stationName(entries);
    const QString url = stationUrl(entries);
    for (auto _ : state) {
        const FileResult r = AppendFavoritesItem(page.file, name, url, plainHeading());
        if (!r.ok) {
            state.SkipWithError("append failed");
            break;
        }
        state.PauseTiming();
        QFile::resize(page.file.path, page.bytes.size());
        state.ResumeTiming();
    }
    state.counters["page_MiB"] = static_cast<double>(page.bytes.size()) / (1024.0 * 1024.0);
}

// The delete command on one entry in the middle of the page: read, rebuild,
// write atomically.
void BM_Delxm(benchmark::State &state)
{
    const int entries = static_cast<int>(state.range(0));
    const PageOnDisk page(entries);
    const QStringList args{QStringLiteral("'删除'"), QLatin1Char('\'') + stationName(entries / 2) + QLatin1Char('\''),
                           QLatin1Char('\'') + stationUrl(entries / 2) + QLatin1Char('\'')};
    for (auto _ : state) {
        const FileResult r = delxm(page.file, args);
        if (!r.ok) {
            state.SkipWithError("delxm failed");
            break;
        }
        state.PauseTiming();
        page.restore();
        state.ResumeTiming();
    }
    setCounters(state, page.bytes);
}

// The in-memory part of the removal alone.
void BM_RemoveItemLines(benchmark::State &state)
{
    const int entries = static_cast<int>(state.range(0));
    const QByteArray bytes = makePage(entries);
    const QByteArray target = encodePage(BuildItemLine(stationName(entries / 2), stationUrl(entries / 2)));
    for (auto _ : state) {
        QByteArray out = removeItemLines(bytes, target);
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, bytes);
}

// Reading the page alone: the least a removal has to do.
void BM_ReadPage(benchmark::State &state)
{
    const int entries = static_cast<int>(state.range(0));
    const PageOnDisk page(entries);
    for (auto _ : state) {
        QFile f(page.file.path);
        if (!f.open(QIODevice::ReadOnly)) {
            state.SkipWithError("read failed");
            break;
        }
        QByteArray all = f.readAll();
        benchmark::DoNotOptimize(all.data());
    }
    setCounters(state, page.bytes);
}

void BM_BuildItemLine(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        QString line = BuildItemLine(stationName(i), stationUrl(i));
        benchmark::DoNotOptimize(line.data());
        ++i;
    }
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(10)->Arg(1000)->Arg(10000)->Arg(134000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Append)->Apply(sizes);
BENCHMARK(BM_Delxm)->Apply(sizes);
BENCHMARK(BM_RemoveItemLines)->Apply(sizes);
BENCHMARK(BM_ReadPage)->Apply(sizes);
BENCHMARK(BM_BuildItemLine)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
