// The verifier against the test cluster: the installed version chooses the checks, each
// shipped check finds what it looks for and nothing else, and failing checks are reported.
#include "TestEnv.h"
#include "shared/lib/OracleSessionEx.h"
#include "shared/lib/uUserInteraction.h"
#include "support/YlmarTestSupport.h"
#include "ylmar/cVerifier.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// NoVersion is the log message expected whenever the installed version cannot be read from the
// database.
const QString NoVersion = QStringLiteral("В базі даних відсутня інформація про версію програми");

class VerifierDb : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    // The owner session builds and drops the database fixture, separately from the verifier's own
    // logon.
    Owner = OpenOwnerSession();
    Script = std::make_shared<TScriptedUserInteraction>();
    SetUserInteraction(Script);
  }
  void TearDown() override {
    // Owner may be unset if SetUp stopped early, so the fixture is dropped only when a session
    // exists.
    if (Owner)
      TVerifierFixture::Drop(*Owner);
    SetUserInteraction(nullptr);
  }
  // Runs one event on a verifier logged on as the owner; the messages of its log.
  bool runEvent(TVerifier &Verifier, uint8_t Event = 0) {
    const testenv::DbLogon owner = *testenv::OwnerLogon();
    Verifier.SetConnectionString(owner.user + u'/' + owner.password + u'@');
    Log = std::make_shared<TRecordingLogKeeper>();
    Verifier.SetLogKeeper(Log);
    return Verifier.ProcessEvent(Event, false, -1);
  }
  QString logText() const { return Log->Messages.join(u'\n'); }

  std::unique_ptr<TOracleSession> Owner;
  std::shared_ptr<TScriptedUserInteraction> Script;
  std::shared_ptr<TRecordingLogKeeper> Log;
};

// Found and NotFound are checked as substrings of the whole log text joined with newlines.
struct TShippedCase {
  const char *Why;
  TVerifierFixture Fixture;
  bool Answer;
  QStringList Found;    // texts the log must hold
  QStringList NotFound; // texts it must not hold
};

// Starts from a default fixture and applies Change, so that a case can change a few fields inside
// the aggregate initializer.
TVerifierFixture fixture(std::function<void(TVerifierFixture &)> Change) {
  TVerifierFixture f;
  Change(f);
  return f;
}

TEST_F(VerifierDb, ShippedChecksFindWhatTheyLookFor) {
  const QString light = QStringLiteral("полегшеної конфігурації");
  const TShippedCase cases[] = {
      {"clean database", TVerifierFixture{}, true, {}, {}},
      {"light configuration",
       fixture([](TVerifierFixture &f) {
         f.FullEdition = false;
         f.DuplicateGroups = f.BrokenAccessLink = f.OldServiceBreaks = true;
       }),
       false,
       {light},
       {QStringLiteral("груп"), QStringLiteral("контролю доступу"), QStringLiteral("стажі")}},
      {"duplicate groups",
       fixture([](TVerifierFixture &f) { f.DuplicateGroups = true; }),
       false,
       {QStringLiteral("2026 н.р., клас 5-А, група \"Англійська 1\": 2")},
       {QStringLiteral("5-Б"), QStringLiteral("Англійська 2"), light}},
      {"broken access link",
       fixture([](TVerifierFixture &f) { f.BrokenAccessLink = true; }),
       false,
       {QStringLiteral("V_ACS_LINK"), QStringLiteral("access server unreachable")},
       {light}},
      {"old service breaks",
       fixture([](TVerifierFixture &f) { f.OldServiceBreaks = true; }),
       false,
       {QStringLiteral("Працюючі працівники:\r\n  Бондар Петро"),
        QStringLiteral("Звільнені працівники:\r\n  Шевчук Олена")},
       {QStringLiteral("Коваль")}},
      {"organisation of another kind",
       fixture([](TVerifierFixture &f) {
         f.OrganizationKind = QStringLiteral("1");
         f.DuplicateGroups = f.OldServiceBreaks = true;
       }),
       true,
       {},
       {}},
      {"later version runs only the edition check",
       fixture([](TVerifierFixture &f) {
         f.ProgramVersion = QStringLiteral("1.1.1.0");
         f.DuplicateGroups = f.BrokenAccessLink = f.OldServiceBreaks = true;
       }),
       true,
       {},
       {}},
      {"later version on the light configuration",
       fixture([](TVerifierFixture &f) {
         f.ProgramVersion = QStringLiteral("1.2.0.0");
         f.FullEdition = false;
       }),
       false,
       {light},
       {}},
      {"earlier version runs nothing",
       fixture([](TVerifierFixture &f) {
         f.ProgramVersion = QStringLiteral("1.1.0.8");
         f.FullEdition = false;
       }),
       true,
       {},
       {}},
      {"no version row",
       fixture([](TVerifierFixture &f) {
         f.ProgramVersion.clear();
         f.FullEdition = false;
       }),
       false,
       {NoVersion},
       {light}},
  };
  for (const TShippedCase &c : cases) {
    SCOPED_TRACE(c.Why);
    TVerifierFixture::Create(*Owner, c.Fixture);
    TVerifier verifier;
    // Events 0 and 2 both run the checks, on the same verifier. The second run logs on again and
    // must give the same answer.
    for (uint8_t event : {0, 2}) {
      SCOPED_TRACE(int(event));
      EXPECT_EQ(runEvent(verifier, event), c.Answer) << logText().toStdString();
      for (const QString &text : c.Found)
        EXPECT_TRUE(logText().contains(text)) << text.toStdString() << "\n--\n"
                                              << logText().toStdString();
      for (const QString &text : c.NotFound)
        EXPECT_FALSE(logText().contains(text)) << text.toStdString();
      // Shown counts ShowLog calls: once for a negative answer and never for a positive one.
      EXPECT_EQ(Log->Shown, c.Answer ? 0 : 1);
      // The verifier must be logged off again after each event.
      EXPECT_FALSE(verifier.GetSession().Connected());
    }
  }
  // Findings go to the log keeper; none of them reaches the scripted seam.
  EXPECT_TRUE(Script->Shown.isEmpty());
}

