// The binding of the verification library without a database: loading and binding by name,
// its refusals, the program's side writing the library from its resource and guarding calls.
#include "engine/core/cUpdateHandlerMethodMapper.h"
#include "platform/Exceptions.h"
#include "platform/Resources.h"
#include "shared/lib/uUserInteraction.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// The build passes TOVEK_YLMAR_LIB as the path of the built verification library.
const QString YlmarLib = QStringLiteral(TOVEK_YLMAR_LIB);

// True while the library at Path is loaded in this process.
bool isLoaded(const QString &Path) {
  // With RTLD_NOLOAD, dlopen returns a handle only if the library is already mapped, and it never
  // loads it. The handle still raises the reference count, so the dlclose below balances it and
  // the probe itself keeps nothing loaded.
  void *handle = dlopen(QFile::encodeName(Path).constData(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle)
    return false;
  dlclose(handle);
  return true;
}

struct TRefusalCase {
  const char *Why;
  QString Path;
  QString Message;
  // StaysLoaded is true where the file opens as a library but lacks an export, so the mapper keeps
  // it loaded after refusing.
  bool StaysLoaded;
};

TEST(UpdateHandlerMethodMapper, RefusesWhatIsNotTheLibrary) {
  // The fixtures are a plain text file named like a library and a path that does not exist, both
  // inside a temporary folder.
  QTemporaryDir dir;
  const QString text = dir.filePath(QStringLiteral("text.so"));
  QFile file(text);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a library");
  file.close();
  const QString missing = dir.filePath(QStringLiteral("missing.so"));
  // The cases are ordered by how far loading gets. A missing path and a folder are refused before
  // any load, with the same message. Text is refused by the loader. The two test libraries load
  // but lack exports. The "no exports" case names SetConnectionStr, which shows that it is looked
  // up before HandleEvent.
  const TRefusalCase cases[] = {
      {"missing file", missing, QStringLiteral("Не знайдено файл ") + missing, false},
      {"folder", dir.path(), QStringLiteral("Не знайдено файл ") + dir.path(), false},
      {"not a library", text, QStringLiteral("Невдалось завантажити бiблiотеку ") + text, false},
      {"no exports", QStringLiteral(TOVEK_YLMAR_NOEXPORT),
       QStringLiteral("Невдалося отримати адресу метода SetConnectionStr"), true},
      {"no HandleEvent", QStringLiteral(TOVEK_YLMAR_HALFEXPORT),
       QStringLiteral("Невдалося отримати адресу метода HandleEvent"), true},
  };
  for (const TRefusalCase &c : cases) {
    SCOPED_TRACE(c.Why);
    TUpdateHandlerMethodMapper mapper;
    try {
      mapper.Load(c.Path);
      // ADD_FAILURE records the failure but carries on, so the Loaded and HandleEvent checks still
      // run for this case.
      ADD_FAILURE() << "loaded";
    } catch (const Exception &E) {
      // A file the loader refuses is told with the reason after the message.
      EXPECT_TRUE(E.Message().startsWith(c.Message)) << E.what();
    }
    EXPECT_EQ(mapper.Loaded(), c.StaysLoaded);
    // Unbound exports are refused, not called.
    EXPECT_THROW(mapper.HandleEvent(ueBeforeBackup, false, -1), Exception);
  }
}

TEST(UpdateHandlerMethodMapper, UnboundMapperRefusesCalls) {
  TUpdateHandlerMethodMapper mapper;
  // A mapper that never loaded anything has nothing bound, so both calls must throw instead of
  // jumping through an empty pointer.
  EXPECT_THROW(mapper.SetConnectionStr(QStringLiteral("u/p@")), Exception);
  EXPECT_THROW(mapper.HandleEvent(ueDataCheck, false, -1), Exception);
}

TEST(UpdateHandlerMethodMapper, LoadsOnceAndUnloadsOnDestruction) {
  {
    TUpdateHandlerMethodMapper mapper;
    // Load answers true on success, and the library then shows as mapped in this process.
    EXPECT_TRUE(mapper.Load(YlmarLib));
    EXPECT_TRUE(mapper.Loaded());
    EXPECT_TRUE(isLoaded(YlmarLib));
    // Loaded already: another path is not even looked at.
    EXPECT_TRUE(mapper.Load(QStringLiteral("/no/such/library.so")));
  }
  // Leaving the scope destroys the mapper, which must unload the library; the NOLOAD probe then
  // finds it gone.
  EXPECT_FALSE(isLoaded(YlmarLib));
}

TEST(UpdateHandlerMethodMapper, FailuresInsideTheLibraryReachTheCaller) {
  // The scripted seam is installed for the calls into the library and reset to null at the end of
  // the test.
  SetUserInteraction(std::make_shared<TScriptedUserInteraction>());
  TUpdateHandlerMethodMapper mapper;
  mapper.Load(YlmarLib);
  // An event before the logon text, then a logon text without a user.
  try {
    // An event with no logon text fails inside the library; its message must cross the library
    // boundary and reach the caller intact.
    mapper.HandleEvent(ueBeforeBackup, false, -1);
    ADD_FAILURE() << "no failure";
  } catch (const std::exception &E) {
    EXPECT_TRUE(ExceptionMessage(E).contains(QStringLiteral("Не задано користувача"))) << E.what();
  }
  try {
    // "/secret@db" has an empty user part, which the library refuses.
    mapper.SetConnectionStr(QStringLiteral("/secret@db"));
    ADD_FAILURE() << "no failure";
  } catch (const std::exception &E) {
    EXPECT_TRUE(ExceptionMessage(E).contains(QStringLiteral("рядок з'єднання"))) << E.what();
  }
  SetUserInteraction(nullptr);
}

TEST(UpdateHandlerCaller, ConnectionStrIsPassedOnUnchanged) {
  // Nothing is quoted or escaped. "owner", "se/cr@t" and "" are joined as user "/" password "@"
  // database, and splitting at the first "/" and the last "@" gives the same three parts back.
  EXPECT_EQ(TUpdateHandlerCaller::FormatConnectionStr("owner", "se/cr@t", ""),
            QStringLiteral("owner/se/cr@t@"));
  EXPECT_EQ(TUpdateHandlerCaller::FormatConnectionStr("owner", "pw", "host:5433/db"),
            QStringLiteral("owner/pw@host:5433/db"));
}

// A program file carrying (or not) the library as its resource, made the running program's.
class UpdateHandlerCallerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Script = std::make_shared<TScriptedUserInteraction>();
    SetUserInteraction(Script);
    // RunDir is the folder where the caller writes the library it unpacks; tests check that it
    // ends up empty.
    RunDir = Dir.filePath(QStringLiteral("run"));
    QDir().mkpath(RunDir);
  }
  void TearDown() override {
    SetUserInteraction(nullptr);
    // Undoes UseProgramCarrying's SetSelfFile, so later tests do not read resources from a file
    // inside this temporary folder.
    TResourceTable::SetSelfFile(QString());
  }
  // Library: the file carried as "PatchVerifier"; empty: a program without it.
  void UseProgramCarrying(const QString &Library) {
    const QString plain = Dir.filePath(QStringLiteral("plain"));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("program");
    file.close();
    // The resource set is written into a copy of a plain file. The library goes in under the
    // upper-case name when a path is given, and it is left out when the path is empty.
    TResourceSet set;
    if (!Library.isEmpty()) {
      QFile lib(Library);
      ASSERT_TRUE(lib.open(QIODevice::ReadOnly));
      set.RCData.insert(QStringLiteral("PATCHVERIFIER"), lib.readAll());
    }
    // The extra entry keeps the resource table non-empty, so the "no resource" case checks a
    // missing entry and not a missing table.
    set.RCData.insert(QStringLiteral("OTHER"), "x");
    const QString program = Dir.filePath(QStringLiteral("program"));
    // Removed first because UseProgramCarrying runs once per case in a loop, and each run must
    // write a fresh program file.
    QFile::remove(program);
    WriteResourcesToExecutable(plain, program, set);
    // Resource lookups now read this file as the running program.
    TResourceTable::SetSelfFile(program);
  }
  // shownTexts collects the texts of the messages the scripted seam was asked to show, in order.
  QStringList shownTexts() const {
    QStringList texts;
    for (const TUserMessage &m : Script->Shown)
      texts << m.Text;
    return texts;
  }

  QTemporaryDir Dir;
  QString RunDir;
  std::shared_ptr<TScriptedUserInteraction> Script;
};

