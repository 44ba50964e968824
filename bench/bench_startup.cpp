// Time from process start until the main window is shown, and the peak
// resident memory of that process, as the median of several runs.
//
// The benchmark runs itself as the child: with --child it starts the program
// exactly as the real executable does and reports once the window is shown.

#include "BenchSupport.h"
#include "shell/Startup.h"

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

int Child(int argc, char **argv)
{
    // The child's stdout is a pipe and so fully buffered: without the flush the line would leave
    // only at exit, and the parent would time the shutdown as well.
    return StartProgram(argc, argv, [](QWidget *window) {
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
        window->close();
    });
}

struct Run {
    double seconds;
    double megabytes;
};

Run SpawnOnce(const char *self)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        std::exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The two fixed settings go in first and inherited values of the same names are dropped, so
    // each has one entry. The compared lengths, 16 and 17, include the "=", so a longer name such
    // as QT_QPA_PLATFORMTHEME still passes through.
    std::vector<std::string> env = { "QT_QPA_PLATFORM=offscreen", "ZRL8_PORT_DRIVER=trace:/dev/null" };
    for (char **e = environ; *e; ++e) {
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "ZRL8_PORT_DRIVER=", 17) != 0)
            env.emplace_back(*e);
    }
    // These pointers lead into the strings of env, so env must be complete before they are taken
    // and must outlive the spawn; growing it could move the strings.
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char childFlag[] = "--child";
    char *args[] = { const_cast<char *>(self), childFlag, nullptr };

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, self, &actions, nullptr, args, envp.data()) != 0)
        std::exit(2);
    // With the parent's write end closed, a child that exits without a word gives end of file (n
    // is 0) instead of a read that blocks forever.
    close(pipeFds[1]);
    char buffer[64] = {};
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer - 1);
    // Taken before the wait, so that closing the window and exiting do not count as start-up.
    const auto shown = std::chrono::steady_clock::now();
    close(pipeFds[0]);
    int status = 0;
    rusage usage {};
    // Reaps the child and gives the usage of this one process, so an earlier run with a higher
    // peak cannot hide this one's.
    wait4(pid, &status, 0, &usage);
    posix_spawn_file_actions_destroy(&actions);
    if (n <= 0 || std::strncmp(buffer, "shown", 5) != 0) {
        std::fprintf(stderr, "the program did not show its window\n");
        std::exit(2);
    }
    // Linux gives ru_maxrss in kilobytes: 204800 becomes 200 MB.
    return { std::chrono::duration<double>(shown - start).count(), usage.ru_maxrss / 1024.0 };
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return Child(argc, argv);

    constexpr int Runs = 9;
    std::vector<double> seconds;
    std::vector<double> megabytes;
    SpawnOnce(argv[0]); // warm the file cache
    for (int i = 0; i < Runs; ++i) {
        const Run run = SpawnOnce(argv[0]);
        seconds.push_back(run.seconds);
        megabytes.push_back(run.megabytes);
    }
    // The vector is moved from here and not read again; the figures below come from the sample.
    const Sample startup(std::move(seconds));
    std::printf("start-up until the main window is shown: median %.3f s (min %.3f, max %.3f) over %d runs\n",
        startup.Median(), startup.Min(), startup.Max(), Runs);
    std::printf("peak resident memory: median %.1f MB\n", Median(megabytes));
    return 0;
}
