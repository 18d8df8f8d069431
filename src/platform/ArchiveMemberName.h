// The one rule for a name stored in an archive that is about to decide where a file is written
// (a backup being restored, a reports archive being loaded): the name must stay inside the
// folder the archive is unpacked into, whatever system made the archive.
#pragma once

#include <QString>

// False for a name that is empty, absolute ("/" first), holds a ".." level (so it could climb
// out of its folder, even when a later level would seem to come back), a "\\" (another
// system's separator, which could hide a ".." level or a root from this check) or a ":" (a
// drive such as "C:" or an alternate stream); True otherwise. Folder entries ("dir/") pass.
bool IsSafeMemberName(const QString &Name);
