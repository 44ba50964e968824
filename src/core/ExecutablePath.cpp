/*
 * Finds the program's directory from the operating system and looks for data files relative to it.
 * The directory ends in a separator, which DataFilePath relies on when it appends names directly.
 */
#include "core/ExecutablePath.h"

#include <QDir>
#include <QFileInfo>

#if defined(_WIN32)
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

QString ExecutableDirectory()
{
    QString path;
#if defined(_WIN32)
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    path = QString::fromWCharArray(buffer, static_cast<int>(n));
#else
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink writes no terminating zero, so the length must come from its result.
    if (n > 0)
        path = QString::fromLocal8Bit(buffer, static_cast<qsizetype>(n));
#endif
    const QString dir = QFileInfo(path).absolutePath();
    // The root directory already ends in a slash and must not get a second one.
    return QDir::toNativeSeparators(dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/'));
}

QString DataFilePath(const QString &executableDirectory, const QString &name)
{
    QString beside = executableDirectory + name;
    if (QFileInfo::exists(beside))
        return beside;
    // cleanPath resolves the ".." in the text: /usr/bin/ leads to /usr/share/zrl8/.
    const QString installed = QDir::cleanPath(executableDirectory + QStringLiteral("../share/zrl8/") + name);
    if (QFileInfo::exists(installed))
        return QDir::toNativeSeparators(installed);
    return beside;
}

QString DataFilePath(const QString &name)
{
    return DataFilePath(ExecutableDirectory(), name);
}
