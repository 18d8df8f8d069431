// Single-value queries, the one-record test, the server probe, object existence, dictionary
// settings, usage recording and the Oracle error number of an exception.
#include "DbModule.h"
#include "DbSession.h"
#include "doa/OracleError.h"
#include "shared/lib/dataMain.h"
#include "shared/util/cUsageStats.h"
#include "shared/util/uDictSetting.h"
#include "shared/util/uOraExceptions.h"
#include "shared/util/uOracleDOA.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

class OracleDOATest : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    Module = OpenTestModule();
    // Session is owned by Module and is only valid until TearDown resets Module.
    Session = Module->ossnMain;
  }
  void TearDown() override {
    Module.reset();
    // The hook installed in OpenOraQueryBindsEachValueByItsType captures a local counter by
    // reference, so it must not outlive that test.
    ResetOracleQueryDebugHook();
  }
  std::unique_ptr<TdmMain> Module;
  TOracleSessionEx *Session = nullptr;
};

TEST_F(OracleDOATest, GetValueOfTheOneRow) {
  EXPECT_EQ(
      OraQueryGetValue(QStringLiteral("select count(*) US from dual"), {"US"}, {}, {}, Session),
      QVariant(qlonglong(1)));
  // The result follows the order of the requested names, not the select list: asking for {"b",
  // "A"} gives B's value first, and the names match the lower-case column aliases regardless of
  // case. The integer 2 bound to :B is expected back as the text "2".
  const QVariant several =
      OraQueryGetValue(QStringLiteral("select :A as a, :B as b from dual"), {"b", "A"},
                       {":A", ":B"}, {QStringLiteral("first"), 2}, Session);
  EXPECT_EQ(several.toList(), QVariantList({QStringLiteral("2"), QStringLiteral("first")}));
}

// No rows and two rows each raise their own exception type, whose message names the function and
// module. A statement the server rejects raises EOracleError instead.
TEST_F(OracleDOATest, GetValueRaisesTypedErrorsForNoRowAndTwoRows) {
  try {
    OraQueryGetValue(QStringLiteral("select 1 X from dual where 1 = 0"), {"X"}, {}, {}, Session);
    FAIL() << "no row accepted";
  } catch (const ESQLReturnsNoRows &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Помилка в функції OraQueryGetValue модуля uOracleDOA: "
                                          "запит не повертає жодного рядка"));
  }
  try {
    // The VALUES list yields exactly two rows, which is enough to trigger the more-than-one-row
    // error.
    OraQueryGetValue(QStringLiteral("select x from (values (1), (2)) v(x)"), {"X"}, {}, {},
                     Session);
    FAIL() << "two rows accepted";
  } catch (const ESQLReturnsMoreThanOneRow &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Помилка в функції OraQueryGetValue модуля uOracleDOA: "
                                          "запит повертає більше одного рядка"));
  }
  EXPECT_THROW(
      OraQueryGetValue(QStringLiteral("select * from no_such_table"), {"X"}, {}, {}, Session),
      EOracleError);
}

TEST(VarTypeToOraType, TypeOfTheValueDecidesTheVariableType) {
  const struct {
    QVariant Value;
    // Per this table, only int, short and uint map to otInteger. qlonglong, bool, text and an
    // invalid QVariant all fall to otString, double and float give otFloat, and QDateTime gives
    // otDate.
    int Type;
  } cases[] = {{QVariant(int(5)), otInteger},
               {QVariant(short(5)), otInteger},
               {QVariant(uint(5)), otInteger},
               {QVariant(qlonglong(5)), otString},
               {QVariant(2.5), otFloat},
               {QVariant(float(2.5)), otFloat},
               {QVariant(QDateTime(QDate(2024, 3, 5), QTime(10, 15))), otDate},
               {QVariant(QStringLiteral("text")), otString},
               {QVariant(true), otString},
               {QVariant(), otString}};
  for (const auto &c : cases)
    EXPECT_EQ(VarTypeToOraType(c.Value), c.Type) << c.Value.typeName();
}

