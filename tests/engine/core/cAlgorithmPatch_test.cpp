// The algorithm's parts that need no database: folder priorities from the manifest, the
// generated version blocks, the factory.
#include "engine/core/cAlgorithmPatch.h"

#include "engine/core/uMethod.h"
#include "platform/Exceptions.h"
#include "support/EngineTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class Algorithm : public ::testing::Test {
protected:
  // Service scripts are installed into the temporary directory before any test builds an
  // algorithm.
  void SetUp() override { InstallServiceScripts(dir.path()); }
  // Wraps the fragment in a PATCH root, so an empty fragment gives a manifest with no ALGORITHM
  // element. The product is given in lower case, and VersionIdsAndCheckerAnswers expects
  // upper-case ids built from it. The algorithm receives the addresses of progress and zip, so
  // both fixture members must outlive the returned object.
  std::unique_ptr<TcAlgorithmPatch> make(const QString &algorithmXml) {
    auto document = std::make_shared<QDomDocument>();
    document->setContent(QStringLiteral("<PATCH>%1</PATCH>").arg(algorithmXml));
    TParamStruct params;
    params.XMLDocument = document;
    params.Zip = &zip;
    params.CurrentVersion = QStringLiteral("1.1.0.0");
    params.NextVersion = QStringLiteral("1.2.0.0");
    params.BeginVersion = QStringLiteral("1.1.0.0");
    params.SettingsName = QStringLiteral("Init.ini");
    params.ProductName = QStringLiteral("qrv");
    return std::make_unique<TcAlgorithmPatch>(params, &progress);
  }
  TRecordingProgress progress;
  QTemporaryDir dir;
  TZipArchive zip;
};

// Table-driven check: a non-negative number is the priority GetPriority must return, and -1 means
// GetPriority must throw EAssertionFailed whose message begins with the folder-not-in-settings
// text for that folder.
TEST_F(Algorithm, PrioritiesByTheTable) {
  struct Case {
    const char *what;
    const char *xml;
    QList<QPair<const char *, int>> priorities; // folder, priority; -1: missing
  };
  // In the second case the own entry's text " 5 " counts as 5 despite its spaces. Other folders
  // matching Upd* take the mask's 10, "upd1.1.4.0.6" still finds its entry, and SUB matches
  // nothing. In the third case, UPD1.2.5.0.0 fails the mask because "2" differs from the mask's
  // "1" in its second part.
  const Case cases[] = {
      {"no ALGORITHM: every folder 0", "", {{"UPD1.1.1.0.0", 0}, {"ANY", 0}}},
      {"mask, own entry, comment",
       "<ALGORITHM><!-- c --><VER_DIR MASK='Upd*'>10<UPD1.1.4.0.6> 5 </UPD1.1.4.0.6></VER_DIR>"
       "</ALGORITHM>",
       {{"UPD1.1.4.0.6", 5}, {"UPD1.1.1.0.0", 10}, {"upd1.1.4.0.6", 5}, {"SUB", -1}}},
      {"mask without text of its own gives 0",
       "<ALGORITHM><ver_dir MASK='Upd1.1.?.0.*'><UPD1.1.4.0.6>3</UPD1.1.4.0.6></ver_dir>"
       "</ALGORITHM>",
       {{"UPD1.1.5.0.0", 0}, {"UPD1.1.4.0.6", 3}, {"UPD1.2.5.0.0", -1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto algorithm = make(QString::fromUtf8(c.xml));
    // Priorities are read once per algorithm, before any GetPriority call.
    algorithm->ReadPriorities();
    for (const auto &p : c.priorities) {
      const QString folder = QString::fromUtf8(p.first);
      if (p.second >= 0) {
        EXPECT_EQ(algorithm->GetPriority(folder), p.second) << p.first;
        continue;
      }
      // Reaching ADD_FAILURE means a folder expected to be missing returned a priority.
      try {
        algorithm->GetPriority(folder);
        ADD_FAILURE() << p.first << " has a priority";
      } catch (const EAssertionFailed &e) {
        EXPECT_TRUE(e.Message().startsWith(
            QStringLiteral("Директория \"%1\", входящая в патч, не указана в настроечном файле\r\n")
                .arg(folder)))
            << e.what();
      }
    }
  }
}

// Each manifest must make ReadPriorities throw, with the message containing the case's text. Cases
// cover non-numeric text, -20000 (refused as a bad format), an own entry given twice, VER_DIR
// without MASK, an element other than VER_DIR, and a mask with neither text nor entries.
TEST_F(Algorithm, RefusesBadPriorities) {
  struct Case {
    const char *xml;
    const char *message;
  };
  const Case cases[] = {
      {"<ALGORITHM><VER_DIR MASK='*'>ten</VER_DIR></ALGORITHM>",
       "Приоритет директории \"\\VER_DIR\" задан в недопустимом формате: ten\r\n"},
      {"<ALGORITHM><VER_DIR MASK='*'>-20000</VER_DIR></ALGORITHM>",
       "Приоритет директории \"\\VER_DIR\" задан в недопустимом формате: -20000\r\n"},
      {"<ALGORITHM><VER_DIR MASK='*'><A>1</A><A>2</A></VER_DIR></ALGORITHM>",
       "Директория \"\\VER_DIR\\A\" в настроечном файле задана больше 1-го раза\r\n"},
      {"<ALGORITHM><VER_DIR>1</VER_DIR></ALGORITHM>", "MASK"},
      {"<ALGORITHM><OTHER>1</OTHER></ALGORITHM>", "VER_DIR"},
      {"<ALGORITHM><VER_DIR MASK='*'/></ALGORITHM>", "Приоритеты директорий не заданы"},
  };
  for (const Case &c : cases) {
    auto algorithm = make(QString::fromUtf8(c.xml));
    try {
      algorithm->ReadPriorities();
      ADD_FAILURE() << "accepted " << c.xml;
    } catch (const EAssertionFailed &e) {
      EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.message))) << e.what();
    }
  }
  // A second reading of the same priorities finds its own entries again.
  auto twice = make(QStringLiteral("<ALGORITHM><VER_DIR MASK='*'>1</VER_DIR></ALGORITHM>"));
  twice->ReadPriorities();
  EXPECT_THROW(twice->ReadPriorities(), EAssertionFailed);
}

