#include "tovek/cCMDCommands.h"

#include "platform/ConsoleSignals.h"
#include "platform/Exceptions.h"
#include "shared/lib/uFileVersionInfo.h"
#include "shared/util/uString.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace {

bool listExists = false;
std::unique_ptr<TCMDCommandsList> &listHolder() {
  static std::unique_ptr<TCMDCommandsList> list;
  return list;
}

std::optional<QStringList> &commandLineOverride() {
  static std::optional<QStringList> args;
  return args;
}

std::function<void(const QByteArray &)> &consoleWriter() {
  static std::function<void(const QByteArray &)> writer;
  return writer;
}

std::function<void(const QByteArray &)> &consoleErrorWriter() {
  static std::function<void(const QByteArray &)> writer;
  return writer;
}

std::function<void()> &consoleReader() {
  static std::function<void()> reader;
  return reader;
}

// A failed write (a reader that has gone, a full disk behind a redirection) is dropped: the
// console is the operator's view of the run, never a reason to fail it.
void writeTo(std::FILE *Stream, const QByteArray &Bytes) {
  std::fwrite(Bytes.constData(), 1, size_t(Bytes.size()), Stream);
  std::fflush(Stream);
  std::clearerr(Stream);
}

void writeBytes(const QByteArray &Bytes) {
  if (consoleWriter()) {
    consoleWriter()(Bytes);
    return;
  }
  writeTo(stdout, Bytes);
}

void writeErrorBytes(const QByteArray &Bytes) {
  if (consoleErrorWriter()) {
    consoleErrorWriter()(Bytes);
    return;
  }
  // What was written to standard output so far comes first, as the operator would read it.
  std::fflush(stdout);
  writeTo(stderr, Bytes);
}

} // namespace

QString CommandUsageLine(const QString &Command) {
  const QString program = QFileInfo(ParamStr(0)).fileName();
  return QStringLiteral("%1 -%2 [-Params]").arg(program, Command).toUpper();
}

TCMDCommandsList::TCMDCommandsList() {
  TOVEK_ASSERT(!listExists, QStringLiteral("Single using only"));
  listExists = true;
}

TCMDCommandsList::~TCMDCommandsList() { listExists = false; }

TCMDCommandsList &CommandsList() {
  auto &list = listHolder();
  if (!list) {
    list = std::make_unique<TCMDCommandsList>();
    list->Add(CommandClassOf<TCMDHelpCommand>());
  }
  return *list;
}

void ResetCommandsList() { listHolder().reset(); }

void RegisterCommand(const TCMDCommandClass &Command) {
  TCMDCommandsList &list = CommandsList();
  const QString name = Command.CommandName();
  for (int i = 0; i < list.Count(); ++i) {
    if (list.Items(i).CommandName() == name) {
      list.Replace(i, Command);
      return;
    }
  }
  list.Add(Command);
}

bool IsCommandLineCommand(const QString &Name) {
  const QString first = ParamStr(1);
  if (first.isEmpty())
    return false;
  if (first[0] != QLatin1Char('/') && first[0] != QLatin1Char('-'))
    return false;
  return first.mid(1) == Name;
}

bool ExecuteCommandLine() {
  TCMDCommandsList &list = CommandsList();
  for (int i = 0; i < list.Count(); ++i) {
    if (IsCommandLineCommand(list.Items(i).CommandName())) {
      RunCommand(i);
      return true;
    }
  }
  return false;
}

void RunCommand(int Index) {
  // A windowed program on this platform already has its standard streams: nothing to allocate.
  std::unique_ptr<TCustomCMDCommand> command = CommandsList().Items(Index).Create();
  PrintHeader();
  WriteConsoleLine();
  if (command->CanExecute())
    command->Execute();
  else
    WriteConsoleError(QStringLiteral("Команда не була виконана"));
  // The command is freed by its owner also when Execute raised; the exception goes on.
}

void WriteConsoleLine(const QString &Text) { writeBytes(StrToOem(Text) + '\n'); }

void WriteConsoleText(const QString &Text) { writeBytes(StrToOem(Text)); }

void WriteConsoleError(const QString &Text) { writeErrorBytes(StrToOem(Text) + '\n'); }

void PrintHeader() {
  TFileVersionInfo info;
  if (!GetAppVersionInfo(info))
    return;
  WriteConsoleLine(info.ProductName + QStringLiteral(" [Версія ") + info.FileVersion +
                   QStringLiteral("]"));
  WriteConsoleLine(info.CompanyName);
}

namespace {
// Only a person at a terminal can press Enter; input held open by a scheduler or a remote shell
// without one would keep the program waiting for ever. A reader set in place of the console
// stands for that person.
bool canWaitForEnter() { return consoleReader() || isatty(STDIN_FILENO); }

// Reads standard input up to a line's end or its end. A stop signal recorded meanwhile ends the
// wait as well: a person who sends one instead of pressing Enter wants the program to end, and
// it ends in order, with the exit code it had.
void readLineOrStop() {
  while (!StopSignal()) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, 100);
    if (ready < 0 && errno != EINTR)
      return;
    if (ready <= 0)
      continue;
    char c = 0;
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0 || c == '\n')
      return;
  }
}
} // namespace

