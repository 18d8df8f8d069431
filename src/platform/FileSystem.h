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

// Makes the private folder Name (one name, no "/") in Root and answers its path, or an empty
// path with Reason. Root is opened by walking its path one name at a time from "/" without the
// system following a link: each link met must belong to root or to this user and is followed
// by the walk, and every folder passed or reached must be safe from other users as
// UnsafeFolderReason says. The new folder is then made and checked through the handle of the
// folder so reached (mode 0700, this user's, never an existing name), and the path is answered
// only when it leads to that very folder. Since no other user can then change any link or
// folder on the way, the path stays bound to the folder for the program's use. RootFault is
// set when the reason lies on the way to Root (a link or a folder of another user, a folder
// that cannot be reached) rather than in making the folder.
QString CreatePrivateFolderIn(const QString &Root, const QString &Name, QString &Reason,
                              bool &RootFault);

// Empty when File is a regular file of this user that no one else may write, opened without
// following a link (the check a library gets before it is loaded); otherwise the reason.
QString UnsafeFileReason(const QString &File);

// The machine's host name.
QString HostName();