// The ids are the product name in upper case behind a fixed prefix. Service script names match
// regardless of case but must carry the right number (960, not 961). An empty name throws.
// GetCurrentVersion hands back the CurrentVersion given to make.
TEST_F(Algorithm, VersionIdsAndCheckerAnswers) {
  auto algorithm = make(QString());
  EXPECT_EQ(algorithm->ProgramVersionId(), QStringLiteral("PROGRAM_VERSION_QRV"));
  EXPECT_EQ(algorithm->UpdateVersionId(), QStringLiteral("UPDATE_VERSION_QRV"));
  EXPECT_EQ(algorithm->GetFolderLevel(), 1);
  EXPECT_TRUE(algorithm->IsServiceScript(QStringLiteral("960_PURGE_recyclebin.sql")));
  EXPECT_FALSE(algorithm->IsServiceScript(QStringLiteral("961_purge_recyclebin.sql")));
  EXPECT_THROW(algorithm->IsServiceScript(QString()), EAssertionFailed);
  QString version;
  algorithm->GetCurrentVersion(version);
  EXPECT_EQ(version, QStringLiteral("1.1.0.0"));
}

// Every required parameter is blanked in turn, and a product name holding a quote or an ampersand
// is refused too. Each case must make the constructor throw EAssertionFailed.
TEST_F(Algorithm, RefusesMissingSettingsAndUnsafeProducts) {
  struct Case {
    const char *what;
    std::function<void(TParamStruct &)> change;
  };
  const Case cases[] = {
      {"zip", [](TParamStruct &p) { p.Zip = nullptr; }},
      {"current version", [](TParamStruct &p) { p.CurrentVersion.clear(); }},
      {"document", [](TParamStruct &p) { p.XMLDocument.reset(); }},
      {"settings name", [](TParamStruct &p) { p.SettingsName.clear(); }},
      {"product", [](TParamStruct &p) { p.ProductName.clear(); }},
      {"next version", [](TParamStruct &p) { p.NextVersion.clear(); }},
      {"begin version", [](TParamStruct &p) { p.BeginVersion.clear(); }},
      {"product with a quote", [](TParamStruct &p) { p.ProductName = "QRV'x"; }},
      {"product with an ampersand", [](TParamStruct &p) { p.ProductName = "Q&A"; }},
  };
  // Each case starts from a fresh, otherwise complete parameter set, so only the one changed field
  // can cause the refusal.
  for (const Case &c : cases) {
    TParamStruct params;
    params.XMLDocument = std::make_shared<QDomDocument>();
    params.Zip = &zip;
    params.CurrentVersion = QStringLiteral("1.1.0.0");
    params.NextVersion = QStringLiteral("1.2.0.0");
    params.BeginVersion = QStringLiteral("1.1.0.0");
    params.SettingsName = QStringLiteral("Init.ini");
    params.ProductName = QStringLiteral("QRV");
    c.change(params);
    TRecordingProgress progress;
    EXPECT_THROW(TcAlgorithmPatch(params, &progress), EAssertionFailed) << c.what;
  }
}