TEST_F(OracleDOATest, OpenOraQueryBindsEachValueByItsType) {
  // The text containing a quote and a comment marker reads back unchanged, so it is bound as a
  // value, not spliced into the SQL. true is bound as a string and reads back as "True"; the
  // invalid QVariant reads back as null.
  std::unique_ptr<TOracleQuery> q = OpenOraQuery(
      QStringLiteral("select :S || '' as s, :I + 1 as i, :B as b, :N as n from dual"),
      {":S", ":I", ":B", ":N"}, {QStringLiteral("x'; --"), 41, true, QVariant()}, Session);
  EXPECT_EQ(q->VariableType(0), otString);
  EXPECT_EQ(q->VariableType(1), otInteger);
  EXPECT_EQ(q->VariableType(2), otString);
  EXPECT_EQ(q->Field(QStringLiteral("s")).toString(), QStringLiteral("x'; --"));
  EXPECT_EQ(q->Field(QStringLiteral("i")).toLongLong(), 42);
  EXPECT_EQ(q->Field(QStringLiteral("b")).toString(), QStringLiteral("True"));
  EXPECT_TRUE(q->Field(QStringLiteral("n")).isNull());
  // An empty first name declares nothing.
  std::unique_ptr<TOracleQuery> none =
      OpenOraQuery(QStringLiteral("select 1 from dual"), {""}, {}, Session);
  EXPECT_EQ(none->VariableCount(), 0);
  // With Debug set on the session, one OpenOraQuery call runs the installed hook exactly once.
  Session->Debug = true;
  int debugged = 0;
  SetOracleQueryDebugHook([&debugged](TOracleQuery &) { ++debugged; });
  OpenOraQuery(QStringLiteral("select 1 from dual"), {}, {}, Session);
  EXPECT_EQ(debugged, 1);
}

// A dataset with the members the one-record test uses, counting what happens to it.
struct TFakeDataSet {
  bool Open = true;
  int Records = 0;
  int Position = 0;
  int Disabled = 0;
  int ScrollEvents = 0;
  // These fire around every First and Next call, so any scroll made by the function under test
  // shows up in ScrollEvents unless it swaps them out first.
  std::function<void()> BeforeScroll;
  std::function<void()> AfterScroll;
  bool Active() const { return Open; }
  void First() {
    if (BeforeScroll)
      BeforeScroll();
    Position = 0;
    if (AfterScroll)
      AfterScroll();
  }
  void Next() {
    if (BeforeScroll)
      BeforeScroll();
    // Next stops at Records, so Position never passes the end; with 2 records, two Next calls from
    // 0 leave Position at 2.
    Position = std::min(Position + 1, Records);
    if (AfterScroll)
      AfterScroll();
  }
  // With zero records, any position counts as end of file.
  bool Eof() const { return Position >= Records || Records == 0 || Position == Records; }
  // Disable and Enable work as a counter, so a balanced pair leaves Disabled at 0 and an
  // unbalanced one leaves it nonzero.
  void DisableControls() { ++Disabled; }
  void EnableControls() { --Disabled; }
};

// HasAtMostOneRecord is true only for an open dataset with 0 or 1 record. In every case it must
// fire no scroll handler, leave the controls balanced and give both handlers back; an open dataset
// must also end on its first record.
TEST(HasAtMostOneRecord, OpenWithAtMostOneRecord) {
  const struct {
    bool Open;
    int Records;
    bool Expected;
  } cases[] = {{true, 0, true},  {true, 1, true},   {true, 2, false},
               {true, 5, false}, {false, 0, false}, {false, 1, false}};
  for (const auto &c : cases) {
    TFakeDataSet d;
    d.Open = c.Open;
    d.Records = c.Records;
    // With more than one record the cursor starts at 1, so returning to 0 proves the function
    // moved back to the first record.
    d.Position = c.Records > 1 ? 1 : 0;
    d.BeforeScroll = [&d] { ++d.ScrollEvents; };
    d.AfterScroll = [&d] { ++d.ScrollEvents; };
    EXPECT_EQ(HasAtMostOneRecord(d), c.Expected) << c.Records;
    EXPECT_EQ(d.ScrollEvents, 0) << "scroll handlers fired";
    EXPECT_EQ(d.Disabled, 0) << "controls left disabled";
    ASSERT_TRUE(d.BeforeScroll && d.AfterScroll) << "handlers not restored";
    if (c.Open) {
      EXPECT_EQ(d.Position, 0) << "not left on the first record";
    }
  }
}

