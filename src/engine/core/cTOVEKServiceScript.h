// The built-in service scripts every upgrade runs after its version folders (moving indexes and
// large columns into the program's tablespaces, reindexing, statistics), loaded from the
// program's string table: string 1 holds the number N of the last script string, strings 2 to N
// each a name, "##" and the SQL text.
#pragma once

#include "platform/Resources.h"

#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

// A forward cursor over the service scripts.
class IScriptIterator {
public:
  virtual ~IScriptIterator() = default;
  virtual void First() = 0;
  virtual void Next() = 0;
  // True when another script follows the current one.
  virtual bool HasNext() = 0;
  virtual QString GetScriptText() = 0;
  virtual QString GetScriptName() = 0;
};

// Reads one string of a string table by its number; empty text when there is none.
using TStringSource = std::function<QString(int Id)>;

class TcServiceScripts {
public:
  // Loads the scripts from the running program's string table.
  TcServiceScripts()
      : TcServiceScripts([](int Id) { return TResourceTable::Self().LoadStr(Id); }) {}
  // Loads them from the given strings. EConvertError when string 1 is not a whole number.
  explicit TcServiceScripts(const TStringSource &Source);

  // True when a script of that name (without regard to case) has a non-empty SQL text.
  bool IsServiceScript(const QString &Name) const;
  std::shared_ptr<IScriptIterator> GetIterator() const;

  int Count() const { return FScripts.size(); }
  bool IsEmpty() const { return FScripts.isEmpty(); }
  QString Name(int Index) const { return FScripts.at(Index).first; }
  QString Text(int Index) const { return FScripts.at(Index).second; }

private:
  void Load(const TStringSource &Source);
  int IndexOfName(const QString &Name) const;
  QList<QPair<QString, QString>> FScripts; // name, SQL text, in the order of the string numbers
};

class TcScriptIterator : public IScriptIterator {
public:
  // The scripts must outlive the iterator.
  explicit TcScriptIterator(const TcServiceScripts *Scripts);
  void First() override;
  void Next() override;
  bool HasNext() override;
  QString GetScriptText() override;
  QString GetScriptName() override;

private:
  const TcServiceScripts *FScripts;
  int FIndex = 0;
};
