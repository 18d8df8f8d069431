// The registry store: the per-user (HKEY_CURRENT_USER) and per-machine (HKEY_LOCAL_MACHINE)
// hives of Windows, kept as files in one folder. Keys are paths of names separated by "\",
// compared without regard to case; values are typed (string or integer).
// The folder is TOVEK_REGISTRY_DIR, else $XDG_CONFIG_HOME/dalmek, else ~/.config/dalmek.
#pragma once

#include "platform/Exceptions.h"

#include <QString>
#include <QStringList>
#include <memory>

enum class HKEY { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };

enum class TRegDataType { rdUnknown, rdString, rdInteger };

// A value of the wrong type, a missing integer value (as the class library reports them), a
// write that cannot be done or a hive file that cannot be read.
class ERegistryException : public Exception {
public:
  using Exception::Exception;
};

// Modelled on the class library's registry object: choose a root, open a key, read and write
// values of the open key. Every write is on disk before the call returns (atomic replace), so
// a second object or process sees it at once.
class TRegistry {
public:
  explicit TRegistry(HKEY root = HKEY::HKEY_CURRENT_USER);
  ~TRegistry();
  TRegistry(const TRegistry &) = delete;
  TRegistry &operator=(const TRegistry &) = delete;

  HKEY RootKey() const;
  void SetRootKey(HKEY root); // closes the open key

  // Opens Key (absolute when it starts with "\", else relative to the open key). With
  // CanCreate the missing keys are created; without it a missing key gives False.
  bool OpenKey(const QString &Key, bool CanCreate);
  bool OpenKeyReadOnly(const QString &Key);
  void CloseKey();
  QString CurrentPath() const;

  bool KeyExists(const QString &Key) const;
  bool DeleteKey(const QString &Key); // with every subkey
  QStringList GetKeyNames() const;    // subkeys of the open key
  QStringList GetValueNames() const;  // values of the open key

  bool ValueExists(const QString &Name) const;
  TRegDataType GetDataType(const QString &Name) const;
  // Missing: empty text. Present with another type: ERegistryException.
  QString ReadString(const QString &Name) const;
  // Missing or another type: ERegistryException.
  int ReadInteger(const QString &Name) const;
  bool ReadBool(const QString &Name) const; // an integer value, non-zero is True
  void WriteString(const QString &Name, const QString &Value);
  void WriteInteger(const QString &Name, int Value);
  void WriteBool(const QString &Name, bool Value);
  bool DeleteValue(const QString &Name);

  // The folder that holds the hive files (for messages and tests). It is created, mode 0700,
  // by the first write.
  static QString StoreDir();
  // Why a setting the program needs from the store of Root is not there, for the user: What
  // (a sentence's subject, e.g. "Каталог сервера БД") is unknown, and either the store's file is
  // missing (named, with the variable that chooses its folder) or it does not give it.
  static QString MissingReason(HKEY Root, const QString &What);

private:
  struct Impl;
  std::unique_ptr<Impl> d;
};
