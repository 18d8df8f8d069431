// Names and paths as this system builds and compares them: "/" separates folders; names of
// files, INI sections and keys are compared without regard to letter case, as the database and
// the profile routines report them in either case; lists of "NAME=VALUE" lines are looked up by
// their names.
#pragma once

#include <QString>
#include <QStringList>

// A and B are the same name but for letter case.
bool SameName(const QString &A, const QString &B);

// Folder with one "/" at its end (added only when missing).
QString WithSlash(const QString &Folder);

// What follows the last "/" of Path (all of it without one).
QString FileNameOf(const QString &Path);

// Path up to and including its last "/" (empty without one).
QString FolderOf(const QString &Path);

// The index of the first line whose name (the text before its first "=", or the whole line
// without one) is Name but for letter case; -1 when none is.
int IndexOfName(const QStringList &Lines, const QString &Name);
