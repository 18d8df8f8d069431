// The checks list and the verifier's event handling that needs no database.
#include "platform/Exceptions.h"
#include "support/YlmarTestSupport.h"
#include "ylmar/cVerifier.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// idsOf reduces checks to their IDs in order, so lists compare as plain string lists.
QStringList idsOf(const QList<TVerificationCheck> &Checks) {
  QStringList ids;
  for (const TVerificationCheck &c : Checks)
    ids << c.ID;
  return ids;
}

// The default verifier reads the shipped list; Checks() is null when that fails, with ListError
// giving the reason.
TEST(VerificationList, ShippedListHoldsTheFourChecksInOrder) {
  TVerifier verifier;
  ASSERT_NE(verifier.Checks(), nullptr) << verifier.ListError().toStdString();
  const QList<TVerificationCheck> &rows = verifier.Checks()->Rows();
  // The order is the file's order, not sorted by ID.
  EXPECT_EQ(idsOf(rows), (QStringList{"3", "1", "2", "4"}));
  // Each expected range is written as min-max.
  const QStringList ranges{"1109-1109", "1109-9999", "1109-1109", "1109-1109"};
  for (int i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].ID.toStdString());
    // ranges.value(i) gives an empty string past the end, so an unexpected extra row fails the
    // comparison instead of reading out of bounds.
    EXPECT_EQ(rows[i].MinProjectVersion + u'-' + rows[i].MaxProjectVersion, ranges.value(i));
    // Every shipped check first resets both binds to their no-finding values.
    EXPECT_TRUE(rows[i].SQL.contains(QStringLiteral(":result := 0;")));
    EXPECT_TRUE(rows[i].SQL.contains(QStringLiteral(":res_data := null;")));
    EXPECT_FALSE(rows[i].About.isEmpty());
  }
}

struct TApplicableCase {
  qint64 Version;
  QStringList Ids;
};

TEST(VerificationList, ChecksApplyWithinTheirVersionRange) {
  TVerifier verifier;
  ASSERT_NE(verifier.Checks(), nullptr);
  // Applicable keeps list order and includes both ends of each range. 1109 matches all four
  // checks, 1110 and 9999 match only check "1", and 1108, 10000 and -1 match none.
  const TApplicableCase cases[] = {
      {1108, {}}, {1109, {"3", "1", "2", "4"}}, {1110, {"1"}}, {9999, {"1"}}, {10000, {}}, {-1, {}},
  };
  for (const TApplicableCase &c : cases) {
    SCOPED_TRACE(c.Version);
    EXPECT_EQ(idsOf(verifier.Checks()->Applicable(c.Version)), c.Ids);
  }
}

TEST(VerificationList, ReadsElementsAndIgnoresTheRowId) {
  // The versions show that surrounding spaces and a leading zero are accepted (" 100 " and
  // "0200"). The extra ROWID element is skipped, and CDATA keeps the "<" in the second SQL
  // verbatim.
  const QByteArray xml =
      "<ROWDATA><ROW><ID>7</ID><SQL>begin :result := 0; end;</SQL>"
      "<MIN_PROJECT_VERSION> 100 </MIN_PROJECT_VERSION>"
      "<MAX_PROJECT_VERSION>0200</MAX_PROJECT_VERSION>"
      "<ABOUT>&#1055;&#1088;&#1086;</ABOUT><ROWID>AAA</ROWID></ROW>"
      "<ROW><ID>8</ID><SQL><![CDATA[begin if 1 < 2 then :result := 1; end if; end;]]></SQL>"
      "<MIN_PROJECT_VERSION>1</MIN_PROJECT_VERSION><MAX_PROJECT_VERSION>1</MAX_PROJECT_VERSION>"
      "</ROW></ROWDATA>";
  const TVerificationList list = TVerificationList::FromXml(xml);
  ASSERT_EQ(list.Rows().size(), 2);
  EXPECT_EQ(list.Rows()[0].ID, QStringLiteral("7"));
  EXPECT_EQ(list.Rows()[0].About, QStringLiteral("Про")) << "character references are decoded";
  EXPECT_EQ(list.Rows()[1].SQL, QStringLiteral("begin if 1 < 2 then :result := 1; end if; end;"));
  // Range 100 to 200 covers 150 and 200 but not 1; row 8's range is exactly 1.
  EXPECT_EQ(idsOf(list.Applicable(150)), QStringList{"7"});
  EXPECT_EQ(idsOf(list.Applicable(200)), QStringList{"7"});
  EXPECT_EQ(idsOf(list.Applicable(1)), QStringList{"8"});
  // An empty ROWDATA is a valid, empty list, not an error.
  EXPECT_TRUE(TVerificationList::FromXml("<ROWDATA/>").Rows().isEmpty());
}

