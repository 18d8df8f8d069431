// Wording of the runner's output: feedback lines, column widths, value texts, and the pieces
// of script commands (names with abbreviations, parameters, connect strings).
#include "engine/script/OracleScriptOutput.h"
#include "engine/script/OracleScriptText.h"

#include "ScriptTestPrint.h"
#include "doa/OracleQuery.h"

#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Converts the cases' UTF-8 literals, some of them Cyrillic, to QString.
QString q(const char *s) { return QString::fromUtf8(s); }

// The text depends on the function code, the row count and the error flag. Counts say "row" only
// for exactly 1, and "rows" otherwise, 0 included. Codes with no text of their own, such as 15,
// 189 or -1, give "Done". The error flag turns a "created" text into a warning.
TEST(ScriptFeedbackText, ByFunctionCode) {
  struct Case {
    int functionType;
    int rows;
    bool withErrors;
    const char *text;
  } cases[] = {
      {3, 1, false, "1 row inserted"},
      {3, 0, false, "0 rows inserted"},
      {5, 0, false, "0 rows updated"},
      {9, 3, false, "3 rows deleted"},
      {4, 1, false, "1 row selected"},
      {4, 25, false, "25 rows selected"},
      {1, 0, false, "Table created"},
      {2, 0, false, "Role set"},
      {14, 0, false, "Sequence altered"},
      {16, 0, false, "Sequence dropped"},
      {24, 0, false, "Procedure created"},
      {34, 1, false, "PL/SQL procedure successfully completed"},
      {35, 0, false, "Table(s) locked"},
      {37, 0, false, "Table renamed"},
      {68, 0, false, "Procedure dropped"},
      {70, 0, false, "Resource cost altered"},
      {91, 0, false, "Function created"},
      {99, 0, false, "Package body dropped"},
      {157, 0, false, "Directory created"},
      {159, 0, false, "Library created"},
      {0, 0, false, "Done"},
      {15, 0, false, "Done"},
      {36, 0, false, "Done"},
      {69, 0, false, "Done"},
      {100, 0, false, "Done"},
      {156, 0, false, "Done"},
      {160, 0, false, "Done"},
      {189, 2, false, "Done"},
      {-1, 0, false, "Done"},
      {24, 0, true, "Warning: Procedure created with compilation errors"},
      {97, 0, true, "Warning: Package body created with compilation errors"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ScriptFeedbackText(c.functionType, c.rows, c.withErrors), q(c.text))
        << c.functionType;
}

// The cases show numbers sized by precision and scale: AMOUNT (10, 2) is 12 wide, N (5, 0) is 6,
// and N without precision is 10. The column name's length acts as a floor, as with CODE at 4. A
// positive limit caps text and long columns even below the name, so A_LONG_COLUMN_NAME at 10 gives
// 10. With 0 or -1, NAME keeps 100, while a CLOB falls back to its name's 4.
TEST(ScriptColumnWidth, ByTypeNameAndLimit) {
  struct Case {
    TScriptColumn column;
    int colWidth;
    int width;
  } cases[] = {
      {{"AMOUNT", otFloat, 0, 10, 2}, 40, 12},
      {{"N", otFloat, 0, 5, 0}, 40, 6},
      {{"N", otFloat, 0, 0, 0}, 40, 10},
      {{"ID", otInteger, 0, 10, 0}, 40, 11},
      {{"NAME", otString, 100, 0, 0}, 40, 40},
      {{"NAME", otString, 100, 0, 0}, 0, 100},
      {{"NAME", otString, 100, 0, 0}, -1, 100},
      {{"CODE", otChar, 3, 0, 0}, 40, 4},
      {{"A_LONG_COLUMN_NAME", otString, 3, 0, 0}, 40, 18},
      {{"A_LONG_COLUMN_NAME", otString, 3, 0, 0}, 10, 10},
      {{"NOTE", otCLOB, 0, 0, 0}, 40, 40},
      {{"NOTE", otCLOB, 0, 0, 0}, 0, 4},
      {{"NOTE", otLong, 0, 0, 0}, 25, 25},
      {{"D", otDate, 7, 0, 0}, 40, 11},
      {{"B", otBLOB, 0, 0, 0}, 40, 11},
      {{"B", otLongRaw, 0, 0, 0}, 40, 11},
      {{"R", otRaw, 16, 0, 0}, 40, 1},
      {{"VERY_LONG_DATE_COLUMN", otDate, 7, 0, 0}, 40, 21},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ScriptColumnWidth(c.column, c.colWidth), c.width)
        << c.column.Name.toStdString() << " type " << c.column.Type << " limit " << c.colWidth;
}

// Text longer than the width is cut to its start, even when aligned right: 123456 at width 4 gives
// 1234. Shorter text is padded with blanks on the right, or on the left when the flag is true.
// Width 0 gives an empty string.
TEST(FormatToWidth, CutsAndPads) {
  EXPECT_EQ(FormatToWidth(q("abc"), 5, false), q("abc  "));
  EXPECT_EQ(FormatToWidth(q("abc"), 5, true), q("  abc"));
  EXPECT_EQ(FormatToWidth(q("abcdef"), 4, false), q("abcd"));
  EXPECT_EQ(FormatToWidth(q("123456"), 4, true), q("1234"));
  EXPECT_EQ(FormatToWidth(q("abc"), 0, false), QString());
  // Padding can exceed the text: 40 dashes at width 100 get 60 blanks after them.
  EXPECT_EQ(FormatToWidth(QString(40, u'-'), 100, false), QString(40, u'-') + QString(60, u' '));
}

// Sets the C locale as the default for each test and restores the system locale afterwards, so the
// expected texts can use a dot as the decimal separator.
class ScriptLocaleTest : public ::testing::Test {
protected:
  void SetUp() override { QLocale::setDefault(QLocale::c()); }
  void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

// Values are rounded to the scale and always show that many decimals, while precision limits the
// significant digits. 1234.567 with precision 5 gives 1234.6, shown as 1234.60. 123456 does not
// fit precision 3 with one decimal, so it turns to exponent form, 1.23E+05.
TEST_F(ScriptLocaleTest, FormatFixedRoundsToPrecisionAndScale) {
  struct Case {
    double value;
    int precision;
    int digits;
    const char *text;
  } cases[] = {
      {12.5, 10, 2, "12.50"},
      {0, 10, 2, "0.00"},
      {-3.456, 10, 2, "-3.46"},
      {1234.567, 5, 2, "1234.60"},
      {99999999.99, 10, 2, "99999999.99"},
      {0.005, 10, 2, "0.01"},
      {123456.0, 3, 1, "1.23E+05"},
      {7, 1, 0, "7"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FormatFixed(c.value, c.precision, c.digits), q(c.text)) << c.value;
}

// The separator follows QLocale's default, so a Ukrainian default gives a comma; the fixture puts
// the C locale back afterwards.
TEST_F(ScriptLocaleTest, FormatFixedUsesTheDecimalSeparatorOfTheSystem) {
  QLocale::setDefault(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
  EXPECT_EQ(FormatFixed(12.5, 10, 2), q("12,50"));
}

TEST_F(ScriptLocaleTest, RenderScriptValueByColumn) {
  const TScriptColumn amount{"AMOUNT", otFloat, 0, 10, 2};
  const TScriptColumn plainNumber{"N", otFloat, 0, 0, 0};
  const TScriptColumn integer{"ID", otInteger, 0, 10, 0};
  const TScriptColumn text{"NAME", otString, 100, 0, 0};
  const TScriptColumn clob{"NOTE", otCLOB, 0, 0, 0};
  const TScriptColumn date{"D", otDate, 7, 0, 0};
  struct Case {
    TScriptColumn column;
    QVariant value;
    const char *text;
  } cases[] = {
      {amount, QVariant(12.5), "12.50"},
      {amount, QVariant(), ""},
      {plainNumber, QVariant(2.25), "2.25"},
      {plainNumber, QVariant(qlonglong(1000000)), "1000000"},
      {integer, QVariant(qlonglong(-42)), "-42"},
      {integer, QVariant(), ""},
      {text, QVariant(q("Київ")), "Київ"},
      {clob, QVariant(QString(50, u'x')), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
      {date, QVariant(QDateTime(QDate(2024, 2, 1), QTime(13, 5, 9))), "01.02.2024 13:05:09"},
      {{"B", otBLOB, 0, 0, 0}, QVariant(QByteArray("\x01\x02")), "<BLOB>"},
      {{"B", otBLOB, 0, 0, 0}, QVariant(), "<BLOB>"},
      {{"B", otLongRaw, 0, 0, 0}, QVariant(QByteArray("\x01")), "<Long Raw>"},
      {{"R", otRaw, 2, 0, 0}, QVariant(QByteArray("\x0A\xFF")), "0AFF"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(RenderScriptValue(c.column, c.value), q(c.text)) << c.column.Name.toStdString();
}

// With a star, a word matches if it is a prefix of the whole name at least as long as the part
// before the star: REM, REMA and REMARK match REM*ARK, but RE and REMARKS do not. Without a star,
// only the whole name matches. An empty word never matches.
TEST(MatchesCommandName, AbbreviationsDownToTheStar) {
  struct Case {
    const char *word;
    const char *name;
    bool matches;
  } cases[] = {
      {"REM", "REM*ARK", true},   {"REMA", "REM*ARK", true},     {"REMARK", "REM*ARK", true},
      {"RE", "REM*ARK", false},   {"REMARKS", "REM*ARK", false}, {"REMX", "REM*ARK", false},
      {"DEF", "DEF*INE", true},   {"DEFINE", "DEF*INE", true},   {"DE", "DEF*INE", false},
      {"EXIT", "EXIT", true},     {"EXI", "EXIT", false},        {"EXITS", "EXIT", false},
      {"SET", "SET", true},       {"DISC", "DISC*ONNECT", true}, {"DIS", "DISC*ONNECT", false},
      {"", "REM*ARK", false},     {"COLW", "COL*WIDTH", true},   {"COL", "COL*WIDTH", true},
      {"TERM", "TERM*OUT", true}, {"FEED", "FEED*BACK", true},   {"FEE", "FEED*BACK", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MatchesCommandName(q(c.word), q(c.name)), c.matches) << c.word << " " << c.name;
}

// The parameter starts after the first blank or tab after the command word. Leading comment lines
// and a trailing "--" comment are dropped, blanks are trimmed, and only one final semicolon goes:
// "define x=1;;" keeps "x=1;".
TEST(CommandParameter, AfterTheFirstBlankWithoutCommentsAndSemicolon) {
  struct Case {
    const char *text;
    const char *parameter;
  } cases[] = {
      {"PROMPT hello there", "hello there"},
      {"prompt   'quoted text' ;", "'quoted text'"},
      {"-- lead\r\nDEFINE tab = emp; -- trailing", "tab = emp"},
      {"PROMPT", ""},
      {"PROMPT;", ""},
      // The words of a command are cut at tabs too, so a tab starts the parameter as well.
      {"PAUSE\tpress", "press"},
      {"CONNECT\tscott/tiger", "scott/tiger"},
      {"define x=1;;", "x=1;"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CommandParameter(q(c.text)), q(c.parameter)) << c.text;
}

// The database is what follows the last "@" outside quotes, so "u/p@ss@db" keeps "p@ss" as the
// password. A quoted password keeps its "/", "@" and " as " and loses its quotes only in Password.
// A trailing "as" sets ModeGiven and upper-cases the mode, which may be empty. A parameter with
// neither a user nor "/" is empty even with a mode. Display never shows the password.
TEST(ParseConnectString, PartsAndConnectMode) {
  struct Case {
    const char *parameter;
    const char *user;
    const char *password;
    const char *written; // the password as the text holds it
    const char *database;
    const char *mode;
    bool modeGiven;
    bool empty;
    const char *display;
  } cases[] = {
      {"scott/tiger@orcl", "scott", "tiger", "tiger", "orcl", "", false, false, "scott@orcl"},
      {"scott/tiger", "scott", "tiger", "tiger", "", "", false, false, "scott"},
      {"scott", "scott", "", "", "", "", false, false, "scott"},
      {"scott@db", "scott", "", "", "db", "", false, false, "scott@db"},
      {"scott@host/name", "scott", "", "", "host/name", "", false, false, "scott@host/name"},
      {"sys/pw@host:5433/name as sysdba", "sys", "pw", "pw", "host:5433/name", "SYSDBA", true,
       false, "sys@host:5433/name"},
      {"sys/pw AS SysOper", "sys", "pw", "pw", "", "SYSOPER", true, false, "sys"},
      {"sys/pw\tas\tsysdba", "sys", "pw", "pw", "", "SYSDBA", true, false, "sys"},
      {"sys/pw as", "sys", "pw", "pw", "", "", true, false, "sys"},
      {"sys/pw as sysasm", "sys", "pw", "pw", "", "SYSASM", true, false, "sys"},
      {"u/p@ss@db", "u", "p@ss", "p@ss", "db", "", false, false, "u@db"},
      {"u/\"p@ss as x/y\"@db", "u", "p@ss as x/y", "\"p@ss as x/y\"", "db", "", false, false,
       "u@db"},
      {"u/\"quoted\"", "u", "quoted", "\"quoted\"", "", "", false, false, "u"},
      {"/", "", "", "", "", "", false, false, ""},
      {"/ as sysdba", "", "", "", "", "SYSDBA", true, false, ""},
      {"", "", "", "", "", "", false, true, ""},
      {" as sysdba", "", "", "", "", "SYSDBA", true, true, ""},
  };
  for (const Case &c : cases) {
    const TScriptConnectString r = ParseConnectString(q(c.parameter));
    EXPECT_EQ(r.Username, q(c.user)) << c.parameter;
    EXPECT_EQ(r.Password, q(c.password)) << c.parameter;
    EXPECT_EQ(r.WrittenPassword, q(c.written)) << c.parameter;
    EXPECT_EQ(r.Database, q(c.database)) << c.parameter;
    EXPECT_EQ(r.Mode, q(c.mode)) << c.parameter;
    EXPECT_EQ(r.ModeGiven, c.modeGiven) << c.parameter;
    EXPECT_EQ(r.IsEmpty, c.empty) << c.parameter;
    EXPECT_EQ(r.Display(), q(c.display)) << c.parameter;
  }
}

// The command word matches from CON up to CONNECT, after any leading comment lines. It may be
// followed by a blank, a tab, "/", "@", ";" or the end. CO, CONNECTS and CONNECTION do not match,
// nor does "connect" inside PROMPT text.
TEST(IsConnectCommand, WordDownToConAndItsParameter) {
  struct Case {
    const char *text;
    bool connect;
    const char *parameter;
  } cases[] = {
      {"CONNECT scott/tiger", true, "scott/tiger"},
      {"conn scott/tiger@db;", true, "scott/tiger@db"},
      {"CON\tscott/tiger", true, "scott/tiger"},
      {"-- a note scott/tiger\r\nconnect scott/tiger", true, "scott/tiger"},
      {"CONNECT/tiger", true, "/tiger"},
      {"connect@db", true, "@db"},
      {"CONNECT", true, ""},
      {"CONNECT;", true, ""},
      {"CO scott/tiger", false, ""},
      {"CONNECTS scott/tiger", false, ""},
      {"CONNECTION scott", false, ""},
      {"DISCONNECT", false, ""},
      {"PROMPT connect scott/tiger", false, ""},
  };
  for (const Case &c : cases) {
    QString parameter;
    EXPECT_EQ(IsConnectCommand(q(c.text), &parameter), c.connect) << c.text;
    if (c.connect) {
      EXPECT_EQ(parameter, q(c.parameter)) << c.text;
    }
  }
}

// Each "user/password" written as the parameter shows it is shortened to the user, comments
// included. Any other copy of the password, such as after "SCOTT/" in another case, becomes eight
// stars. When the password equals the user name, as in tovek/tovek, the name left behind is
// starred too.
TEST(HideConnectPassword, NoCopyOfThePasswordIsLeft) {
  struct Case {
    const char *text;
    const char *parameter;
    const char *shown;
  } cases[] = {
      {"CONNECT scott/tiger@db", "scott/tiger@db", "CONNECT scott@db"},
      {"CONNECT\tscott/tiger", "scott/tiger", "CONNECT\tscott"},
      {"-- CONNECT scott/tiger\r\nCONNECT scott/tiger", "scott/tiger",
       "-- CONNECT scott\r\nCONNECT scott"},
      {"-- the password is tiger\r\nCONNECT scott/tiger", "scott/tiger",
       "-- the password is ********\r\nCONNECT scott"},
      {"-- SCOTT/tiger\r\nconnect scott/tiger", "scott/tiger",
       "-- SCOTT/********\r\nconnect scott"},
      {"CONNECT u/\"p@ss as x/y\"@db", "u/\"p@ss as x/y\"@db", "CONNECT u@db"},
      {"-- p@ss as x/y\r\nCONNECT u/\"p@ss as x/y\"", "u/\"p@ss as x/y\"",
       "-- ********\r\nCONNECT u"},
      {"CONNECT sys/pw as sysdba", "sys/pw as sysdba", "CONNECT sys as sysdba"},
      {"CONNECT scott", "scott", "CONNECT scott"},
      {"CONNECT tovek/tovek", "tovek/tovek", "CONNECT ********"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(HideConnectPassword(q(c.text), ParseConnectString(q(c.parameter))), q(c.shown))
        << c.text;
}

} // namespace
