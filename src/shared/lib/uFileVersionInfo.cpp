/*
 * Reads a program's version record from its resource table into TFileVersionInfo; fillFrom copies
 * the texts and, through GetVersionPart, the four numbers, and returns false only when there is no
 * record.
 */
#include "shared/lib/uFileVersionInfo.h"

#include "platform/Exceptions.h"
#include "platform/Resources.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Absent strings leave their fields as they were; the numbers are set only when a FileVersion text
// exists, from the strings first, else from the record's own field.
bool fillFrom(TFileVersionInfo &Info, const std::optional<TVersionRecord> &Record) {
  if (!Record)
    return false;
  auto text = [&](const char *Name, QString &Field) {
    const auto it = Record->Strings.constFind(QString::fromLatin1(Name));
    if (it != Record->Strings.constEnd()) {
      Field = *it;
      return true;
    }
    return false;
  };
  text("CompanyName", Info.CompanyName);
  text("ProductName", Info.ProductName);
  text("FileDescription", Info.FileDescription);
  bool hasVersion = text("FileVersion", Info.FileVersion);
  if (!hasVersion && !Record->FileVersion.isEmpty()) {
    Info.FileVersion = Record->FileVersion;
    hasVersion = true;
  }
  if (hasVersion) {
    Info.Major = GetVersionPart(Info.FileVersion, 1);
    Info.Minor = GetVersionPart(Info.FileVersion, 2);
    Info.Release = GetVersionPart(Info.FileVersion, 3);
    Info.Build = GetVersionPart(Info.FileVersion, 4);
  }
  return true;
}

} // namespace

int GetVersionPart(const QString &Version, int N) {
  // The added trailing dot ends the last part like the others; past the last dot the part is empty
  // and fails to convert, as it also does for N of 0.
  QString rest = Version;
  if (!rest.endsWith(QLatin1Char('.')))
    rest += QLatin1Char('.');
  QString part;
  for (int i = 0; i < N; ++i) {
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    part = dot < 0 ? QString() : rest.left(dot);
    rest = dot < 0 ? QString() : rest.mid(dot + 1);
  }
  bool ok = false;
  const int value = part.toInt(&ok);
  if (!ok)
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(part));
  return value;
}

bool GetFileVersionInfoRec(TFileVersionInfo &Info, const QString &FileName) {
  // A file that is missing or cannot be read carries no version record either. (An empty
  // name would make the resource table read the running program instead.)
  QFile file(FileName);
  if (FileName.isEmpty() || QFileInfo(FileName).isDir() || !file.open(QIODevice::ReadOnly))
    return false;
  file.close();
  return fillFrom(Info, TResourceTable(FileName).Version());
}

bool GetAppVersionInfo(TFileVersionInfo &Info) {
  return fillFrom(Info, TResourceTable::Self().Version());
}