TEST_F(UpdateHandlerCallerTest, VerificationOffAnswersTrueAndWritesNothing) {
  UseProgramCarrying(YlmarLib);
  int asked = 0;
  // With verification off, every event answers true. The logon callback is never asked, no library
  // file is written and nothing is shown.
  TUpdateHandlerCaller caller(RunDir, false, [&] {
    ++asked;
    return QStringLiteral("u/p@");
  });
  for (TUpdateHandlerEvent e : {ueBeforeBackup, ueAfterBackup, ueDataCheck, ueBeforeRestore,
                                ueAfterRestore, ueUpdateSucceeded})
    EXPECT_TRUE(caller.CallUpdateHandler(e));
  EXPECT_FALSE(QFile::exists(caller.LibraryFile()));
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(Script->Shown.isEmpty());
}

struct TBrokenCase {
  const char *Why;
  QString Library; // carried as the resource; empty: none
  QString FirstCause;
  QString LaterCause;
};

TEST_F(UpdateHandlerCallerTest, LibraryThatCannotServeMakesEveryEventNegative) {
  // Every negative answer is shown as this prefix followed by a cause.
  const QString prefix = QStringLiteral("Встановлена версія програми не задовольняє вимогам "
                                        "модифікації.");
  const QString unexpected = QStringLiteral("\r\nВалідація викликала неочікувану помилку:\r\n");
  // When the resource is missing, both events give the same cause. With the no-export library, the
  // first event reports the missing SetConnectionStr plainly, and the second reports the missing
  // HandleEvent inside the unexpected-error wrapper.
  const TBrokenCase cases[] = {
      {"no resource", QString(), QStringLiteral("Resource PatchVerifier not found"),
       QStringLiteral("Resource PatchVerifier not found")},
      {"no exports", QStringLiteral(TOVEK_YLMAR_NOEXPORT),
       QStringLiteral("Невдалося отримати адресу метода SetConnectionStr"),
       unexpected + QStringLiteral("Невдалося отримати адресу метода HandleEvent")},
  };
  for (const TBrokenCase &c : cases) {
    SCOPED_TRACE(c.Why);
    Script->Shown.clear();
    UseProgramCarrying(c.Library);
    {
      TUpdateHandlerCaller caller(RunDir, true, [] { return QStringLiteral("u/p@"); });
      EXPECT_FALSE(caller.CallUpdateHandler(ueBeforeBackup));
      EXPECT_FALSE(caller.CallUpdateHandler(ueDataCheck));
      // Exactly one error message per event: two events give two messages.
      ASSERT_EQ(Script->Shown.size(), 2);
      EXPECT_EQ(Script->Shown[0].DlgType, mdtError);
      EXPECT_EQ(shownTexts().join(u'|').toStdString(),
                (prefix + c.FirstCause + u'|' + prefix + c.LaterCause).toStdString());
    }
    // Destroying the caller at the end of the scope must delete the unpacked library, leaving
    // RunDir empty.
    EXPECT_TRUE(QDir(RunDir).isEmpty()) << "the library file is removed with the caller";
  }
}

