/*
 * Builds an ordered list of named SQL scripts from numbered strings and hands out a cursor over
 * it. The iterator reads the list by position through a raw pointer to the owning object.
 */
#include "engine/core/cTOVEKServiceScript.h"

#include "platform/Exceptions.h"

TcServiceScripts::TcServiceScripts(const TStringSource &Source) { Load(Source); }

void TcServiceScripts::Load(const TStringSource &Source) {
  const QString countText = Source(1);
  bool ok = false;
  // Blanks around the count are ignored. A count that is not a whole number raises before any
  // script is read, and a count below 2 loads nothing.
  const int last = countText.trimmed().toInt(&ok);
  if (!ok)
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(countText));
  for (int id = 2; id <= last; ++id) {
    const QString text = Source(id);
    // The text is split at the first "##", so the SQL may itself contain "##". A string without
    // the mark is skipped.
    const int mark = text.indexOf(QLatin1String("##"));
    if (mark < 0)
      continue;
    const QString name = text.left(mark);
    const QString sql = text.mid(mark + 2);
    const int index = IndexOfName(name);
    // Names match without regard to case. An empty SQL text deletes an earlier script of that
    // name, and a repeated name replaces the text but keeps the first position.
    if (sql.isEmpty()) {
      if (index >= 0)
        FScripts.removeAt(index);
    } else if (index >= 0) {
      FScripts[index].second = sql;
    } else {
      FScripts.append({name, sql});
    }
  }
}

int TcServiceScripts::IndexOfName(const QString &Name) const {
  for (int i = 0; i < FScripts.size(); ++i)
    if (FScripts.at(i).first.compare(Name, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

bool TcServiceScripts::IsServiceScript(const QString &Name) const {
  const int index = IndexOfName(Name);
  return index >= 0 && !FScripts.at(index).second.isEmpty();
}

std::shared_ptr<IScriptIterator> TcServiceScripts::GetIterator() const {
  return std::make_shared<TcScriptIterator>(this);
}

TcScriptIterator::TcScriptIterator(const TcServiceScripts *Scripts) : FScripts(Scripts) {}

void TcScriptIterator::First() { FIndex = 0; }

void TcScriptIterator::Next() { ++FIndex; }

// With 3 scripts, indexes 0 and 1 answer true and 2 answers false. An empty list answers false.
bool TcScriptIterator::HasNext() { return FIndex < FScripts->Count() - 1; }

QString TcScriptIterator::GetScriptText() {
  return FIndex >= 0 && FIndex < FScripts->Count() ? FScripts->Text(FIndex) : QString();
}

QString TcScriptIterator::GetScriptName() {
  return FIndex >= 0 && FIndex < FScripts->Count() ? FScripts->Name(FIndex) : QString();
}