// A refused logon still counts as ready, because the server answered; only a port with no listener
// gives false.
TEST_F(OracleDOATest, ServerProbeIsReadyOnlyWhenTheServerAnswers) {
  qunsetenv("TOVEK_PROBE_USER");
  qunsetenv("TOVEK_PROBE_PASSWORD");
  EXPECT_TRUE(IsDatabaseReady()); // the dummy account is refused with 1017
  qputenv("TOVEK_PROBE_USER", testenv::OwnerLogon()->user.toUtf8());
  qputenv("TOVEK_PROBE_PASSWORD", testenv::OwnerLogon()->password.toUtf8());
  EXPECT_TRUE(IsDatabaseReady()); // a logon that succeeds
  qunsetenv("TOVEK_PROBE_USER");
  qunsetenv("TOVEK_PROBE_PASSWORD");
  // PGPORT is saved here and put back at the end so later tests reach the real server again.
  const QByteArray port = qgetenv("PGPORT");
  qputenv("PGPORT", "1"); // nothing listens there: not ready
  EXPECT_FALSE(IsDatabaseReady());
  qputenv("PGPORT", port);
}

// A stand-in server on a private socket that refuses every logon with one error, as a server
// does while it starts, stops or is full.
class TRefusingServer {
public:
  // Binds a Unix socket named .s.PGSQL.5999 in a private temporary folder. That is the socket a
  // PostgreSQL client opens when PGHOST is that folder and PGPORT is 5999. The error reply is
  // built once here and then served by a background thread.
  TRefusingServer(const char *SQLState, const char *Message) {
    FSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = (FDir.path() + QStringLiteral("/.s.PGSQL.5999")).toUtf8();
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.constData());
    if (::bind(FSocket, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(FSocket, 4) != 0)
      throw std::runtime_error("cannot listen");
    // Each protocol field is a one-byte code, its text and a zero byte, and one more zero byte
    // ends the list. The fields are severity ('S', 'V'), SQLSTATE ('C') and message ('M').
    QByteArray fields;
    for (const auto &[code, text] : {std::pair<char, QByteArray>{'S', "FATAL"},
                                     {'V', "FATAL"},
                                     {'C', SQLState},
                                     {'M', Message}})
      fields += code + text + '\0';
    fields += '\0';
    // An ErrorResponse is the byte 'E' followed by a 4-byte length that counts itself but not the
    // type byte, hence the +4.
    FAnswer = QByteArray(1, 'E');
    const quint32 length = quint32(fields.size() + 4);
    // Shifts of 24, 16, 8 and 0 write the most significant byte first; a length of 80 gives 00 00
    // 00 50.
    for (int shift = 24; shift >= 0; shift -= 8)
      FAnswer += char((length >> shift) & 0xFF);
    FAnswer += fields;
    // Each client gets one read of up to 1024 bytes for its startup packet, the same error
    // whatever it sent, and a close. The loop ends only when accept fails.
    FThread = std::thread([this] {
      for (;;) {
        const int client = ::accept(FSocket, nullptr, nullptr);
        if (client < 0)
          return;
        char startup[1024];
        if (::read(client, startup, sizeof startup) > 0 &&
            ::write(client, FAnswer.constData(), size_t(FAnswer.size())) < 0)
          std::fprintf(stderr, "stand-in server: write failed\n");
        ::close(client);
      }
    });
  }
  // Shutting down and closing the socket makes the blocked accept fail so the thread returns; join
  // would otherwise wait forever.
  ~TRefusingServer() {
    ::shutdown(FSocket, SHUT_RDWR);
    ::close(FSocket);
    FThread.join();
  }
  QString Dir() const { return FDir.path(); }

private:
  QTemporaryDir FDir;
  int FSocket = -1;
  QByteArray FAnswer;
  std::thread FThread;
};

