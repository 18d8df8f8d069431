// Making upgrade archives: the archive password derived from the package password, an archive
// built from a folder the way packages are made (items first, the manifest Init.ini last, every
// entry deflated and enciphered), and the check of a made archive by the program's own rules.
#pragma once

#include "engine/archive/ZipArchive.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The password of an upgrade archive: DerivePassword of the package password followed by the
// package password itself, as Windows-1251 bytes.
QByteArray PatchArchivePassword(const QString &PackagePassword);

// The entries of an upgrade archive made of Folder: every file below its version folders in name
// order, the manifest Init.ini of the folder's root last, each read from its file when the
// archive is written. EZipError when the manifest is missing or another file lies at the root
// (the runner would refuse the archive); EFileError::CannotRead for a file that cannot be read.
QList<TZipEntry> CollectPatchEntries(const QString &Folder);

// Points every .sql entry of Entries (the name's case aside) at a copy of its file converted
// from UTF-8 to Windows-1251, written into WorkFolder; the files are read and written a piece at
// a time. EZipError naming the file when it is not UTF-8 or holds a character Windows-1251
// cannot store; EFileError::CannotRead for a file that cannot be read.
void ConvertUtf8Scripts(QList<TZipEntry> &Entries, const QString &WorkFolder);

// Writes the archive of Folder to Target, enciphered with PatchArchivePassword(PackagePassword);
// with Utf8Scripts, its .sql files are taken as UTF-8 and stored in Windows-1251, the archive's
// encoding (the folder itself is left as it is).
void BuildPatchArchive(const QString &Folder, const QString &Target, const QString &PackagePassword,
                       bool Utf8Scripts = false);

// Judges the upgrade archive ArchiveName, enciphered with the password made of PackagePassword,
// by the rules the program applies before it changes anything: the manifest as the runner reads
// it, its project type, and every version folder (due or not, whatever is installed) with its
// items as a run checks them (TcAlgorithmPatch::CheckPackage). The service scripts' names come
// from the running program's string table. Exception with the program's message for the first
// thing it would refuse; no database is needed.
void CheckPatchArchive(const QString &ArchiveName, const QString &PackagePassword);
