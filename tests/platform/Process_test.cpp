/*
 * Starts real shell commands through TChildProcess: it is built with an argument list, set up with
 * setters, run with Start, and read through WaitFor, ReadOutput and ExitCode. Standard error is
 * merged into the captured output, and standard input is what SetInput gave or is empty. The
 * child's environment is the parent's with the password variables removed, plus what
 * SetEnvironment adds. A failed Start leaves ErrorText set, WaitFor false and ExitCode -1, and
 * SplitCommandLine splits a command line by Windows quoting rules.
 */
#include "platform/Process.h"

#include "ScopedEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

namespace {

// Output is collected in pieces between 50 ms waits, and once more after WaitFor reports the end,
// so nothing that arrived last is lost.
QByteArray runToEnd(TChildProcess &child) {
  QByteArray out;
  while (!child.WaitFor(50))
    out += child.ReadOutput();
  out += child.ReadOutput();
  return out;
}

TEST(ChildProcess, StandardInputIsEmptyUnlessFed) {
  TChildProcess child({QStringLiteral("cat")});
  child.SetCaptureOutput(true);
  ASSERT_TRUE(child.Start()) << child.ErrorText().toStdString();
  // cat ends at once because its input is /dev/null, not the test's terminal.
  ASSERT_TRUE(child.WaitFor(5000));
  // With nothing captured from cat, the empty output also shows that standard input was empty.
  EXPECT_EQ(child.ExitCode(), 0);
  EXPECT_EQ(child.ReadOutput(), QByteArray());
}

// The passwords the program takes from its environment reach no child unless handed to it.
TEST(ChildProcess, ChildrenDoNotInheritThePasswordsOfTheEnvironment) {
  ScopedEnv sys("TOVEK_SYS_PASSWORD", QByteArray("sys-secret"));
  ScopedEnv package("TOVEK_PACKAGE_PASSWORD", QByteArray("package-secret"));
  const QString show = QStringLiteral(
      "echo \"${TOVEK_SYS_PASSWORD:-none} ${TOVEK_PACKAGE_PASSWORD:-none} ${TOVEK_OTHER:-none}\"");
  {
    ScopedEnv other("TOVEK_OTHER", QByteArray("kept"));
    TChildProcess child({QStringLiteral("sh"), QStringLiteral("-c"), show});
    child.SetCaptureOutput(true);
    ASSERT_TRUE(child.Start()) << child.ErrorText().toStdString();
    // Both password variables are absent in the child, while an unrelated variable of the parent
    // passes through.
    EXPECT_EQ(runToEnd(child), QByteArray("none none kept\n"));
  }
  TChildProcess handed({QStringLiteral("sh"), QStringLiteral("-c"), show});
  QProcessEnvironment extra;
  extra.insert(QStringLiteral("TOVEK_SYS_PASSWORD"), QStringLiteral("given"));
  handed.SetEnvironment(extra);
  handed.SetCaptureOutput(true);
  ASSERT_TRUE(handed.Start()) << handed.ErrorText().toStdString();
  // A password variable handed over through SetEnvironment does reach the child. The other stays
  // removed, and the third is unset here because its ScopedEnv has ended.
  EXPECT_EQ(runToEnd(handed), QByteArray("given none none\n"));
}

TEST(ChildProcess, CapturesMergedOutputAndExitCode) {
  TChildProcess child({QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("echo out; echo err >&2; exit 3")});
  child.SetCaptureOutput(true);
  ASSERT_TRUE(child.Start()) << child.ErrorText().toStdString();
  // Standard error lands in the same capture as standard output, in the order written.
  EXPECT_EQ(runToEnd(child), QByteArray("out\nerr\n"));
  EXPECT_EQ(child.ExitCode(), 3);
}

TEST(ChildProcess, MissingProgramFailsStartWithAClearReason) {
  // The PATH search may also end in "Permission denied" when PATH holds a folder the user may
  // not search, so only the absolute path pins the reason.
  const struct {
    QString program;
    QString reason;
  } cases[] = {{QStringLiteral("tovek-no-such-program"), QStringLiteral(": ")},
               {QStringLiteral("/nonexistent/dir/program"), QStringLiteral("No such file")}};
  // ErrorText starts with the program's quoted name and holds the system's reason. Nothing runs,
  // so WaitFor(0) is false and ExitCode is -1.
  for (const auto &c : cases) {
    TChildProcess child({c.program, QStringLiteral("x")});
    child.SetCaptureOutput(true);
    EXPECT_FALSE(child.Start());
    EXPECT_TRUE(child.ErrorText().startsWith(QStringLiteral("Cannot start \"%1\"").arg(c.program)))
        << child.ErrorText().toStdString();
    EXPECT_TRUE(child.ErrorText().contains(c.reason)) << child.ErrorText().toStdString();
    EXPECT_FALSE(child.WaitFor(0));
    EXPECT_EQ(child.ExitCode(), -1);
  }
  // A file that is there but may not be run.
  QTemporaryDir dir;
  const QString plain = dir.filePath(QStringLiteral("not-executable"));
  QFile file(plain);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("#!/bin/sh\nexit 0\n");
  file.close();
  // The script keeps the mode QFile gave it, which has no execute bit, so starting it is refused
  // with "Permission denied".
  TChildProcess denied({plain});
  EXPECT_FALSE(denied.Start());
  EXPECT_TRUE(denied.ErrorText().contains(QStringLiteral("Permission denied")))
      << denied.ErrorText().toStdString();

  // An empty argument list names no program, so Start fails with some error text.
  TChildProcess empty(QStringList{});
  EXPECT_FALSE(empty.Start());
  EXPECT_FALSE(empty.ErrorText().isEmpty());
}

TEST(ChildProcess, LargeInputAndOutputDoNotDeadlock) {
  // 1 MB through cat: both pipes fill up long before either side is done.
  QByteArray input;
  // Numbers are written one per line until the input reaches 1 MiB.
  for (int i = 0; input.size() < 1024 * 1024; ++i)
    input += QByteArray::number(i) + '\n';
  TChildProcess child({QStringLiteral("cat")});
  child.SetInput(input);
  child.SetCaptureOutput(true);
  ASSERT_TRUE(child.Start());
  QElapsedTimer timer;
  timer.start();
  // No ReadOutput runs before the end, so WaitFor itself must keep feeding input and draining
  // output. The output is then checked by size and SHA-1.
  ASSERT_TRUE(child.WaitFor(30000));
  EXPECT_EQ(child.ExitCode(), 0);
  const QByteArray output = child.ReadOutput();
  EXPECT_EQ(output.size(), input.size());
  EXPECT_EQ(QCryptographicHash::hash(output, QCryptographicHash::Sha1),
            QCryptographicHash::hash(input, QCryptographicHash::Sha1));
}

TEST(ChildProcess, InputTheChildDoesNotReadIsDroppedSafely) {
  // The child exits without reading: writing the rest must neither kill us (SIGPIPE) nor hang.
  TChildProcess child({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("exit 0")});
  // The input is 4 MiB, which the child never reads.
  child.SetInput(QByteArray(4 * 1024 * 1024, 'x'));
  ASSERT_TRUE(child.Start());
  ASSERT_TRUE(child.WaitFor(10000));
  EXPECT_EQ(child.ExitCode(), 0);
}

TEST(ChildProcess, EnvironmentAndWorkingDirectory) {
  QTemporaryDir dir;
  TChildProcess child({QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("printf '%s|%s|%s' \"$TOVEK_SECRET\" \"$(pwd -P)\" "
                                      "\"${HOME:+home}\"")});
  QProcessEnvironment extra;
  extra.insert(QStringLiteral("TOVEK_SECRET"), QStringLiteral("s3cr3t"));
  child.SetEnvironment(extra);
  // pwd -P prints the physical path, so it is compared with the canonical path of the temporary
  // folder. "${HOME:+home}" shows the parent's variables remain beside the added one.
  child.SetWorkingDirectory(dir.path());
  child.SetCaptureOutput(true);
  ASSERT_TRUE(child.Start());
  const QString expectedDir = QDir(dir.path()).canonicalPath();
  EXPECT_EQ(QString::fromUtf8(runToEnd(child)),
            QStringLiteral("s3cr3t|%1|%2")
                .arg(expectedDir,
                     qEnvironmentVariableIsEmpty("HOME") ? QString() : QStringLiteral("home")));

  TChildProcess badDir({QStringLiteral("true")});
  badDir.SetWorkingDirectory(dir.filePath(QStringLiteral("missing")));
  EXPECT_FALSE(badDir.Start());
  // A missing working directory makes Start fail, and the error text names the path.
  EXPECT_TRUE(badDir.ErrorText().contains(QStringLiteral("missing")));
}

TEST(ChildProcess, WaitForTimesOutAndSignalsGiveHighExitCodes) {
  TChildProcess child({QStringLiteral("sleep"), QStringLiteral("30")});
  ASSERT_TRUE(child.Start());
  QElapsedTimer timer;
  timer.start();
  // The 5 s bound catches a WaitFor that waits for the child instead of its 100 ms.
  EXPECT_FALSE(child.WaitFor(100));
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_EQ(child.ExitCode(), -1); // still running

  TChildProcess killed(
      {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("kill -TERM $$; sleep 5")});
  ASSERT_TRUE(killed.Start());
  ASSERT_TRUE(killed.WaitFor(10000));
  // A child ended by a signal reports 128 plus the signal number: SIGTERM is 15, so 143.
  EXPECT_EQ(killed.ExitCode(), 128 + 15);
}

TEST(ChildProcess, DestructorKillsARunningChild) {
  // The child names its process (written whole, then renamed) and goes on as a long sleep.
  QTemporaryDir dir;
  const QString pidFile = dir.filePath(QStringLiteral("pid"));
  pid_t pid = 0;
  {
    TChildProcess child(
        {QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("echo $$ > '%1.part' && mv '%1.part' '%1' && exec sleep 30").arg(pidFile)});
    ASSERT_TRUE(child.Start());
    // Waits for the child's word, not for a time: the bound only ends a test that went wrong.
    for (int i = 0; i < 1000 && !QFile::exists(pidFile); ++i)
      QThread::msleep(10);
    QFile named(pidFile);
    ASSERT_TRUE(named.open(QIODevice::ReadOnly));
    pid = pid_t(named.readAll().trimmed().toInt());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, 0), 0) << "the child runs";
  }
  // Killed and reaped: no process of that number is left, not even one waiting to be reaped.
  errno = 0;
  // Signal 0 only tests for the process, and ESRCH means no process of that id remains, so the
  // destructor both killed and reaped the child.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

