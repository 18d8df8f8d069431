// Loading a shared library this program wrote into its private folder, by a handle checked
// before anything of it runs: the file is opened without following a link, found to be a
// regular file of this user that nobody else may write, and that very open file is what the
// dynamic loader maps. A file swapped in at the same name after the check is never loaded.
#pragma once

#include <QString>

class TCheckedLibrary {
public:
  TCheckedLibrary() = default;
  ~TCheckedLibrary() { Close(); }
  TCheckedLibrary(const TCheckedLibrary &) = delete;
  TCheckedLibrary &operator=(const TCheckedLibrary &) = delete;

  // Loads FileName with every symbol resolved now; False with Error() telling why when the file
  // fails the check or the loader refuses it.
  bool Open(const QString &FileName);
  // Unloads the library (nothing when none is loaded).
  void Close();
  void *Handle() const { return FHandle; }
  // The address of an exported symbol; nullptr when there is none or nothing is loaded.
  void *Symbol(const char *Name) const;
  const QString &Error() const { return FError; }

private:
  void *FHandle = nullptr;
  // Held open while the library is loaded: the loader knows the library by the name of this
  // descriptor, which no other library gets meanwhile.
  int FFd = -1;
  QString FError;
};
