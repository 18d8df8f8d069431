// The service scripts: loading from a string table, the shipped table, the walk.
#include "engine/core/cTOVEKServiceScript.h"

#include "TestEnv.h"
#include "platform/Exceptions.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <gtest/gtest.h>

namespace {

// Ids missing from the map come back as an empty QString from QMap::value, and that is what the
// constructor then sees. The map is captured by value, so the source stays valid after the
// caller's map is gone.
TStringSource fromMap(const QMap<int, QString> &strings) {
  return [strings](int id) { return strings.value(id); };
}

// Each JSON key is a string id turned into an int, so a key that is not a number lands on 0. If
// the file cannot be opened, a test failure is recorded and the result is an empty map.
QMap<int, QString> shippedStrings() {
  QFile file(testenv::SourceDir() + QStringLiteral("/src/engine/core/ServiceScripts.json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
  QMap<int, QString> strings;
  for (auto it = object.begin(); it != object.end(); ++it)
    strings[it.key().toInt()] = it.value().toString();
  return strings;
}

// First is called before the emptiness check. Each name is read before HasNext decides whether
// another one follows, so the last script is included. An empty table gives an empty list.
QStringList names(const TcServiceScripts &scripts) {
  QStringList list;
  auto iterator = scripts.GetIterator();
  iterator->First();
  if (scripts.IsEmpty())
    return list;
  for (;;) {
    list << iterator->GetScriptName();
    if (!iterator->HasNext())
      break;
    iterator->Next();
  }
  return list;
}

TEST(ServiceScripts, ShippedTableHoldsTheSixScriptsInOrder) {
  TcServiceScripts scripts(fromMap(shippedStrings()));
  EXPECT_EQ(names(scripts),
            (QStringList{"850_move_index.sql", "851_move_blobfiled_into_other_tablespace.sql",
                         "852_rebuild_all_index.sql", "930_obj_recompile.sql",
                         "940_analyze_table_xj.sql", "960_purge_recyclebin.sql"}));
  for (int i = 0; i < scripts.Count(); ++i) {
    // Each runs whole as one block: no "/" line, no line break that could split it.
    EXPECT_TRUE(scripts.Text(i).startsWith(QStringLiteral("do $$"))) << i;
    EXPECT_FALSE(scripts.Text(i).contains(QLatin1Char('\n'))) << i;
  }
  // Names match regardless of case but must match whole: the same name with another number prefix
  // is not a service script.
  EXPECT_TRUE(scripts.IsServiceScript(QStringLiteral("930_OBJ_Recompile.SQL")));
  EXPECT_FALSE(scripts.IsServiceScript(QStringLiteral("931_obj_recompile.sql")));
}

TEST(ServiceScripts, LoadsByTheTable) {
  struct Case {
    const char *what;
    QMap<int, QString> strings;
    QStringList names;
  };
  // String 1 holds the count N, and strings 2 to N hold "name##text". With N of 4, ids 2 to 4 are
  // read and id 3 is skipped. With N of 2, only id 2 is read. Spaces around the count are
  // accepted.
  const Case cases[] = {
      {"string without ## is skipped",
       {{1, "4"}, {2, "a.sql##begin null; end;"}, {3, "no mark"}, {4, "b.sql##select 1"}},
       {"a.sql", "b.sql"}},
      {"strings past N are not read", {{1, "2"}, {2, "a.sql##x"}, {3, "b.sql##y"}}, {"a.sql"}},
      {"a later string replaces, an empty text removes",
       {{1, " 5 "}, {2, "a.sql##x"}, {3, "b.sql##y"}, {4, "A.SQL##z"}, {5, "b.sql##"}},
       {"a.sql"}},
      {"N of 1 gives no script", {{1, "1"}, {2, "a.sql##x"}}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TcServiceScripts scripts(fromMap(c.strings));
    EXPECT_EQ(names(scripts), c.names);
  }
  // In the third case, "A.SQL##z" replaces the text of a.sql while the name seen first stays. Then
  // "b.sql##", with nothing after the mark, drops b.sql again.
  TcServiceScripts replaced(fromMap(cases[2].strings));
  EXPECT_EQ(replaced.Text(0), QStringLiteral("z"));
  EXPECT_FALSE(replaced.IsServiceScript(QStringLiteral("b.sql")));
}

TEST(ServiceScripts, RefusesACountThatIsNotANumber) {
  // A count that does not parse throws EConvertError, and so does an absent id 1, which reaches
  // the constructor as an empty string.
  EXPECT_THROW(TcServiceScripts(fromMap({{1, "seven"}})), EConvertError);
  EXPECT_THROW(TcServiceScripts(fromMap({})), EConvertError);
}

TEST(ServiceScripts, IteratorAtTheEndsAndOnAnEmptyList) {
  TcServiceScripts empty(fromMap({{1, "1"}}));
  auto it = empty.GetIterator();
  it->First();
  EXPECT_FALSE(it->HasNext());
  EXPECT_EQ(it->GetScriptName(), QString());
  EXPECT_EQ(it->GetScriptText(), QString());

  // With N of 3 both scripts are read: HasNext is true on the first one and false on the last.
  TcServiceScripts two(fromMap({{1, "3"}, {2, "a##x"}, {3, "b##y"}}));
  auto walker = two.GetIterator();
  walker->First();
  EXPECT_TRUE(walker->HasNext());
  EXPECT_EQ(walker->GetScriptText(), QStringLiteral("x"));
  walker->Next();
  EXPECT_FALSE(walker->HasNext());
  EXPECT_EQ(walker->GetScriptName(), QStringLiteral("b"));
}

} // namespace
