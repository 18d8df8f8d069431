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

// Empty when no other user can change what lies in Folder: it and every folder above it (also
// those of the path a link leads to) belong to root or to this user, and none lets others
// create, rename or delete its entries (writable by group or others only with the sticky bit,
// as /tmp). Otherwise the reason, naming the folder at fault.
QString UnsafeFolderReason(const QString &Folder);

// Creates Path (and missing parents) with mode 0700 for the last component; fails (False)
// when it exists already, so a folder prepared by someone else is never taken over, when its
// parent is not safe from other users (UnsafeFolderReason: another user could swap the new
// folder for one of theirs), or when what stands at Path afterwards is not this user's folder
// of mode 0700.
bool CreatePrivateDir(const QString &Path);

// The machine's host name.
QString HostName();
