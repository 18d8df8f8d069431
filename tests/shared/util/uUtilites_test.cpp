// System utilities: size conversions, version comparison, the password transform, TEMP, disk
// space and file size, real child processes, the service routines over a scripted service layer
// and the write check with scripted answers.
#include "shared/util/uUtilites.h"

#include "ScopedEnv.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Services.h"
#include "shared/lib/uUserInteraction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Table-driven tests for system utilities: size rounding with 32-bit wraparound, version
// comparison and splitting, the password transform, the temporary folder, free space and file
// size, and real child processes run through sh. The service routines are tested against
// FakeServices, which ServiceTest installs as the service layer for each test and removes
// afterwards. CheckFileForWrite is driven through a scripted user interaction whose answers are
// consumed in order, and the dialogs it records are compared one by one.
TEST(uUtilites, BytesToKBytesAndMBytes) {
  struct Case {
    uint32_t n, kb, mb;
  };
  // The kilobyte column fits (n + 4095) / 1024 in unsigned 32-bit arithmetic: 1025 gives 5120 /
  // 1024 = 5, and 0xFFFFFFFF wraps to 4094, giving 3. A size of 0 gives 0 in both columns.
  const Case cases[] = {
      {0, 0, 0},
      {1, 4, 4},
      {1024, 4, 4},
      {1025, 5, 4},
      {4096, 7, 4},
      {1048576, 1027, 5},
      {0xFFFFFFFFu, 3, 4},          // the addition wraps around
      {0xFFFFF001u, 0, 0},          // ... to exactly zero
      {0xFFFFF000u, 4194303, 4099}, // the largest size that does not wrap
  };
  for (const Case &c : cases) {
    EXPECT_EQ(BytesToKBytes(c.n), c.kb) << c.n;
    EXPECT_EQ(BytesToMBytes(c.n), c.mb) << c.n;
  }
}