TEST_F(VerifierDb, UnreadableVersionShowsTheErrorAndRunsNoCheck) {
  TVerifierFixture::Create(*Owner, fixture([](TVerifierFixture &f) {
    // A suffixed version that cannot be read: the database error is shown through the seam, while
    // the log holds only NoVersion.
    f.ProgramVersion = QStringLiteral("1.1.0.9-beta");
    f.FullEdition = false;
  }));
  TVerifier verifier;
  EXPECT_FALSE(runEvent(verifier));
  EXPECT_EQ(Log->Messages, QStringList{NoVersion});
  ASSERT_EQ(Script->Shown.size(), 1);
  EXPECT_EQ(Script->Shown[0].DlgType, mdtError);
  EXPECT_TRUE(Script->Shown[0].Text.contains(QStringLiteral("ORA-")));
}

// writeList writes checks in the ROWDATA/ROW layout, with the SQL in CDATA so "<" needs no
// escaping. It uses the range 1 to 9999999999, so every check applies to any version, and it
// returns the file's path.
QString writeList(const QTemporaryDir &Dir, const QList<QPair<QString, QString>> &Checks) {
  QString xml = QStringLiteral("<ROWDATA>");
  for (const auto &check : Checks)
    xml += QStringLiteral("<ROW><ID>%1</ID><SQL><![CDATA[%2]]></SQL>"
                          "<MIN_PROJECT_VERSION>1</MIN_PROJECT_VERSION>"
                          "<MAX_PROJECT_VERSION>9999999999</MAX_PROJECT_VERSION></ROW>")
               .arg(check.first, check.second);
  xml += QStringLiteral("</ROWDATA>");
  const QString path = Dir.filePath(QStringLiteral("list.xml"));
  QFile file(path);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(xml.toUtf8());
  return path;
}

TEST_F(VerifierDb, CheckContractAndFailingChecks) {
  TVerifierFixture::Create(*Owner, TVerifierFixture{});
  // The failing check raises a division by zero, so its error text is logged.
  const QString failing = QStringLiteral("begin\n  :result := 0;\n  :res_data := null;\n"
                                         "  perform 1 / 0;\nend;");
  const QString silent =
      QStringLiteral("begin\n  :result := 0;\n  :res_data := 'not a finding';\nend;");
  // This check reports a finding with no text.
  const QString undescribed = QStringLiteral("begin\n  :result := 1;\n  :res_data := null;\nend;");
  // This check resets :result and :res_data and then sets both, so the last value counts and its
  // text is logged.
  const QString found = QStringLiteral("begin\n  :result := 0;\n  :res_data := null;\n"
                                       "  :result := 1;\n  :res_data := 'знайдено ' || 2;\nend;");
  QTemporaryDir dir;
  TVerifier verifier(
      writeList(dir, {{"a", failing}, {"b", silent}, {"c", undescribed}, {"d", found}}));
  EXPECT_FALSE(runEvent(verifier));
  // The silent check adds nothing, so four checks give three messages.
  ASSERT_EQ(Log->Messages.size(), 3) << logText().toStdString();
  // The error message is a header, the error text taken from the second CRLF-separated section,
  // and then the failing SQL.
  EXPECT_EQ(Log->Messages[0],
            QStringLiteral("У процесi виконання перевiрки виникла помилка:\r\n%1\r\nSQL:\r\n%2")
                .arg(Log->Messages[0].section(QStringLiteral("\r\n"), 1, 1), failing));
  EXPECT_TRUE(Log->Messages[0].contains(QStringLiteral("ORA-")));
  // With :res_data null, the logged message carries the check's SQL instead.
  EXPECT_TRUE(Log->Messages[1].contains(undescribed)) << "a finding without text still counts";
  EXPECT_EQ(Log->Messages[2], QStringLiteral("знайдено 2"));

  // Only the check that sets :res_data without :result: nothing is found.
  QTemporaryDir second;
  // Setting :res_data alone is not a finding: :result stays 0, the answer is true and the log
  // stays empty.
  TVerifier quiet(writeList(second, {{"b", silent}}));
  EXPECT_TRUE(runEvent(quiet));
  EXPECT_TRUE(Log->Messages.isEmpty());
}

} // namespace