// The row script must match character for character, with CRLF line ends. It updates the setting
// and inserts it with an upper-cased id when no row was found, then commits. VersionScript first
// deletes the update-version row and then sets the program version.
TEST_F(Algorithm, GeneratedBlocksKeepTheirShape) {
  EXPECT_EQ(TcAlgorithmPatch::UpdateRowScript(QStringLiteral("UPDATE_VERSION_QRV"),
                                              QStringLiteral("1.1.1.0.0")),
            QStringLiteral("begin\r\n"
                           "  update dict_setting\r\n"
                           "     set setting_value = '1.1.1.0.0'\r\n"
                           "   where setting_id = 'UPDATE_VERSION_QRV';\r\n"
                           "\r\n"
                           "  if not found\r\n"
                           "  then\r\n"
                           "    insert into dict_setting\r\n"
                           "      (setting_id, setting_value)\r\n"
                           "    values\r\n"
                           "      (upper('UPDATE_VERSION_QRV'), '1.1.1.0.0');\r\n"
                           "  end if;\r\n"
                           "\r\n"
                           "  commit;\r\n"
                           "\r\n"
                           "end;"));
  const QString version = TcAlgorithmPatch::VersionScript(
      QStringLiteral("UPDATE_VERSION_QRV"), QStringLiteral("PROGRAM_VERSION_QRV"), "1.2");
  EXPECT_TRUE(version.startsWith(
      QStringLiteral("begin\r\ndelete from dict_setting d where d.setting_id = "
                     "'UPDATE_VERSION_QRV' ;\r\n\r\n  update dict_setting\r\n     set "
                     "setting_value = '1.2'\r\n   where setting_id = 'PROGRAM_VERSION_QRV';")));
  // A quote in a value stays inside its literal.
  EXPECT_TRUE(TcAlgorithmPatch::UpdateRowScript("A'B", "1")
                  .contains(QStringLiteral("where setting_id = 'A''B';")));
}

// Provider stub: FillParams copies the stored Params out and reports Filled as its result. The
// factory test shows 6 accepted and 4 refused.
class TNoProvider : public IParamStructProvider {
public:
  int Filled = 6;
  TParamStruct Params;
  int32_t FillParams(TFillParams, TParamStruct &ParamStruct) override {
    ParamStruct = Params;
    return Filled;
  }
};

// The factory is reset first so places taken by earlier tests do not count. Type names are matched
// regardless of case, and an unknown type is refused with its name in the message.
TEST_F(Algorithm, FactoryCreatesByTypeAndHasTwoPlaces) {
  ResetAlgorithmFactory();
  TNoProvider provider;
  provider.Params.XMLDocument = std::make_shared<QDomDocument>();
  provider.Params.Zip = &zip;
  provider.Params.CurrentVersion = QStringLiteral("1.1.0.0");
  provider.Params.NextVersion = QStringLiteral("1.2.0.0");
  provider.Params.BeginVersion = QStringLiteral("1.1.0.0");
  provider.Params.SettingsName = QStringLiteral("Init.ini");
  provider.Params.ProductName = QStringLiteral("QRV");
  auto progress = std::make_shared<TRecordingProgress>();
  std::shared_ptr<IAlgorithmExecutor> unknown;
  try {
    CreateAlgorithm(QStringLiteral("ABC"), &provider, progress.get(), unknown);
    FAIL() << "unknown type accepted";
  } catch (const EAssertionFailed &e) {
    EXPECT_TRUE(
        e.Message().startsWith(QStringLiteral("Для типа проекта \"ABC\" обработка не определена")));
  }
  // A provider reporting fewer filled parameters makes creation throw even for a known type.
  provider.Filled = 4;
  EXPECT_THROW(CreateAlgorithm(QStringLiteral("QRV"), &provider, progress.get(), unknown),
               EAssertionFailed);
  provider.Filled = 6;
  std::shared_ptr<IAlgorithmExecutor> first, second, third;
  EXPECT_TRUE(CreateAlgorithm(QStringLiteral("qrv"), &provider, progress.get(), first));
  EXPECT_TRUE(CreateAlgorithm(QStringLiteral("Uksu"), &provider, progress.get(), second));
  // Releasing clears the caller's pointer.
  ReleaseAlgorithm(first);
  EXPECT_EQ(first, nullptr);
  // Places are not reused: the third creation fails.
  try {
    CreateAlgorithm(QStringLiteral("YMA"), &provider, progress.get(), third);
    FAIL() << "third algorithm created";
  } catch (const EAssertionFailed &e) {
    EXPECT_TRUE(e.Message().startsWith(
        QStringLiteral("кол-во создаваемых обьектов должно быть не больше длины массива\r\n")));
  }
  // An algorithm built directly rather than by the factory holds no place, and releasing it
  // throws.
  auto stranger = std::shared_ptr<IAlgorithmExecutor>(make(QString()).release());
  EXPECT_THROW(ReleaseAlgorithm(stranger), EAssertionFailed);
  // Releasing the second algorithm and resetting leaves the factory empty for later tests.
  ReleaseAlgorithm(second);
  ResetAlgorithmFactory();
}

} // namespace