struct TBadListCase {
  const char *Why;
  QByteArray Xml;
};

TEST(VerificationList, MalformedListsAreRefused) {
  const QByteArray row = "<SQL>begin null; end;</SQL>";
  // A version may hold only digits, at most ten of them: eleven digits are refused, while
  // writeList's ten-digit maximum is accepted. A row must have both versions and SQL, and 300
  // levels of nesting exceed the allowed depth.
  const TBadListCase cases[] = {
      {"not XML", "<ROWDATA><ROW>"},
      {"wrong root", "<DATAPACKET/>"},
      {"version not digits",
       "<ROWDATA><ROW>" + row +
           "<MIN_PROJECT_VERSION>1.1</MIN_PROJECT_VERSION><MAX_PROJECT_VERSION>2"
           "</MAX_PROJECT_VERSION></ROW></ROWDATA>"},
      {"version too long",
       "<ROWDATA><ROW>" + row +
           "<MIN_PROJECT_VERSION>1</MIN_PROJECT_VERSION><MAX_PROJECT_VERSION>12345678901"
           "</MAX_PROJECT_VERSION></ROW></ROWDATA>"},
      {"version missing", "<ROWDATA><ROW>" + row + "</ROW></ROWDATA>"},
      {"no SQL", "<ROWDATA><ROW><MIN_PROJECT_VERSION>1</MIN_PROJECT_VERSION><MAX_PROJECT_VERSION>2"
                 "</MAX_PROJECT_VERSION></ROW></ROWDATA>"},
      // Well-formed, but nested past the bound: refused before the document parser reads it.
      {"nested too deep", "<ROWDATA>" + QByteArray("<X>").repeated(300) +
                              QByteArray("</X>").repeated(300) + "</ROWDATA>"},
  };
  for (const TBadListCase &c : cases) {
    SCOPED_TRACE(c.Why);
    EXPECT_THROW(TVerificationList::FromXml(c.Xml), EConvertError);
  }
}

TEST(Verifier, UnreadableListAnswersEveryCheckedEventWithAFinding) {
  QTemporaryDir dir;
  const QString broken = dir.filePath(QStringLiteral("broken.xml"));
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<ROWDATA><ROW>");
  file.close();
  // A missing file and a malformed one must be treated alike.
  for (const QString &list : {dir.filePath(QStringLiteral("missing.xml")), broken}) {
    SCOPED_TRACE(list.toStdString());
    TVerifier verifier(list);
    EXPECT_EQ(verifier.Checks(), nullptr);
    // ListError must name the list's path.
    EXPECT_TRUE(verifier.ListError().contains(list));
    auto log = std::make_shared<TRecordingLogKeeper>();
    verifier.SetLogKeeper(log);
    for (uint8_t event : {0, 2}) {
      // Each event must clear the log before writing the list error, so the old line must be gone.
      log->Messages = QStringList{QStringLiteral("left from before")};
      EXPECT_FALSE(verifier.HandleEvent(event, -1));
      ASSERT_EQ(log->Messages.size(), 1) << "the log is cleared first";
      EXPECT_TRUE(log->Messages[0].contains(verifier.ListError()));
    }
    // ShowLog ran once for each of the two events.
    EXPECT_EQ(log->Shown, 2);
    // With no list loaded, RunCheck asserts instead of running SQL.
    EXPECT_THROW(verifier.RunCheck(QStringLiteral("begin null; end;")), EAssertionFailed);
  }
}

TEST(Verifier, OtherEventsAnswerFalseWithoutTouchingTheLog) {
  TVerifier verifier;
  auto log = std::make_shared<TRecordingLogKeeper>();
  verifier.SetLogKeeper(log);
  log->Messages = QStringList{QStringLiteral("kept")};
  // Only events 0 and 2 are checked; any other value, up to 255, answers false without clearing or
  // showing the log.
  for (uint8_t event : {1, 3, 4, 5, 6, 255}) {
    SCOPED_TRACE(int(event));
    EXPECT_FALSE(verifier.HandleEvent(event, -1));
  }
  EXPECT_EQ(log->Messages, QStringList{QStringLiteral("kept")});
  EXPECT_EQ(log->Shown, 0);
}

TEST(Verifier, EmptyListAnswersTrueWithoutAskingTheDatabase) {
  QTemporaryDir dir;
  const QString empty = dir.filePath(QStringLiteral("empty.xml"));
  QFile file(empty);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<ROWDATA/>");
  file.close();
  TVerifier verifier(empty);
  auto log = std::make_shared<TRecordingLogKeeper>();
  verifier.SetLogKeeper(log);
  // Not logged on: reading the version would fail and leave a message.
  EXPECT_TRUE(verifier.HandleEvent(0, -1));
  EXPECT_TRUE(log->Messages.isEmpty());
}

} // namespace
