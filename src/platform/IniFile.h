// INI files with the rules of the Windows profile routines: sections and keys compared without
// regard to case, blanks around "=" dropped, one pair of enclosing single or double quotes
// stripped from a value, the file read and written in Windows-1251.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class TIniFile {
public:
  // The file need not exist; reading a missing file gives the defaults.
  explicit TIniFile(const QString &FileName);
  ~TIniFile();
  TIniFile(const TIniFile &) = delete;
  TIniFile &operator=(const TIniFile &) = delete;

  const QString &FileName() const;

  // A value is cut to 2047 characters, as the profile routines' 2048-byte buffer does.
  QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const;
  // Decimal, or hexadecimal after "0x"; anything else gives Default.
  int ReadInteger(const QString &Section, const QString &Ident, int Default) const;
  bool ReadBool(const QString &Section, const QString &Ident, bool Default) const;
  double ReadFloat(const QString &Section, const QString &Ident, double Default) const;

  // Each write is on disk before the call returns (the key keeps the spelling it has in the
  // file); EFileError when the file cannot be written, or when a name or value holds a line
  // break (or a key an "=") that would change the file's structure.
  void WriteString(const QString &Section, const QString &Ident, const QString &Value);
  void WriteInteger(const QString &Section, const QString &Ident, int Value);
  void WriteBool(const QString &Section, const QString &Ident, bool Value);

  bool SectionExists(const QString &Section) const;
  bool ValueExists(const QString &Section, const QString &Ident) const;
  QStringList ReadSections() const;
  QStringList ReadSection(const QString &Section) const; // the keys, in file order
  void EraseSection(const QString &Section);
  void DeleteKey(const QString &Section, const QString &Ident);

private:
  struct Impl;
  std::unique_ptr<Impl> d;
};