void WaitForEnter() {
  if (consoleReader()) {
    consoleReader()();
    return;
  }
  if (!canWaitForEnter())
    return;
  readLineOrStop();
}

void AskForEnter() {
  // A prompt that nothing waits for would tell the reader of a log to press a key no one reads.
  if (!canWaitForEnter())
    return;
  WriteConsoleLine(QStringLiteral("Для завершення натисніть [Enter]"));
  WaitForEnter();
}

QStringList CommandLine() {
  if (commandLineOverride())
    return *commandLineOverride();
  return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}

namespace {
std::optional<QList<QByteArray>> &nativeCommandLine() {
  static std::optional<QList<QByteArray>> args;
  return args;
}
} // namespace

void SetCommandLine(const QStringList &Args) {
  commandLineOverride() = Args;
  nativeCommandLine().reset();
}

void SetNativeCommandLine(int Argc, char **Argv) {
  QList<QByteArray> args;
  for (int i = 0; i < Argc; ++i)
    args.append(QByteArray(Argv[i]));
  nativeCommandLine() = args;
}

QByteArray NativeParamStr(int Index) {
  const std::optional<QList<QByteArray>> &native = nativeCommandLine();
  // The bytes stand for the argument only while they say what ParamStr says.
  if (native && Index >= 0 && Index < native->size() &&
      QFile::decodeName(native->at(Index)) == ParamStr(Index))
    return native->at(Index);
  return QFile::encodeName(ParamStr(Index));
}

QString ParamStr(int Index) {
  const QStringList args = CommandLine();
  return Index >= 0 && Index < args.size() ? args[Index] : QString();
}

int ParamCount() { return std::max(0, int(CommandLine().size()) - 1); }

int &ExitCode() {
  static int code = 0;
  return code;
}

void SetConsoleWriter(std::function<void(const QByteArray &)> Writer) {
  consoleWriter() = std::move(Writer);
}

void SetConsoleErrorWriter(std::function<void(const QByteArray &)> Writer) {
  consoleErrorWriter() = std::move(Writer);
}

void SetConsoleReader(std::function<void()> Reader) { consoleReader() = std::move(Reader); }

TCustomCMDCommand::TCustomCMDCommand() {
  for (int i = 1; i <= ParamCount(); ++i) {
    const QString arg = ParamStr(i);
    const int eq = arg.indexOf(QLatin1Char('='));
    if (eq < 0)
      continue;
    Params.append(arg.left(eq).toUpper() + QLatin1Char('=') + arg.mid(eq + 1));
  }
  StdOut = STDOUT_FILENO;
}

TCMDHelpCommand::TCMDHelpCommand() : TCustomCMDCommand(TNoParams{}), Commands(&CommandsList()) {}

QString TCMDHelpCommand::Description() {
  return QStringLiteral("інформація про режими роботи консольного режиму");
}

void TCMDHelpCommand::PrintHelp() {
  WriteConsoleLine();
  WriteConsoleLine(QStringLiteral("Інформація про можливості використання програми у консольному "
                                  "режимі."));
  WriteConsoleLine();
  WriteConsoleLine(QStringLiteral("Без параметрів:"));
  WriteConsoleLine(QStringLiteral(" друк списку доступних команд"));
  WriteConsoleLine(QStringLiteral("Параметр \"назва команди\":"));
  WriteConsoleLine(QStringLiteral(" друк інформації про певну команду"));
  WriteConsoleLine(QStringLiteral("Параметр \"HELP\":"));
  WriteConsoleLine(QStringLiteral(" друк цієї сторінки"));
}

void TCMDHelpCommand::Execute() {
  WriteConsoleLine();
  WriteConsoleLine(QStringLiteral("Виконання операцій у консольному режимі."));
  WriteConsoleLine();
  WriteConsoleLine(QStringLiteral("Інформація"));
  WriteConsoleLine();
  const QString topic = ParamStr(2);
  if (!topic.isEmpty())
    PrintCommandHelp(topic);
  else
    PrintCommandList();
  WriteConsoleLine();
  WriteConsoleLine();
  AskForEnter();
}

void TCMDHelpCommand::PrintCommandList() {
  WriteConsoleLine(CommandUsageLine(QStringLiteral("COMMAND")));
  WriteConsoleLine();
  WriteConsoleLine(QStringLiteral("Ключ -COMMAND одна з операцій: "));
  for (int i = 0; i < Commands->Count(); ++i) {
    const TCMDCommandClass &item = Commands->Items(i);
    WriteConsoleLine(QStringLiteral("  -") + item.CommandName().toUpper() + QStringLiteral("   ") +
                     item.Description());
  }
}

void TCMDHelpCommand::PrintCommandHelp(const QString &Name) {
  for (int i = 0; i < Commands->Count(); ++i) {
    const TCMDCommandClass &item = Commands->Items(i);
    if (item.CommandName() == Name) {
      WriteConsoleLine(CommandUsageLine(item.CommandName()));
      item.PrintHelp();
      WriteConsoleLine();
      return;
    }
  }
  WriteConsoleError(QStringLiteral("Команда ") + Name + QStringLiteral(" не підтримується."));
  WriteConsoleError(
      QStringLiteral("Скористайтесь командою HELP щоб дізнатись які команди доступні в "
                     "командному режимі."));
}
