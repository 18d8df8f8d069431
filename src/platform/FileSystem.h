// Disk and folder services: free space with 64-bit sizes, the temporary-folder root and
// private folders, host name.
#pragma once

#include <QString>

// Bytes free to the calling user on the volume that holds Path; -1 when it cannot be told.
qint64 FreeBytesOnVolume(const QString &Path);

// The root of temporary folders: TEMP, else TMPDIR, else /tmp (without a trailing "/").
QString TempRoot();

// Creates Path (and missing parents) with mode 0700 for the last component; fails (False)
// when it exists already, so a folder prepared by someone else is never taken over.
bool CreatePrivateDir(const QString &Path);

// The machine's host name.
QString HostName();
