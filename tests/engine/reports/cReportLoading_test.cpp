// Report archive loader without a database: record keys of folder paths, local date texts, the
// precondition on the stream and archives whose member names leave their folder.
#include "CaseName.h"
#include "engine/reports/cReportLoading.h"
#include "support/ReportArchive.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

struct TKeyCase {
  const char *Prefix;
  const char *Path;
  const char *Key;
};
// The key closes the title: a title ending in the path's backslash would run into the next
// line of the test listing CTest reads, and the cases after it would be lost to CTest.
void PrintTo(const TKeyCase &c, std::ostream *os) {
  *os << c.Prefix << " " << c.Path << " key " << (*c.Key ? c.Key : "none");
}

class RecordKeyUnderTest : public ::testing::TestWithParam<TKeyCase> {};

TEST_P(RecordKeyUnderTest, TakesTheNextLevelBelowThePrefix) {
  const TKeyCase &c = GetParam();
  EXPECT_EQ(TReportLoading::RecordKeyUnder(QString::fromUtf8(c.Prefix), QString::fromUtf8(c.Path)),
            QString::fromUtf8(c.Key));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RecordKeyUnderTest,
    ::testing::Values(TKeyCase{"R1\\Menu", "r1\\menu\\m01\\", "m01"},
                      TKeyCase{"R1\\Menu", "r1\\menu\\m01\\sub\\", "m01"},
                      TKeyCase{"R1\\Folder", "r1\\menu\\m01\\", ""},
                      // the report's own folder and the kind's folder carry no record key
                      TKeyCase{"R1\\Menu", "r1\\", ""}, TKeyCase{"R1\\Menu", "r1\\menu\\", ""},
                      // a longer folder name that only starts like the kind is another kind
                      TKeyCase{"R1\\Menu", "r1\\menus\\m01\\", ""},
                      // another report whose identifier starts like this one
                      TKeyCase{"R1\\Menu", "r10\\menu\\m01\\", ""},
                      TKeyCase{"R1\\Query-Variables", "r1\\query-variables\\r1_p_v\\", "r1_p_v"},
                      TKeyCase{"R1\\Menu", "", ""}),
    CaseTitle());

struct TDateCase {
  const char *Text;
  QDateTime Expected;
};
void PrintTo(const TDateCase &c, std::ostream *os) { *os << c.Text; }

class LocalDateTest : public ::testing::TestWithParam<TDateCase> {};

TEST_P(LocalDateTest, ReadsTheLocalFormat) {
  EXPECT_EQ(LocalTextToDateTime(QString::fromUtf8(GetParam().Text)), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LocalDateTest,
    ::testing::Values(TDateCase{"05.03.2021 9:07:02", QDateTime(QDate(2021, 3, 5), QTime(9, 7, 2))},
                      TDateCase{"05.03.2021 19:07:02",
                                QDateTime(QDate(2021, 3, 5), QTime(19, 7, 2))},
                      TDateCase{"5.3.2021 09:07", QDateTime(QDate(2021, 3, 5), QTime(9, 7))},
                      TDateCase{"05.03.2021", QDateTime(QDate(2021, 3, 5), QTime(0, 0))},
                      TDateCase{"2021-03-05", QDateTime()}, TDateCase{"", QDateTime()},
                      TDateCase{"31.02.2021 10:00:00", QDateTime()}),
    CaseTitle());

TEST(ReportLoadingTest, WithoutStreamTheConstructionFails) {
  try {
    TReportLoading loading(nullptr);
    FAIL() << "constructed without a stream";
  } catch (const EAssertionFailed &e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Не вдалося завантажити архів з потоку")))
        << e.Message().toStdString();
  }
}

TEST(ReportLoadingTest, DamagedArchiveIsRefused) {
  TMemoryStream stream;
  stream.SetBytes("PK this is not an archive");
  EXPECT_THROW(TReportLoading loading(&stream), EZipError);
}

class UnsafeMemberTest : public ::testing::TestWithParam<const char *> {};

// The archive is refused before any database work: no data module exists in this program.
TEST_P(UnsafeMemberTest, ArchiveIsRefused) {
  TRbzBuilder rbz;
  rbz.Index(QStringLiteral("1.0"), {{QStringLiteral("R1"), QStringLiteral("Т"), QStringLiteral("A"),
                                     QStringLiteral("01.01.2020")}})
      .Text(QString::fromUtf8(GetParam()), {QStringLiteral("X=1")});
  auto stream = rbz.Stream();
  TReportLoading loading(stream.get());
  QStringList log;
  try {
    loading.Load(&log);
    FAIL() << "loaded an archive with the member " << GetParam();
  } catch (const EReportLoadError &e) {
    EXPECT_TRUE(e.Message().contains(QString::fromUtf8(GetParam()))) << e.Message().toStdString();
  }
  EXPECT_TRUE(log.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Names, UnsafeMemberTest,
                         ::testing::Values("../Main.txt", "R1/../../Main.txt",
                                           "R1/Menu/../../x.txt", "C:/R1/Main.txt",
                                           "R1\\..\\..\\Main.txt"),
                         CaseTitle());

} // namespace

namespace {

// An archive with no index is refused, not loaded as "0 reports": an empty file (which reads as
// an archive without members) and one that lost its Info.txt.
TEST(ReportLoadingTest, AnArchiveWithoutItsIndexIsRefused) {
  struct TCase {
    const char *Name;
    std::function<std::unique_ptr<TMemoryStream>()> Stream;
    QString Error;
  };
  const TCase cases[] = {
      {"an empty file", [] { return std::make_unique<TMemoryStream>(); },
       QStringLiteral("Архів звітів порожній або пошкоджений: у ньому немає жодного елемента")},
      {"no Info.txt",
       [] {
         TRbzBuilder rbz;
         rbz.Text(QStringLiteral("R1/Main.txt"), {QStringLiteral("X=1")});
         return rbz.Stream();
       },
       QStringLiteral("Архів звітів пошкоджений: у ньому немає елемента Info.txt")},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const auto stream = c.Stream();
    TReportLoading loading(stream.get());
    QStringList log;
    try {
      loading.Load(&log);
      ADD_FAILURE() << "loaded: " << log.join(' ').toStdString();
    } catch (const EReportLoadError &e) {
      EXPECT_EQ(e.Message(), c.Error);
    }
    EXPECT_TRUE(log.isEmpty());
  }
}

} // namespace
