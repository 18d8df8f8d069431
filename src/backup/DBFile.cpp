#include "backup/DBFile.h"

#include "platform/FileNames.h"

QString TDBFile::Path() const { return WithSlash(Folder.trimmed()) + Name; }
