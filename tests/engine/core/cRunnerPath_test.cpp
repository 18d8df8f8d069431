// The runner's construction from an archive and its manifest, and the settings it hands the
// algorithm; none of this needs the database.
#include "engine/core/cRunnerPath.h"

#include "engine/archive/ZipArchive.h"
#include "platform/Exceptions.h"
#include "support/EngineTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class RunnerPath : public ::testing::Test {
protected:
  QString write(const QList<TZipEntry> &entries) {
    const QString file = dir.filePath(QStringLiteral("patch.pdt"));
    WritePatch(file, entries);
    return file;
  }
  // The default password "pkg" is the one the archives written by WritePatch open with; passing
  // any other password, as the wrong-password test does with "other", makes the constructor throw
  // EZipError.
  std::unique_ptr<TcRunnerPath> open(const QString &file, const QString &password = "pkg") {
    return std::make_unique<TcRunnerPath>(&zip, file, password, connection.get(), progress.get());
  }
  QTemporaryDir dir;
  TZipArchive zip;
  std::shared_ptr<IParamServerConnection> connection =
      std::make_shared<TSessionConnection>(nullptr);
  std::shared_ptr<TRecordingProgress> progress = std::make_shared<TRecordingProgress>();
};

// Each case leaves out exactly one of the five constructor arguments by passing null or an empty
// string, and expects the assertion message naming that argument.
TEST_F(RunnerPath, RefusesMissingArguments) {
  struct Case {
    bool zip, name, password, connection, progress;
    const char *message;
  };
  const Case cases[] = {
      {false, true, true, true, true, "TcRunnerPath.Create: not Assigned(AzpExtract)\r\n"},
      {true, false, true, true, true, "TcRunnerPath.Create: AArchivName = ''\r\n"},
      {true, true, false, true, true, "TcRunnerPath.Create: APasswod = ''\r\n"},
      {true, true, true, false, true,
       "TcRunnerPath.Create: not Assigned( AIParamServerConnection ) \r\n"},
      {true, true, true, true, false, "TcRunnerPath.Create"},
  };
  // A fresh runner is built for each case. ADD_FAILURE is used instead of FAIL, so a case that is
  // wrongly accepted still lets the remaining cases run.
  for (const Case &c : cases) {
    try {
      TcRunnerPath runner(c.zip ? &zip : nullptr, c.name ? QStringLiteral("x.pdt") : QString(),
                          c.password ? QStringLiteral("pkg") : QString(),
                          c.connection ? connection.get() : nullptr,
                          c.progress ? progress.get() : nullptr);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const EAssertionFailed &e) {
      // The check uses startsWith, so extra text after the named argument does not matter; the
      // progress case checks only the "TcRunnerPath.Create" prefix.
      EXPECT_TRUE(e.Message().startsWith(QString::fromUtf8(c.message))) << e.what();
    }
  }
}

TEST_F(RunnerPath, RefusesManifestsThatCannotBeUsed) {
  struct Case {
    const char *what;
    std::function<void(TManifest &)> change;
    QByteArray raw; // used instead of the manifest when not empty
    const char *message;
  };
  const Case cases[] = {
      {"an end version with a two-digit part",
       [](TManifest &m) { m.End = "1.1.4.10"; },
       {},
       "\"1.1.4.10\" - невірний формат номера версії.\r\n"},
      {"a begin version of three parts",
       [](TManifest &m) { m.Begin = "1.1.4"; },
       {},
       "\"1.1.4\" - невірний формат номера версії.\r\n"},
      {"no version setting name",
       [](TManifest &m) { m.VersionParam.clear(); },
       {},
       "Не задано имя параметра, который отвечает за номер версии\r\n"},
      {"an unknown mode",
       [](TManifest &m) { m.Type = "7"; },
       {},
       "Для данного режима обновления \"7\"\r\nобработчик не предусмотрен\r\n"},
      {"an empty manifest", nullptr, QByteArray("\0<PATCH/>", 9), "Файл настроек не заполнен\r\n"},
      {"a manifest that is not XML", nullptr, "<PATCH><TYPE>3</PATCH>", "не є документом XML"},
  };
  // Each case either edits one field of a default manifest or replaces the whole Init.ini with the
  // raw bytes. The constructor must throw an Exception whose message contains the expected text.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TManifest manifest;
    if (c.change)
      c.change(manifest);
    // The raw bytes are used only when they are not empty. The empty-manifest case passes its
    // length (9), so its leading NUL byte is kept and the array does not become empty.
    const QString file = write({{"Upd1.1.1.0.0/a.sql", "select 1;"},
                                {"Init.ini", c.raw.isEmpty() ? manifest.Xml() : c.raw}});
    try {
      open(file);
      ADD_FAILURE() << "accepted";
    } catch (const Exception &e) {
      EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.message))) << e.what();
    }
  }
  // A Type that is not a number, whether empty or "three", throws EConvertError from the
  // conversion itself, before the unknown-mode check is reached.
  for (const char *type : {"", "three"}) {
    TManifest manifest;
    manifest.Type = QString::fromUtf8(type);
    EXPECT_THROW(open(write({{"Init.ini", manifest.Xml()}})), EConvertError) << type;
  }
}

TEST_F(RunnerPath, RefusesAWrongPasswordAndADamagedArchive) {
  const QString file = write({{"Init.ini", TManifest().Xml()}});
  try {
    open(file, QStringLiteral("other"));
    FAIL() << "wrong password accepted";
  } catch (const EZipError &e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("Невірний пароль"))) << e.what();
  }
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // Cutting bytes off the end of the file damages the archive. Opening it then throws EZipError,
  // just as opening a file that does not exist does.
  f.resize(f.size() - 30);
  f.close();
  EXPECT_THROW(open(file), EZipError);
  EXPECT_THROW(open(dir.filePath(QStringLiteral("missing.pdt"))), EZipError);
}

