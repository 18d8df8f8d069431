// The ZIP writer of backup archives, over libzip: packs a list of files (with their folder paths,
// less the leading "/", or under their bare names) at deflate level 6, with progress, cancel and
// an event for files that cannot be read.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class TVCLZip {
public:
  static constexpr int srOpenError = 2; // a listed file cannot be opened

  void SetZipName(const QString &FileName) { FZipName = FileName; }
  const QString &ZipName() const { return FZipName; }
  // The files Zip packs.
  QStringList FilesList;
  // True: a member is named by the file's full path less its leading "/"; False: by its name.
  bool StorePaths = true;
  // Deflate level of the members.
  int PackLevel = 6;

  // Packs FilesList into the archive (creating it anew when Append is False, adding to it
  // otherwise) and answers the number of files packed: 0 when nothing was packed, the archive
  // could not be written or the operation was cancelled (Cancelled() tells). A listed file that
  // cannot be read is reported through OnSkippingFile and left out. An exception thrown by an
  // event handler ends the operation, leaves the archive as it was and leaves Zip.
  int Zip(bool Append = false);

  void CancelTheOperation() { FCancel = true; }
  bool Cancelled() const { return FCancelled; }
  // libzip's text of the last failure, empty after a success.
  const QString &ErrorText() const { return FErrorText; }

  std::function<void(int Percent)> OnTotalPercentDone;
  std::function<void(int Reason, const QString &FileName)> OnSkippingFile;

private:
  QString FZipName;
  QString FErrorText;
  bool FCancel = false;
  bool FCancelled = false;
};
