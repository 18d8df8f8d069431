// Disk and folder services: free space with 64-bit sizes, the temporary-folder root and
// private folders, host name.
#pragma once

#include <QString>

// Bytes free to the calling user on the volume that holds Path; -1 when it cannot be told.
qint64 FreeBytesOnVolume(const QString &Path);

// Why writing the file Path failed, for a person to act on: when the volume that holds it has
// no room left, that the disk (named by where it is mounted) is full; otherwise Reason, as the
// file's own error gave it.
QString WriteFailureReason(const QString &Path, const QString &Reason);

// The root of temporary folders: TEMP, else TMPDIR, else /tmp (without a trailing "/").
QString TempRoot();

// Creates Path (and missing parents) with mode 0700 for the last component; fails (False)
// when it exists already, so a folder prepared by someone else is never taken over.
bool CreatePrivateDir(const QString &Path);

// The machine's host name.
QString HostName();
