// INI files with the rules of the Windows profile routines: sections and keys compared without
// regard to case, blanks around "=" dropped, one pair of enclosing single or double quotes
// stripped from a value, the file read and written in Windows-1251.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class TIniFile {
public:
  // The file need not exist; reading a missing file gives the defaults.
  explicit TIniFile(const QString &FileName);
  // How content held in memory reads a section or a key that appears again.
  enum class TRepeated : uint8_t {
    // As a file: the first header of a section and the first line of a key count.
    FirstOnly,
    // A section that appears again continues the first; a key that appears again in its section
    // takes the later line's spelling and value, in the first one's place. For content where a
    // line added at the end must not be passed over unseen.
    Merged,
  };
  // The content of an INI file held in memory (an archive's member, say), read by the same rules
  // as a file but for Repeated; writes change only that copy. Its FileName is empty.
  static TIniFile FromBytes(const QByteArray &Content, TRepeated Repeated = TRepeated::FirstOnly);
  // The keys that content written as an INI file holds more than once in one section (a section
  // that appears again counts as the same), each as "[section] key" in the first one's spelling,
  // in the order of their second line: what a reader that keeps one line per key would pass over.
  static QStringList RepeatedKeys(const QByteArray &Content);
  ~TIniFile();
  TIniFile(TIniFile &&) noexcept;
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
