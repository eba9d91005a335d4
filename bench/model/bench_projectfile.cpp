// Save and load of a large project file (100,000 images, 10 annotations each),
// in fresh processes, in one run: our whole save (the file written, flushed,
// synced to the disk and renamed into place: all the window waits for), each
// in a process of its own, beside Python's json.dump(indent=4, sort_keys=True)
// of the same document, every round in one process (which reads the document
// once, untimed); and our load beside Python's json.load of the file. The
// medians and their ratios are printed. The Google Benchmark runs time the
// save and the load in this process as well. Run it under taskset to time
// fewer cores.
//
//   bench_projectfile [--images N] [--rounds R] [benchmark flags]
//   bench_projectfile --load <file>     (one fresh load, used by the above)
//   bench_projectfile --save <file> [--images N]   (one fresh save, used by the above)
//   bench_projectfile --write <file> [--images N]   (writes the project file only)

#include "Arguments.h"
#include "FreshProcess.h"
#include "LargeProject.h"
#include "PeakMemory.h"

#include "model/ProjectFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

using namespace Quillmark;

namespace {

int imageCount = 100000;
int rounds = 3;
QString projectPath;

void BM_Save(benchmark::State &state)
{
    const Project project = QmBench::largeProject(imageCount);
    for (auto _ : state) {
        if (!saveProjectFile(project, projectPath))
            state.SkipWithError("save failed");
    }
    state.counters["MiB"] = double(QFileInfo(projectPath).size()) / (1024.0 * 1024.0);
}

void BM_Load(benchmark::State &state)
{
    for (auto _ : state) {
        Project p;
        if (!loadProjectFile(p, projectPath) || p.dataset.images.size() != imageCount)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(p);
    }
}

// One fresh load: prints its time from open to done and the peak memory.
int loadOnce(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    Project p;
    const bool ok = loadProjectFile(p, path);
    // The peak counts the pages of the mapped file that were read, which the
    // system takes back at will; the memory the dataset holds is apart.
    std::printf("seconds %.6f\npeakMiB %.1f\nanonMiB %.1f\nimages %lld\n", timer.nsecsElapsed() / 1e9,
                QmBench::peakMemoryMiB(), QmBench::statusMemoryMiB("RssAnon:"), qlonglong(p.dataset.images.size()));
    std::fflush(stdout);
    std::_Exit(ok ? 0 : 1); // the time of freeing the dataset is not the load's
}

// One fresh save of the large project: prints the time of saveProjectFile,
// from its call until the file is in place, and the memory it took beyond
// the project's (the peak of the process less what it held before).
int saveOnce(const QString &path)
{
    const Project project = QmBench::largeProject(imageCount);
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts afresh
    const double before = QmBench::residentMemoryMiB();
    QElapsedTimer timer;
    timer.start();
    const bool ok = saveProjectFile(project, path);
    std::printf("seconds %.6f\nextraMiB %.1f\n", timer.nsecsElapsed() / 1e9, QmBench::peakMemoryMiB() - before);
    std::fflush(stdout);
    std::_Exit(ok ? 0 : 1); // the time of freeing the project is not the save's
}

// Our save, each in a fresh process, beside Python's dump of the same
// document (read once from the project file, then dumped `rounds` times).
void compareSaves(const QString &folder)
{
    QList<double> ours, extra;
    const QString ourFile = folder + QStringLiteral("/ours.qmk");
    for (int r = 0; r < rounds; ++r) {
        const QMap<QByteArray, double> save =
            QmBench::runFresh(QCoreApplication::applicationFilePath(),
                              {QStringLiteral("--save"), ourFile, QStringLiteral("--images"), QString::number(imageCount)});
        ours.append(save.value("seconds", -1.0));
        extra.append(save.value("extraMiB", -1.0));
        QFile::remove(ourFile);
    }
    const QMap<QByteArray, double> python = QmBench::runFresh(
        QStringLiteral(QM_PYTHON), {QStringLiteral(QM_BENCH_DIR "/model/json_fixture.py"), QStringLiteral("dump"),
                                    projectPath, folder + QStringLiteral("/python.json"), QString::number(rounds)});
    const double o = QmBench::median(ours);
    const double dumped = python.value("dumpSeconds", -1.0);
    const double synced = python.value("seconds", -1.0);
    std::printf("\nSave of %d images on %d cores; fresh processes, median of %d rounds:\n", imageCount,
                QThread::idealThreadCount(), rounds);
    std::printf("  our save %.3f s (written, synced and in place), %.0f MiB of memory beyond the project's\n", o,
                QmBench::median(extra));
    std::printf("  Python json.dump(indent=4, sort_keys=True) %.3f s, with an fdatasync %.3f s\n", dumped, synced);
    std::printf("  ours/Python %.3f (against the dump with its fdatasync %.3f)\n", o / dumped, o / synced);
}

void compareFresh()
{
    QList<double> ours, python, peak, anon;
    for (int r = 0; r < rounds; ++r) {
        const QMap<QByteArray, double> mine =
            QmBench::runFresh(QCoreApplication::applicationFilePath(), {QStringLiteral("--load"), projectPath});
        ours.append(mine.value("seconds", -1.0));
        peak.append(mine.value("peakMiB", -1.0));
        anon.append(mine.value("anonMiB", -1.0));
        python.append(
            QmBench::freshSeconds(QStringLiteral(QM_PYTHON), {QStringLiteral(QM_BENCH_DIR "/model/json_fixture.py"),
                                                              QStringLiteral("load"), projectPath}));
    }
    const double o = QmBench::median(ours), p = QmBench::median(python);
    std::printf("\nProject file of %d images, %.0f MiB; fresh processes, median of %d rounds:\n", imageCount,
                double(QFileInfo(projectPath).size()) / (1024.0 * 1024.0), rounds);
    std::printf(
        "  our load %.3f s (peak %.0f MiB, of it %.0f MiB the dataset)  Python json.load %.3f s  ours/Python %.2f\n", o,
        QmBench::median(peak), QmBench::median(anon), p, o / p);
}

} // namespace

BENCHMARK(BM_Save)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0)
        return loadOnce(QString::fromLocal8Bit(argv[2]));
    imageCount = QmBench::intArgument(argc, argv, "--images", imageCount);
    rounds = std::max(1, QmBench::intArgument(argc, argv, "--rounds", rounds));
    if (argc >= 3 && std::strcmp(argv[1], "--save") == 0)
        return saveOnce(QString::fromLocal8Bit(argv[2]));
    if (argc >= 3 && std::strcmp(argv[1], "--write") == 0)
        return QmBench::writeLargeProject(imageCount, QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    QTemporaryDir dir;
    projectPath = dir.filePath(QStringLiteral("bench.qmk"));
    if (!QmBench::writeLargeProject(imageCount, projectPath))
        return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compareSaves(dir.path());
    compareFresh();
    return 0;
}
