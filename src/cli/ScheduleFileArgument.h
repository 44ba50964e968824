#pragma once

#include <QString>
#include <QStringList>

#include "swclock/core/SwitchPoint.h"

// The schedule file of the verbs that edit one (`extras`, `points`): the
// first word when it ends in ".tim" or holds a "/", else "Switch.tim" in the
// current directory. Takes that word off words.
QString TakeScheduleFile(QStringList &words);

// Whether nothing stands at fileName, not even a dangling link.
bool ScheduleMissing(const QString &fileName);

// Makes a missing schedule file, with one empty point per channel as the
// window saves a fresh table, so that a clock can run on what lies beside
// it. Empty when the file is there now, else "FILE: reason".
QString CreateMissingSchedule(const QString &fileName);

// A change of the points in fileName, in the words of `zrl8 points` ("add 1
// --on ..."), read, applied and saved. add and set start a missing file; a
// damaged one is never overwritten. Problem: the words are wrong; Failure:
// the file, a full table or the save ("FILE: reason"). Both empty: Table is
// what the file holds now.
struct PointsSave {
    SwitchTable Table;
    QString Problem;
    QString Failure;
};
PointsSave ChangePointsFile(const QString &fileName, const QStringList &words);