struct SplitCase {
  const char *line;
  QStringList expected;
};

TEST(ChildProcess, SplitCommandLineFollowsWindowsQuoting) {
  // Spaces and tabs split words outside quotes, and a quote may open mid-word, so "pre\"quoted
  // part\"post" is one word. An empty quoted pair is an empty word, and an unclosed quote runs to
  // the end.
  const SplitCase cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  lead  trail  ", {"lead", "trail"}},
      {"\"a b\" c", {"a b", "c"}},
      {"pre\"quoted part\"post", {"prequoted partpost"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"say \\\"hi\\\"", {"say", "\"hi\""}},
      {"\"in \\\"quotes\\\" here\"", {"in \"quotes\" here"}},
      {"C:\\dir\\file.exe arg", {"C:\\dir\\file.exe", "arg"}},
      {"\"C:\\dir\\\\\" next", {"C:\\dir\\", "next"}},
      {"a\\\\\\\"b", {"a\\\"b"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"unterminated arg", {"unterminated arg"}},
      {"/usr/bin/svc --name \"Інстанс БД\"", {"/usr/bin/svc", "--name", "Інстанс БД"}},
  };
  // Backslashes stay as written unless they come before a quote. Before a quote, 2n backslashes
  // give n and the quote is a delimiter, while 2n+1 give n and a literal quote: "a\\\\\\\"b" gives
  // a\"b. Inside quotes, a doubled quote gives one literal quote.
  for (const SplitCase &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(TChildProcess::SplitCommandLine(QString::fromUtf8(c.line)), c.expected);
  }
}

} // namespace
