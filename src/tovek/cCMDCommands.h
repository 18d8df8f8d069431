// The console command framework of the program: the one list of command classes, the command
// base class with the name=value arguments, the dispatcher the main block calls, the console
// header and line output, and the built-in command "help".
//
// On this platform a windowed program already has its standard streams, so allocating and
// releasing a console are no-ops; every console line still passes through StrToOem (the
// console's charset from the locale). Where lines go, where Enter is read from and the command
// line itself are settable so that tests can drive the commands.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TCustomCMDCommand;

// A command class: what the original kept as a class reference (its class functions and its
// virtual constructor).
struct TCMDCommandClass {
  QString (*CommandName)() = nullptr;
  QString (*Description)() = nullptr;
  void (*PrintHelp)() = nullptr;
  std::unique_ptr<TCustomCMDCommand> (*Create)() = nullptr;
};

template <class T> TCMDCommandClass CommandClassOf() {
  return TCMDCommandClass{
      &T::CommandName, &T::Description, &T::PrintHelp,
      []() -> std::unique_ptr<TCustomCMDCommand> { return std::make_unique<T>(); }};
}

// The registered command classes in registration order; one per process.
class TCMDCommandsList {
public:
  // A second list while one exists: EAssertionFailed "Single using only".
  TCMDCommandsList();
  ~TCMDCommandsList();
  TCMDCommandsList(const TCMDCommandsList &) = delete;
  TCMDCommandsList &operator=(const TCMDCommandsList &) = delete;

  int Count() const { return int(FItems.size()); }
  const TCMDCommandClass &Items(int Index) const { return FItems.at(size_t(Index)); }
  void Add(const TCMDCommandClass &Item) { FItems.push_back(Item); }
  void Replace(int Index, const TCMDCommandClass &Item) { FItems.at(size_t(Index)) = Item; }

private:
  std::vector<TCMDCommandClass> FItems;
};

class TCustomCMDCommand {
public:
  // Fills Params from the command line (the base constructor of every command but help).
  TCustomCMDCommand();
  virtual ~TCustomCMDCommand() = default;

  // The class functions every command provides as statics: CommandName, Description and
  // PrintHelp (the base one prints nothing).
  static void PrintHelp() {}

  virtual void Execute() = 0;
  virtual bool CanExecute() { return true; }

  // Stands for the standard output handle: the descriptor console lines are written to.
  int StdOut = -1;
  // Every argument that contains "=": the name part upper-cased, "=", the value as typed.
  QStringList Params;

protected:
  // For the help command, whose constructor fills nothing.
  struct TNoParams {};
  explicit TCustomCMDCommand(TNoParams) {}
};

class TCMDHelpCommand : public TCustomCMDCommand {
public:
  TCMDHelpCommand();
  static QString CommandName() { return QStringLiteral("help"); }
  static QString Description();
  static void PrintHelp();
  void Execute() override;

  TCMDCommandsList *Commands = nullptr; // not owned

private:
  void PrintCommandList();
  void PrintCommandHelp(const QString &Name);
};

// The single list; created (with help as its first item) on first use.
TCMDCommandsList &CommandsList();
// Frees the list so that the next use starts afresh (tests; the program keeps it to the end).
void ResetCommandsList();
// Replaces, in place, the first class with the same name (case-sensitive), else appends.
void RegisterCommand(const TCMDCommandClass &Command);
template <class T> void RegisterCommand() { RegisterCommand(CommandClassOf<T>()); }

// Runs the first registered command that the command line names; False when none is named.
bool ExecuteCommandLine();
// The first argument is "/" or "-" followed by exactly Name.
bool IsCommandLineCommand(const QString &Name);
// Creates the command at Index, prints the header and an empty line, runs it when it can
// (else "Команда не була виконана"); the command is freed also when it raises.
void RunCommand(int Index);
// The text in the console's charset (StrToOem) and a line break.
void WriteConsoleLine(const QString &Text = QString());
// The same without the line break.
void WriteConsoleText(const QString &Text);
// An error line: converted the same way, to standard error. A write that fails (a closed
// output) is not an error of the command: the line is lost, the command goes on.
void WriteConsoleError(const QString &Text);
// Product name and version, then the company, when the program carries a version record.
void PrintHeader();
// "%s -%s [-Params]" with the program's file name and Command, upper-cased as a whole: the
// first line of a command's help.
QString CommandUsageLine(const QString &Command);
// Waits until a line (or the end of input) is read from standard input, when it is a terminal;
// a stop signal recorded meanwhile (see TStopSignalScope) ends the wait too.
void WaitForEnter();
// Prints "Для завершення натисніть [Enter]" and waits for it, only when the program will wait
// (standard input is a terminal, or a reader was set in its place).
void AskForEnter();

// The command line, the program first (ParamStr(0)); the process's own until set.
QStringList CommandLine();
void SetCommandLine(const QStringList &Args);
// The argument at Index; empty beyond the last one.
QString ParamStr(int Index);
// The process's own arguments as the system gave them (main passes them on); SetCommandLine
// forgets them.
void SetNativeCommandLine(int Argc, char **Argv);
// The argument as the system spells it, byte for byte: a file name that is not valid in the
// locale's charset still names that file. Without the process's own arguments, ParamStr's text
// in the locale's charset.
QByteArray NativeParamStr(int Index);
int ParamCount();

// The exit code the program ends with after a console command.
int &ExitCode();

// Console seams: where converted lines go and how Enter is awaited; empty restores the
// process's standard output and input.
void SetConsoleWriter(std::function<void(const QByteArray &)> Writer);
// Where error lines go; empty: the process's standard error.
void SetConsoleErrorWriter(std::function<void(const QByteArray &)> Writer);
void SetConsoleReader(std::function<void()> Reader);