// Only the authentication failure (28P01) counts as ready, since the server is up and judging
// logons. Starting up, shutting down and too many clients all count as not ready.
TEST(IsDatabaseReady, AnswerFollowsTheRefusal) {
  const struct {
    const char *SQLState;
    const char *Message;
    bool Ready;
  } cases[] = {{"28P01", "password authentication failed for user \"kwkwkwkwkw\"", true},
               {"57P03", "the database system is starting up", false},
               {"57P03", "the database system is shutting down", false},
               {"53300", "sorry, too many clients already", false}};
  const QByteArray host = qgetenv("PGHOST"), port = qgetenv("PGPORT");
  for (const auto &c : cases) {
    TRefusingServer server(c.SQLState, c.Message);
    qputenv("PGHOST", server.Dir().toUtf8());
    qputenv("PGPORT", "5999");
    EXPECT_EQ(IsDatabaseReady(), c.Ready) << c.Message;
  }
  // A variable that was unset before the test is unset again rather than left set to an empty
  // value, because qgetenv returns a null array for it.
  auto restore = [](const char *name, const QByteArray &value) {
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
  };
  restore("PGHOST", host);
  restore("PGPORT", port);
}

// Lookup ignores the case of the name. A name carrying quotes and SQL finds nothing rather than
// changing the query. An unconnected session or a null pointer answers false without throwing.
TEST_F(OracleDOATest, ObjectExistsInTheLogonSchema) {
  const struct {
    const char *Name;
    bool Exists;
  } cases[] = {{"DICT_SETTING", true},
               {"dict_setting", true},
               {"usage_stats_upsert", true},
               {"no_such_object", false},
               {"x'; drop table dict_setting; --", false}};
  for (const auto &c : cases)
    EXPECT_EQ(IsOracleObjectExists(Session, QString::fromUtf8(c.Name)), c.Exists) << c.Name;
  TOracleSession unconnected;
  EXPECT_FALSE(IsOracleObjectExists(&unconnected, QStringLiteral("DICT_SETTING")));
  EXPECT_FALSE(IsOracleObjectExists(nullptr, QStringLiteral("DICT_SETTING")));
}

TEST_F(OracleDOATest, DictSettingByNameWithoutBlanks) {
  Exec(*Session,
       QStringLiteral("delete from dict_setting where setting_id like 'PROGRAM_VERSION_%'"));
  // The stored value carries blanks on both sides, so the reads below show that it is trimmed.
  Exec(*Session, QStringLiteral("insert into dict_setting values ('PROGRAM_VERSION_X', '  1.1.4.0 "
                                " '), ('PROGRAM_VERSION_NULL', null)"));
  const struct {
    const char *Name;
    const char *Value;
  } cases[] = {{"program_version_x", "1.1.4.0"},
               {"PROGRAM_VERSION_X", "1.1.4.0"},
               {"PROGRAM_VERSION_NULL", ""},
               {"PROGRAM_VERSION_NONE", ""},
               {"x' or '1'='1", ""}};
  // Starting from "untouched" shows that the output is always written: a null value, a missing row
  // and the injected name all give an empty string, and names match regardless of case.
  for (const auto &c : cases) {
    QString value = QStringLiteral("untouched");
    GetDictSetting(QString::fromUtf8(c.Name), value);
    EXPECT_EQ(value, QString::fromUtf8(c.Value)) << c.Name;
  }
  Session->Rollback();
}

