// The run's log archive: members in Windows-1251 named by the moment they were written, a member
// written piece by piece equal to one written whole, and an archive that cannot be written told
// in the words the run's log uses.
#include "support/ShellTestSupport.h"

#include "platform/CodePage.h"
#include "tovek/cRunLogArchive.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A member's name is its time as ddMMyyyyHHmmss, 14 digits with leading zeros, followed by the
// base name; for example, 5 Feb 2026 09:03:07 gives 05022026090307.
TEST(RunLogArchive, MemberNamesStartWithTheDateAndTimeWithoutSeparators) {
  const struct {
    const char *Name;
    QString Base;
    QDateTime When;
    QString Member;
  } cases[] = {
      {"single digits keep their zeros", QStringLiteral("Error.txt"),
       QDateTime(QDate(2026, 2, 5), QTime(9, 3, 7)), QStringLiteral("05022026090307Error.txt")},
      {"afternoon hours count to 24", QStringLiteral("Restore.txt"),
       QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)),
       QStringLiteral("31122026235958Restore.txt")},
      {"a base name with dots and Cyrillic stays as it is", QStringLiteral("Журнал.1.txt"),
       QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0)), QStringLiteral("01012027000000Журнал.1.txt")},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TRunLogArchive::MemberName(c.Base, c.When), c.Member) << c.Name;
}

TEST(RunLogArchive, MembersAreWindows1251WholeOrInPieces) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The folder is passed with its trailing separator, and the archive name patch.pdt.out is
  // appended to it directly.
  TRunLogArchive log(dir.path() + QLatin1Char('/'));
  EXPECT_EQ(log.FileName(), dir.filePath(QStringLiteral("patch.pdt.out")));
  const QString text = QStringLiteral("Помилка в скрипті 010_a.sql\r\nORA-00942: таблиця ї");
  log.Add(QStringLiteral("Error.txt"), text);
  // The sink receives the text in 7-character slices; the test expects the same Windows-1251 bytes
  // as the whole-text Add of Error.txt.
  log.AddPieces(QStringLiteral("Log.txt"), [&text](const IProgressUpdater::TLogSink &Sink) {
    for (qsizetype at = 0; at < text.size(); at += 7)
      Sink(QStringView(text).mid(at, 7));
  });
  // TryAdd returns an empty string on success and the log's message on failure.
  EXPECT_EQ(log.TryAdd(QStringLiteral("Restore.txt"), QStringLiteral("відновлено")), QString());

  // Members are expected in the order they were added, each with its own time prefix.
  const auto members = ZipMembers(log.FileName());
  ASSERT_EQ(members.size(), 3);
  const QStringList bases = {QStringLiteral("Error.txt"), QStringLiteral("Log.txt"),
                             QStringLiteral("Restore.txt")};
  const QStringList texts = {text, text, QStringLiteral("відновлено")};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(members[i].first.endsWith(bases[i])) << members[i].first.toStdString();
    EXPECT_EQ(members[i].first.size(), 14 + bases[i].size()) << members[i].first.toStdString();
    EXPECT_EQ(members[i].second, ToCp1251(texts[i])) << i;
  }
}

TEST(RunLogArchive, AnArchiveThatCannotBeWrittenIsToldNotThrown) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The run's folder is gone: the archive cannot be made there.
  const QString gone = dir.filePath(QStringLiteral("gone")) + QLatin1Char('/');
  // The folder does not exist, so every attempt to write the archive fails.
  TRunLogArchive log(gone);
  const QString told = log.TryAdd(QStringLiteral("Error.txt"), QStringLiteral("причина"));
  EXPECT_TRUE(told.startsWith(QStringLiteral("Журнал виконання %1 не збережено: ")
                                  .arg(gone + QStringLiteral("patch.pdt.out"))))
      << told.toStdString();
  // After the fixed prefix naming the archive, the message carries a non-empty reason.
  EXPECT_GT(told.size(), QStringLiteral("Журнал виконання %1 не збережено: ")
                             .arg(gone + QStringLiteral("patch.pdt.out"))
                             .size());
  // Add reports the same failure by throwing, where TryAdd returns it as text.
  EXPECT_THROW(log.Add(QStringLiteral("Error.txt"), QStringLiteral("причина")), std::exception);
  EXPECT_FALSE(QFileInfo::exists(log.FileName()));
}

} // namespace
