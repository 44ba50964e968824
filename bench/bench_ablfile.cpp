// Saves and opens a program of 100,000 steps the way the program flow window
// does, and times painting the list while it is scrolled through.
#include "BenchSupport.h"
#include "progflow/File_Handle.h"
#include "progflow/MyList.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// Wall-clock seconds from building the TFile until WaitFor returns; its destruction is not
// counted. Each call overwrites failed, so read it before the next one.
double Run(TMyList &list, const QString &path, bool writing, bool &failed)
{
    const auto t0 = Clock::now();
    TFile file(&list);
    file.FileName = path;
    file.Writing = writing;
    file.Resume();
    file.WaitFor();
    failed = file.Failed;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform plugin as it is constructed. A
    // value already set wins, so the painting can also be timed on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int Steps = 100000;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.abl"));
    TMyList list;
    list.show();
    std::vector<ProgramStep> steps(Steps);
    // The first field wraps at 256 and the others cycle: step 299 gets 43, 0, 11, 59, 59, 9.
    for (int i = 0; i < Steps; ++i)
        steps[std::size_t(i)] = ProgramStep { std::uint8_t(i), 0, std::uint16_t(i % 24),
            std::uint16_t(i % 60), std::uint16_t(i % 60), std::uint16_t(i % 10) };
    list.ReplaceSteps(steps);
    QCoreApplication::processEvents();

    bool failed = false;
    const double save = Run(list, path, true, failed);
    std::printf("save %d steps: %.3f s%s\n", Steps, save, failed ? " (FAILED)" : "");
    // Emptied first, so that the count printed below comes from the file and not from the steps
    // saved.
    list.ClearSteps();
    QCoreApplication::processEvents();
    const double open = Run(list, path, false, failed);
    std::printf("open %d steps: %.3f s%s (%d steps read)\n", Steps, open, failed ? " (FAILED)" : "",
        list.StepCount());
    QCoreApplication::processEvents();

    list.SetSelectedIndex(Steps / 2);
    QScrollBar *bar = list.verticalScrollBar();
    std::vector<double> paintMs;
    const int positions = 2000;
    for (int i = 0; i < positions; ++i) {
        // Spreads the positions evenly from 0 to the maximum, both included: with a maximum of
        // 99950, i = 1000 gives 50000.
        bar->setValue(int(double(bar->maximum()) * i / (positions - 1)));
        const auto t0 = Clock::now();
        // repaint() paints before it returns, where update() would only queue the work outside the
        // timed span.
        list.viewport()->repaint();
        paintMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    // Of 2,000 times, the p99 is the 1,980th smallest.
    const Sample paint(std::move(paintMs));
    std::printf("paint while scrolling through (%d positions): median %.3f ms  p99 %.3f ms  max %.3f ms\n",
        positions, paint.Median(), paint.Percentile(0.99), paint.Max());
    return 0;
}