// Reduces a comparison result to -1, 0 or 1 so the test doesn't depend on its magnitude.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(uUtilites, CompareVersions) {
  struct Case {
    const char *a, *b;
    int sign;
  };
  // Parts are compared numerically from the left, only as far as the shorter version reaches, so
  // "1.2" and "1.2.3" are equal. An inner part that is empty or not numeric counts as 0, and the
  // full int range is compared without overflow.
  const Case cases[] = {
      {"1.2", "1.2.3", 0},
      {"1.2.3", "1.2", 0},
      {"1.1.4.0", "1.1.4.0.6", 0},
      {"1.1.4.0.6", "1.1.4.0", 0},
      {"1.10", "1.9", 1},
      {"1.9", "1.10", -1},
      {"2", "10.1", -1},
      {"1.3", "1.2.9", 1},
      {"1.x.3", "1.0.3", 0},
      {"1..3", "1.0.3", 0},
      {"1.1.1.0.0", "1.1.1.0.1", -1},
      {"1.1.2.0.0", "1.1.1.9.9", 1},
      {"5.0.0.0", "5.0.0.0", 0},
      {"2147483647", "-2147483648", 1},
      {"-2147483648", "2147483647", -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(sign(CompareVersions(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
}

TEST(uUtilites, CompareVersionsNonNumericLastPartRaises) {
  // A last part that is empty or not numeric raises EConvertError on either side.
  const char *pairs[][2] = {{"1.2", "1.x"}, {"1.x", "1.2"}, {"", "1"}, {"1.2", "1."}, {"a", "b"}};
  for (auto &p : pairs)
    EXPECT_THROW(CompareVersions(p[0], p[1]), EConvertError) << p[0] << " vs " << p[1];
}

TEST(uUtilites, ExtractVersionPart) {
  struct Case {
    const char *s;
    int part;
    const char *rest;
  };
  // The returned number is the text before the first dot, and the rest after it is written back.
  // Without a dot ("7") the string is left unchanged. An inner part of letters alone gives 0.
  const Case cases[] = {
      {"12.3", 12, "3"}, {"1.2.3", 1, "2.3"}, {"x.3", 0, "3"},   {".5", 0, "5"},
      {"7", 7, "7"},     {"007.1", 7, "1"},   {"-4.1", -4, "1"},
  };
  for (const Case &c : cases) {
    QString s = c.s;
    EXPECT_EQ(ExtractVersionPart(s), c.part) << c.s;
    EXPECT_EQ(s, c.rest) << c.s;
  }
  QString bad = "1a";
  try {
    ExtractVersionPart(bad);
    ADD_FAILURE() << "no conversion error";
  } catch (const EConvertError &e) {
    // Digits followed by letters raise an error instead, and the message quotes the offending
    // part.
    EXPECT_TRUE(e.Message().contains("\"1a\"")) << e.Message().toStdString();
  }
}

TEST(uUtilites, DerivePassword) {
  struct Case {
    QByteArray source, result;
  };
  // The output length is the input length rounded up to an even number: one byte gives two, five
  // give six.
  const Case cases[] = {
      {"", ""},
      {"A", "D>"},
      {"AB", "D>"},
      {"ABCDE", "HFD>@B"},
      {"\xFE", "\x01\xFB"}, // both ends wrap modulo 256
      {"\x01", "\x04\xFE"},
      {"x\x03", "{u"}, // a dangerous byte at an even position is dropped, not refused
  };
  for (const Case &c : cases)
    EXPECT_EQ(DerivePassword(c.source).toHex(), c.result.toHex()) << c.source.toHex().constData();
  // Text goes through Windows-1251: П р л are CF F0 EB.
  EXPECT_EQ(DerivePassword(QString::fromUtf8("Пароль")).toHex(), QByteArray("eef3d2ccede8"));
  EXPECT_EQ(DerivePassword(QString::fromUtf8("12345")).size(), 6);
}

TEST(uUtilites, DerivePasswordRefusesAZeroByte) {
  // These inputs would produce a zero byte, and the function raises Exception instead of returning
  // a shortened password.
  for (const QByteArray &source : {QByteArray("\x03"), QByteArray("ab\xFD"), QByteArray("\x03x")})
    EXPECT_THROW(DerivePassword(source), Exception) << source.toHex().constData();
}

TEST(uUtilites, GetTempDir) {
  ScopedEnv temp("TEMP"), tmpdir("TMPDIR");
  struct Case {
    const char *temp;
    bool add;
    const char *result;
  };
  // The flag adds or removes a single trailing separator, but the root "/" stays "/" either way.
  const Case cases[] = {
      {"/var/tmp/x", true, "/var/tmp/x/"},
      {"/var/tmp/x/", true, "/var/tmp/x/"},
      {"/var/tmp/x/", false, "/var/tmp/x"},
      {"/var/tmp/x", false, "/var/tmp/x"},
      {"/", false, "/"},
      {"/", true, "/"},
  };
  for (const Case &c : cases) {
    qputenv("TEMP", c.temp);
    EXPECT_EQ(GetTempDir(c.add), c.result) << c.temp << " " << c.add;
  }
  // Without TEMP the temporary root answers.
  qputenv("TEMP", "");
  qputenv("TMPDIR", "/srv/scratch/");
  EXPECT_EQ(GetTempDir(true), "/srv/scratch/");
  EXPECT_EQ(GetTempDir(false), "/srv/scratch");
}

TEST(uUtilites, FreeDiskSpaceAndFileSize) {
  QTemporaryDir tmp;
  // An empty path gives 0 without touching the file system.
  EXPECT_EQ(GetFreeDiskSpace("", 0), 0);
  const qint64 bytes = FreeBytesOnVolume(tmp.path());
  ASSERT_GT(bytes, 0);
  // A path that does not exist yet is measured on the volume of its nearest existing folder.
  const qint64 mb = GetFreeDiskSpace(tmp.path() + "/not/yet/there.bkp", 20);
  EXPECT_GT(mb, 0);
  // The bounds leave room for rounding and for free space that changes between the two
  // measurements.
  EXPECT_LE(mb, (bytes >> 20) + 1);
  EXPECT_GE(mb, (bytes >> 20) / 2);
  EXPECT_EQ(GetFreeDiskSpace(tmp.path(), 64), 0);

  const QString small = tmp.path() + "/small.txt";
  QFile f(small);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("12345");
  f.close();
  // A sparse file of 4 GB and 10 bytes: only the low 32 bits are reported.
  const QString big = tmp.path() + "/big.bin";
  QFile b(big);
  ASSERT_TRUE(b.open(QIODevice::WriteOnly));
  // 0x100000000 + 10 cut to its low 32 bits is 10.
  ASSERT_TRUE(b.resize(qint64(0x100000000LL) + 10));
  b.close();
  struct Case {
    QString name;
    uint32_t size;
  };
  // A missing file and a folder both report 0.
  const Case cases[] = {{small, 5}, {big, 10}, {tmp.path() + "/missing", 0}, {tmp.path(), 0}};
  for (const Case &c : cases)
    EXPECT_EQ(GetFileSizeByName(c.name), c.size) << c.name.toStdString();
}

TEST(uUtilites, LocalComputerName) {
  // The name is the host name cut to 255 characters.
  EXPECT_EQ(GetLocalComputerName(), HostName().left(255));
  EXPECT_FALSE(GetLocalComputerName().isEmpty());
}

TEST(uUtilites, RunProcessWithOutput) {
  struct Case {
    const char *command;
    int result;
    const char *output; // chunks joined
  };
  // Standard output and standard error are collected together. A nonzero exit gives -1 but keeps
  // the output read so far, and a missing program or an empty command also give -1. Progress
  // always starts at 0 and ends at 100, even on failure.
  const Case cases[] = {
      {"sh -c \"echo out; echo err 1>&2\"", 0, "out\nerr\n"},
      {"sh -c \"echo partial; exit 3\"", -1, "partial\n"},
      {"cat", 0, ""}, // standard input is /dev/null, so cat ends at once
      {"/no/such/program --flag", -1, ""},
      {"", -1, ""},
  };
  for (const Case &c : cases) {
    QStringList output;
    QList<int> progress;
    EXPECT_EQ(RunProcessWithOutput(c.command, &output, [&](int p) { progress.append(p); }),
              c.result)
        << c.command;
    EXPECT_EQ(output.join(QString()), c.output) << c.command;
    ASSERT_GE(progress.size(), 2) << c.command;
    EXPECT_EQ(progress.first(), 0) << c.command;
    EXPECT_EQ(progress.last(), 100) << c.command;
  }
}

TEST(uUtilites, RunProcessWithOutputReadsWhileWaiting) {
  QStringList output;
  QList<int> progress;
  EXPECT_EQ(RunProcessWithOutput("sh -c \"echo first; sleep 2.5; echo second\"", &output,
                                 [&](int p) { progress.append(p); }),
            0);
  EXPECT_EQ(output.join(QString()), "first\nsecond\n");
  EXPECT_GE(output.size(), 2) << "the first chunk is read during the wait";
  // The process outlives one wait, which reports a second 0 before the final 100, and the first
  // line arrives as a chunk of its own.
  EXPECT_EQ(progress, (QList<int>{0, 0, 100}));
}

TEST(uUtilites, RunProcessWithOutputNeedsItsList) {
  // A null output list is an assertion failure rather than being ignored.
  EXPECT_THROW(RunProcessWithOutput("true", nullptr, [](int) {}), EAssertionFailed);
}

TEST(uUtilites, ExecAndWait) {
  struct Case {
    const char *command;
    int result;
  };
  // Unlike RunProcessWithOutput, the real exit code comes back (7). The quoted "a b" reaches sh as
  // one argument. A failed start gives -1 with no progress, a completed run reports only 100, and
  // the call without a callback returns the same.
  const Case cases[] = {{"true", 0},
                        {"sh -c \"exit 7\"", 7},
                        {"sh -c \"test \\\"a b\\\" = 'a b'\"", 0},
                        {"/no/such/program", -1},
                        {"", -1}};
  for (const Case &c : cases) {
    QList<int> progress;
    EXPECT_EQ(ExecAndWait(c.command, [&](int p) { progress.append(p); }), c.result) << c.command;
    if (c.result >= 0) {
      EXPECT_EQ(progress, QList<int>{100}) << c.command;
    } else {
      EXPECT_TRUE(progress.isEmpty()) << c.command;
    }
    EXPECT_EQ(ExecAndWait(c.command), c.result) << c.command;
  }
}

// A service layer with fixed states that records what it was asked to do.
class FakeServices : public IServiceControl {
public:
  // A name missing from States answers QueryState with ERROR_SERVICE_DOES_NOT_EXIST, which the
  // tests expect as 1060.
  QMap<QString, TServiceState> States;
  // With Succeeds false, Start and Stop fail with a timeout code. Calls records each request in
  // order, so tests see whether the routine asked at all.
  bool Succeeds = true;
  QStringList Calls;
  bool QueryState(const QString &Name, TServiceState &State, unsigned &ErrorCode) override {
    if (!States.contains(Name)) {
      ErrorCode = ERROR_SERVICE_DOES_NOT_EXIST;
      return false;
    }
    State = States[Name];
    ErrorCode = 0;
    return true;
  }
  bool Start(const QString &Name, unsigned &ErrorCode) override {
    Calls.append("start " + Name);
    ErrorCode = Succeeds ? 0 : ERROR_SERVICE_REQUEST_TIMEOUT;
    return Succeeds;
  }
  bool Stop(const QString &Name, unsigned &ErrorCode) override {
    Calls.append("stop " + Name);
    ErrorCode = Succeeds ? 0 : ERROR_SERVICE_REQUEST_TIMEOUT;
    return Succeeds;
  }
};

class ServiceTest : public ::testing::Test {
protected:
  void SetUp() override { SetServiceControl(services); }
  // Clearing the layer keeps any later test from reaching this fixture's fake.
  void TearDown() override { SetServiceControl(nullptr); }
  std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
};

TEST_F(ServiceTest, StateAllowsTheOperation) {
  using S = TServiceState;
  struct Case {
    S state;
    bool canStart, canStop;
  };
  // Start is allowed from stopped or paused, stop from running or paused, and no pending state
  // allows either. The Net routines call the layer only when the check allows it, so Calls lists
  // only the allowed operations.
  const Case cases[] = {
      {S::ssStopped, true, false},       {S::ssRunning, false, true},
      {S::ssPaused, true, true},         {S::ssStartPending, false, false},
      {S::ssStopPending, false, false},  {S::ssContinuePending, false, false},
      {S::ssPausePending, false, false},
  };
  for (const Case &c : cases) {
    services->States["db"] = c.state;
    // Starting at 99 shows that a successful query writes 0.
    unsigned error = 99;
    EXPECT_EQ(CheckServiceState("db", SERVICE_CAN_START, &error), c.canStart) << int(c.state);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(CheckServiceState("db", SERVICE_CAN_STOP, &error), c.canStop) << int(c.state);

    services->Calls.clear();
    EXPECT_EQ(NetStartService("db"), c.canStart) << int(c.state);
    EXPECT_EQ(NetStopService("db"), c.canStop) << int(c.state);
    QStringList expected;
    if (c.canStart)
      expected << "start db";
    if (c.canStop)
      expected << "stop db";
    EXPECT_EQ(services->Calls, expected) << int(c.state);
  }
}

// An unknown service fails every check with its error code, and no start or stop is ever
// requested.
TEST_F(ServiceTest, UnknownServiceGivesItsErrorAndNothingRuns) {
  unsigned error = 0;
  EXPECT_FALSE(CheckServiceState("nosuch", SERVICE_CAN_START, &error));
  EXPECT_EQ(error, 1060u);
  EXPECT_FALSE(CheckServiceState("nosuch", SERVICE_CAN_STOP));
  EXPECT_FALSE(NetStartService("nosuch"));
  EXPECT_FALSE(NetStopService("nosuch"));
  EXPECT_TRUE(services->Calls.isEmpty());
}

// The check passes, so the request is made, but its failure makes the result false.
TEST_F(ServiceTest, FailedStartOrStopIsFalse) {
  services->Succeeds = false;
  services->States["db"] = TServiceState::ssStopped;
  EXPECT_FALSE(NetStartService("db"));
  services->States["db"] = TServiceState::ssRunning;
  EXPECT_FALSE(NetStopService("db"));
  EXPECT_EQ(services->Calls, (QStringList{"start db", "stop db"}));
}

TEST_F(ServiceTest, OtherOperationIsAProgrammingError) {
  services->States["db"] = TServiceState::ssRunning;
  try {
    // Any mode other than the start and stop checks raises EAssertionFailed with this message.
    CheckServiceState("db", 48);
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed &e) {
    EXPECT_TRUE(e.Message().startsWith(
        QString::fromUtf8("Разработнику: данный режим проверки для сервиса не предусмотрен\n")));
  }
}

// The write check, with the user's answers scripted.
TEST(CheckFileForWrite, Flows) {
  struct Shown {
    TMsgDialogType type;
    QString text;
  };
  // prepare builds the scene under the temporary root and returns the name to check. answers are
  // consumed in order, shown lists the expected dialogs, and after, when set, checks the file
  // system afterwards.
  struct Case {
    const char *title;
    std::function<QString(const QString &root)> prepare; // returns the file name to check
    std::deque<int> answers;
    bool result;
    std::function<QList<Shown>(const QString &name)> shown;
    std::function<void(const QString &name)> after;
  };
  const QString full = QString::fromUtf8("Диск заповнено або він захищений від запису.");
  auto folderQuestion = [](const QString &name) {
    return QString::fromUtf8("Директорія %1 не існує.\nСтворити директорію?")
        .arg(QFileInfo(name).absolutePath());
  };
  auto fileQuestion = [](const QString &name) {
    return QString::fromUtf8("Файл %1 вже існує.\nБажаєте перезаписати?").arg(name);
  };
  auto existing = [](const QString &root) {
    const QString name = root + "/keep.txt";
    QFile f(name);
    f.open(QIODevice::WriteOnly);
    f.write("precious");
    return name;
  };
  auto keptContent = [](const QString &name) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    EXPECT_EQ(f.readAll(), "precious");
  };
  // A relative name is refused with the disk error and no question. A new file in an existing
  // folder passes without being created. A missing folder is offered for creation, and only
  // agreeing makes the whole path. An existing file asks before overwrite, and its content is kept
  // either way.
  const Case cases[] = {
      {"relative name",
       [](const QString &) { return QString("out.txt"); },
       {},
       false,
       [&](const QString &) {
         return QList<Shown>{{mdtError, full}};
       },
       nullptr},
      {"new file in an existing folder",
       [](const QString &r) { return r + "/new.txt"; },
       {},
       true,
       [](const QString &) { return QList<Shown>{}; },
       [](const QString &name) { EXPECT_FALSE(QFileInfo::exists(name)); }},
      {"missing folder, declined",
       [](const QString &r) { return r + "/a/b/new.txt"; },
       {mrCancel},
       false,
       [&](const QString &n) {
         return QList<Shown>{{mdtConfirmation, folderQuestion(n)}};
       },
       [](const QString &name) {
         EXPECT_FALSE(QFileInfo::exists(QFileInfo(name).absolutePath()));
       }},
      {"missing folder, created",
       [](const QString &r) { return r + "/a/b/new.txt"; },
       {mrOk},
       true,
       [&](const QString &n) {
         return QList<Shown>{{mdtConfirmation, folderQuestion(n)}};
       },
       [](const QString &name) { EXPECT_TRUE(QFileInfo(QFileInfo(name).absolutePath()).isDir()); }},
      {"folder cannot be made under a file",
       [](const QString &r) {
         // A plain file named "plain" makes creating the folders beneath it fail after the user
         // agrees.
         QFile f(r + "/plain");
         f.open(QIODevice::WriteOnly);
         return r + "/plain/sub/new.txt";
       },
       {mrOk},
       false,
       [&](const QString &n) {
         return QList<Shown>{{mdtConfirmation, folderQuestion(n)},
                             {mdtError, QString::fromUtf8("Неможливо створити директорію.")}};
       },
       nullptr},
      {"existing file, overwrite agreed",
       existing,
       {mrOk},
       true,
       [&](const QString &n) {
         return QList<Shown>{{mdtConfirmation, fileQuestion(n)}};
       },
       keptContent},
      {"existing file, declined",
       existing,
       {mrCancel},
       false,
       [&](const QString &n) {
         return QList<Shown>{{mdtConfirmation, fileQuestion(n)}};
       },
       keptContent},
      {"a folder in the file's place",
       [](const QString &r) {
         // A folder with the target's name triggers the overwrite question, and agreeing still
         // ends in the file error.
         QDir().mkpath(r + "/taken");
         return r + "/taken";
       },
       {mrOk},
       false,
       [&](const QString &n) {
         return QList<Shown>{
             {mdtConfirmation, fileQuestion(n)},
             {mdtError, QString::fromUtf8("Неможливо створити або редагувати файл %1.").arg(n)}};
       },
       nullptr},
  };
  for (const Case &c : cases) {
    QTemporaryDir tmp;
    const QString name = c.prepare(tmp.path());
    auto scripted = std::make_shared<TScriptedUserInteraction>();
    scripted->Answers = c.answers;
    SetUserInteraction(scripted);
    const bool result = CheckFileForWrite(name);
    // The interaction is removed before the assertions, so a failing ASSERT cannot leave the
    // scripted one installed.
    SetUserInteraction(nullptr);
    EXPECT_EQ(result, c.result) << c.title;
    const QList<Shown> expected = c.shown(name);
    ASSERT_EQ(scripted->Shown.size(), expected.size()) << c.title;
    for (qsizetype i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(scripted->Shown[i].DlgType, expected[i].type) << c.title;
      EXPECT_EQ(scripted->Shown[i].Text, expected[i].text) << c.title;
      // Confirmations carry two buttons and every other dialog one.
      const int buttons = expected[i].type == mdtConfirmation ? 2 : 1;
      EXPECT_EQ(scripted->Shown[i].Buttons.size(), buttons) << c.title;
    }
    if (c.after)
      c.after(name);
    // No probe file is left behind.
    const QStringList left =
        QDir(tmp.path()).entryList(QStringList{".tovek-probe-*"}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << c.title;
  }
}

TEST(CheckFileForWrite, ReadOnlyExistingFileIsRefusedAndKept) {
  // Root ignores file permissions, so the refusal could not be seen.
  if (geteuid() == 0)
    GTEST_SKIP() << "root may write any file";
  QTemporaryDir tmp;
  const QString name = tmp.path() + "/ro.txt";
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("precious");
  f.close();
  // With only the owner's read permission left, the write check must fail even after the overwrite
  // is agreed.
  QFile::setPermissions(name, QFile::ReadOwner);
  auto scripted = std::make_shared<TScriptedUserInteraction>();
  scripted->Answers = {mrOk};
  SetUserInteraction(scripted);
  EXPECT_FALSE(CheckFileForWrite(name));
  SetUserInteraction(nullptr);
  // The overwrite question comes first, then the error naming the file.
  ASSERT_EQ(scripted->Shown.size(), 2);
  EXPECT_EQ(scripted->Shown[1].Text,
            QString::fromUtf8("Неможливо створити або редагувати файл %1.").arg(name));
}

} // namespace