TEST_F(RunnerPath, ReadsTheFirstManifestAndItsSettings) {
  TManifest first;
  first.ProgramName = QStringLiteral(" qrv ");
  first.Type = QStringLiteral("2");
  first.User = QStringLiteral("owner");
  first.Module = QStringLiteral("REPORTS");
  first.MainModule = QStringLiteral(" 1.1.4.0 , 1.1.4.1 ");
  TManifest second;
  second.ProgramName = QStringLiteral("XJ");
  // The archive also holds another manifest, first inside the update folder and again as
  // Other.INI. The expected values all come from `first`, which shows that only Init.ini is read.
  auto runner = open(write({{"Upd1.1.1.0.0/a.sql", "select 1;"},
                            {"Upd1.1.1.0.0/settings.ini", second.Xml()},
                            {"Init.ini", first.Xml()},
                            {"Other.INI", second.Xml()}}));
  EXPECT_EQ(runner->SettingsName(), QStringLiteral("Init.ini"));
  // The program name is trimmed, so " qrv " becomes "qrv". In the main-module list, the spaces
  // around each comma are removed as well.
  EXPECT_EQ(runner->ProgramName(), QStringLiteral("qrv"));
  EXPECT_EQ(runner->Mode(), 2);
  EXPECT_EQ(runner->User(), QStringLiteral("owner"));
  EXPECT_EQ(runner->Module(), QStringLiteral("REPORTS"));
  EXPECT_EQ(runner->MainModuleVersions(), QStringLiteral("1.1.4.0,1.1.4.1"));
  EXPECT_EQ(runner->GetNextVersion(), QStringLiteral("1.2.0.0"));
  EXPECT_FALSE(runner->HasErrors());

  // The mode is kept as a byte.
  TManifest wrapped;
  wrapped.Type = QStringLiteral("259");
  // The worked number: 259 mod 256 = 3, so the mode keeps only the low byte.
  EXPECT_EQ(open(write({{"Init.ini", wrapped.Xml()}}))->Mode(), 3);
}

TEST_F(RunnerPath, UnknownProjectTypeFailsTheExecution) {
  TManifest manifest;
  manifest.ProgramName = QStringLiteral("ABC");
  auto runner = open(write({{"Init.ini", manifest.Xml()}}));
  try {
    // Building the runner does not check the program name. An unknown project type is refused only
    // when Execute runs.
    runner->Execute();
    FAIL() << "unknown type ran";
  } catch (const EAssertionFailed &e) {
    EXPECT_TRUE(
        e.Message().startsWith(QStringLiteral("Для типа проекта \"ABC\" обработка не определена")))
        << e.what();
  }
}

// The manifest is decoded by the encoding its XML declaration names, so a non-UTF-8 version text
// is read correctly.
TEST_F(RunnerPath, ManifestInWindows1251) {
  QByteArray xml = TManifest().Xml();
  xml.replace("encoding=\"UTF-8\"", "encoding=\"windows-1251\"");
  xml.replace("<UPD_PROGRAM_VERSION>1.2.0.0", "<UPD_PROGRAM_VERSION>\xc2\xe5\xf0\xf1\xb3\xff");
  auto runner = open(write({{"Init.ini", xml}}));
  EXPECT_EQ(runner->UpgradedVersion(), QStringLiteral("Версія"));
}

TEST_F(RunnerPath, ArchiveWithoutManifestReadsNothing) {
  auto runner = open(write({{"Upd1.1.1.0.0/a.sql", "select 1;"}}));
  // An archive without Init.ini still constructs without throwing, and every value it would read
  // stays empty.
  EXPECT_EQ(runner->SettingsName(), QString());
  EXPECT_EQ(runner->ProgramName(), QString());
  EXPECT_EQ(runner->GetNextVersion(), QString());
}

TEST_F(RunnerPath, FillParamsFillsOnlyTheSelectedFields) {
  TManifest manifest;
  manifest.Type = QStringLiteral("2");
  manifest.Module = QStringLiteral("REPORTS");
  auto runner = open(write({{"Init.ini", manifest.Xml()}}));
  TParamStruct params;
  params.ProductName = QStringLiteral("kept");
  // The return value counts the fields that were filled. With no flags set, nothing is filled and
  // Zip stays null.
  EXPECT_EQ(runner->FillParams(0, params), 0);
  EXPECT_EQ(params.Zip, nullptr);
  EXPECT_EQ(runner->FillParams(FillFlag(fpZip) | FillFlag(fpSettingsName), params), 2);
  EXPECT_EQ(params.Zip, &zip);
  EXPECT_EQ(params.SettingsName, QStringLiteral("Init.ini"));
  // Fields that were not selected keep whatever the caller put in them.
  EXPECT_EQ(params.ProductName, QStringLiteral("kept"));
  EXPECT_EQ(params.XMLDocument, nullptr);
  EXPECT_EQ(runner->FillParams(FillFlag(fpXMLDocument) | FillFlag(fpProductName) |
                                   FillFlag(fpNextVersion),
                               params),
            3);
  EXPECT_EQ(params.ProductName, QStringLiteral("REPORTS"));
  EXPECT_EQ(params.NextVersion, QStringLiteral("1.2.0.0"));
  ASSERT_NE(params.XMLDocument, nullptr);
  EXPECT_EQ(params.XMLDocument->documentElement().tagName(), QStringLiteral("PATCH"));
  EXPECT_EQ(params.BeginVersion, QString());
  EXPECT_EQ(runner->FillParams(FillFlag(fpBeginVersion), params), 1);
  EXPECT_EQ(params.BeginVersion, QStringLiteral("1.1.0.0"));
}

} // namespace