TEST_F(UpdateHandlerCallerTest, FailingLogonInsideTheLibraryIsNegativeAndKeepsThePasswordHidden) {
  UseProgramCarrying(YlmarLib);
  int asked = 0;
  {
    // The logon points at port 1 on the loopback address, so the library's logon fails, and the
    // password is one the shown text can be searched for.
    TUpdateHandlerCaller caller(RunDir, true, [&] {
      ++asked;
      return TUpdateHandlerCaller::FormatConnectionStr("nobody", "Sekret-42", "127.0.0.1:1/none");
    });
    for (TUpdateHandlerEvent e : {ueBeforeBackup, ueDataCheck}) {
      SCOPED_TRACE(int(e));
      Script->Shown.clear();
      EXPECT_FALSE(caller.CallUpdateHandler(e));
      ASSERT_EQ(Script->Shown.size(), 1);
      EXPECT_TRUE(Script->Shown[0].Text.contains(
          QStringLiteral("Валідація викликала неочікувану помилку:\r\nORA-")))
          << Script->Shown[0].Text.toStdString();
      // The shown error must not carry the password from the logon text.
      EXPECT_FALSE(Script->Shown[0].Text.contains(QStringLiteral("Sekret-42")));
    }
    // The callback runs once for both events, so the logon text is fetched and handed to the
    // library only on the first event.
    EXPECT_EQ(asked, 1) << "the logon text is handed over once";
    // While the caller lives, the library is unpacked into RunDir as libylmar.so and stays loaded
    // between events.
    EXPECT_TRUE(QFile::exists(caller.LibraryFile()));
    EXPECT_EQ(QFileInfo(caller.LibraryFile()).fileName(), QStringLiteral("libylmar.so"));
    EXPECT_TRUE(isLoaded(caller.LibraryFile()));
  }
  // After destruction, the file is deleted and the library unmapped.
  EXPECT_FALSE(QFile::exists(RunDir + QStringLiteral("/libylmar.so")));
  EXPECT_FALSE(isLoaded(RunDir + QStringLiteral("/libylmar.so")));
}

} // namespace