// Two rows whose names differ only in case make every read of that name fail with oraTooManyRows
// and a message naming the requested name; the output keeps its previous value.
TEST_F(OracleDOATest, DictSettingNamesThatDifferOnlyInCaseAreAnError) {
  Exec(*Session,
       QStringLiteral("delete from dict_setting where upper(setting_id) = 'PROGRAM_VERSION_Y'"));
  Exec(*Session, QStringLiteral("insert into dict_setting values ('PROGRAM_VERSION_Y', '1.0'), "
                                "('program_version_y', '2.0')"));
  for (const char *name : {"PROGRAM_VERSION_Y", "program_version_y"}) {
    QString value = QStringLiteral("untouched");
    try {
      GetDictSetting(QString::fromUtf8(name), value);
      ADD_FAILURE() << name << " read as " << value.toStdString();
    } catch (const EOracleError &e) {
      EXPECT_EQ(e.ErrorCode(), oraTooManyRows);
      EXPECT_EQ(e.ErrorText(), QStringLiteral("параметр \"%1\" записано в dict_setting більше "
                                              "одного разу: назви записів відрізняються лише "
                                              "регістром")
                                   .arg(QString::fromUtf8(name)));
    }
    EXPECT_EQ(value, QStringLiteral("untouched"));
  }
  Session->Rollback();
}

TEST_F(OracleDOATest, ReadsLeaveNoTransactionOpen) {
  Exec(*Session, QStringLiteral("delete from dict_setting where setting_id = 'PROGRAM_VERSION_Z'"));
  Exec(*Session, QStringLiteral("insert into dict_setting values ('PROGRAM_VERSION_Z', '3.0')"));
  // The row is committed so the first check starts with no transaction open.
  Session->Commit();
  const struct {
    const char *What;
    std::function<void()> Read;
  } reads[] = {
      {"a setting",
       [] {
         QString v;
         GetDictSetting(QStringLiteral("PROGRAM_VERSION_Z"), v);
       }},
      {"a missing setting",
       [] {
         QString v;
         GetDictSetting(QStringLiteral("NO_SUCH"), v);
       }},
      {"an object", [this] { IsOracleObjectExists(Session, QStringLiteral("DICT_SETTING")); }},
  };
  // A read made outside a transaction leaves none open. A read made inside the caller's
  // transaction leaves it open and sees the caller's uncommitted update.
  for (const auto &r : reads) {
    SCOPED_TRACE(r.What);
    ASSERT_FALSE(Session->InTransaction());
    r.Read();
    EXPECT_FALSE(Session->InTransaction());
    // Work the caller had pending stays pending, in the caller's transaction.
    Exec(*Session, QStringLiteral("update dict_setting set setting_value = 'pending' where "
                                  "setting_id = 'PROGRAM_VERSION_Z'"));
    r.Read();
    EXPECT_TRUE(Session->InTransaction());
    QString value;
    GetDictSetting(QStringLiteral("PROGRAM_VERSION_Z"), value);
    EXPECT_EQ(value, QStringLiteral("pending"));
    // The rollback drops the pending update, so the next read again starts outside a transaction
    // and sees the committed 3.0.
    Session->Rollback();
  }
  // A read that fails ends the transaction it opened as well.
  Exec(*Session, QStringLiteral("insert into dict_setting values ('program_version_z', '4.0')"));
  Session->Commit();
  QString value;
  // The lower-case duplicate makes the read fail as in the previous test, and the failed read
  // still closes the transaction it opened.
  EXPECT_THROW(GetDictSetting(QStringLiteral("PROGRAM_VERSION_Z"), value), EOracleError);
  EXPECT_FALSE(Session->InTransaction());
  Exec(*Session, QStringLiteral("delete from dict_setting where upper(setting_id) = "
                                "'PROGRAM_VERSION_Z'"));
  Session->Commit();
}

