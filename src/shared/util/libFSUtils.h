// Deleting the files of a folder tree by name masks.
#pragma once

#include <QString>
#include <QStringList>

// Deletes every file of Folder whose name matches one of Masks ("*" and "?" as wildcards,
// compared without regard to case; "*.*" matches every name), read-only and hidden ones
// included. With Recursive, every subfolder is cleared first the same way, to any depth.
// Symbolic links are deleted like files when their names match and never followed, so nothing
// outside the tree is touched. Folders themselves stay. True when Folder does not exist or
// every matching file is gone; a subfolder that cannot be cleared stops the work with False,
// a file that cannot be deleted makes the result False without stopping it.
bool DeleteFiles(const QString &Folder, const QStringList &Masks, bool Recursive);

// Whether Name matches Mask by the rules above.
bool MatchesFileMask(const QString &Name, const QString &Mask);