TEST_F(OracleDOATest, DictSettingReadFailuresPropagate) {
  QString value;
  // After LogOff the read raises oraNotConnected instead of answering with an empty value.
  Session->LogOff();
  try {
    GetDictSetting(QStringLiteral("PROGRAM_VERSION_X"), value);
    FAIL() << "read without connection answered";
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.ErrorCode(), oraNotConnected);
  }
  // The superuser's own schema has no dict_setting: the read fails instead of answering empty.
  Session->LogonUsername = testenv::SuperuserLogon()->user;
  Session->LogonPassword = testenv::SuperuserLogon()->password;
  Session->LogOn();
  try {
    GetDictSetting(QStringLiteral("PROGRAM_VERSION_X"), value);
    FAIL() << "read of a missing table answered";
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.ErrorCode(), oraTableNotExists);
  }
}

// Only a non-null context with its enable flag set is counted. The name is stored upper-cased
// (TfrmProbe becomes TFRMPROBE), and each call adds one, so two calls give 2.
TEST_F(OracleDOATest, RegisterFormUsageOnlyWhenEnabledAndAvailable) {
  Exec(*Session, QStringLiteral("delete from usage_stats where form_name = 'TFRMPROBE'"));
  Session->Commit();
  auto uses = [this] {
    // coalesce turns the null sum over no rows into 0.
    return OraQueryGetValue(QStringLiteral("select coalesce(sum(use_count), 0) N from "
                                           "usage_stats where form_name = 'TFRMPROBE'"),
                            {"N"}, {}, {}, Session)
        .toInt();
  };
  TUsageStatsContext off{Session, false};
  RegisterFormUsage(&off, QStringLiteral("TfrmProbe"));
  RegisterFormUsage(nullptr, QStringLiteral("TfrmProbe"));
  EXPECT_EQ(uses(), 0);
  TUsageStatsContext on{Session, true};
  RegisterFormUsage(&on, QStringLiteral("TfrmProbe"));
  RegisterFormUsage(&on, QStringLiteral("TfrmProbe"));
  EXPECT_EQ(uses(), 2);

  TOracleSession admin; // its schema has no usage_stats_upsert: nothing happens, no error
  admin.LogonUsername = testenv::SuperuserLogon()->user;
  admin.LogonPassword = testenv::SuperuserLogon()->password;
  admin.LogonDatabase = QStringLiteral("/tovek");
  admin.LogOn();
  Exec(admin, QStringLiteral("set search_path = tovek_compat, oracle, public"));
  TUsageStatsContext elsewhere{&admin, true};
  EXPECT_NO_THROW(RegisterFormUsage(&elsewhere, QStringLiteral("TfrmProbe")));
  // The count is still 2, so the call on the other session added nothing here.
  EXPECT_EQ(uses(), 2);
  Session->Rollback();
}

// The number comes straight from TOracleErrorEx or EOracleError, or from the digits after "ORA-"
// anywhere in an Exception's message. Digits followed by letters, nothing after the prefix, or a
// plain std::exception give false.
TEST(GetOracleErrorCode, ReadsTheNumberTheExceptionCarries) {
  const struct {
    std::function<void()> Raise;
    bool Carries;
    int Code;
  } cases[] = {
      {[] { throw TOracleErrorEx(QStringLiteral("anything"), 1033); }, true, 1033},
      {[] { throw EOracleError(1017, QStringLiteral("invalid logon")); }, true, 1017},
      {[] { throw Exception(QStringLiteral("ORA-01033: starting")); }, true, 1033},
      {[] { throw Exception(QStringLiteral("failed: ORA-12541: no listener")); }, true, 12541},
      {[] { throw Exception(QStringLiteral("ORA-12ab")); }, false, 0},
      {[] { throw Exception(QStringLiteral("ORA-")); }, false, 0},
      {[] { throw std::runtime_error("plain"); }, false, 0}};
  for (const auto &c : cases) {
    try {
      c.Raise();
    } catch (const std::exception &e) {
      // Starting at -1 shows that the code is set to 0 even when the function returns false.
      int code = -1;
      EXPECT_EQ(GetOracleErrorCode(e, code), c.Carries) << e.what();
      EXPECT_EQ(code, c.Code) << e.what();
    }
  }
}

} // namespace
