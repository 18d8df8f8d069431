// Running a script: the command loop with its events, statements and blocks on the script's
// session, result rows, feedback, failures, and the commands of the script language.
#include "engine/script/OracleScript.h"

#include "doa/OracleError.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"
#include "engine/script/OracleScriptOutput.h"
#include "engine/script/OracleScriptSplit.h"
#include "engine/script/OracleScriptText.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/uUserInteraction.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <utility>

namespace {

// Shows a cursor on the screen for as long as it lives (only where there is a screen).
class TCursorGuard {
public:
  explicit TCursorGuard(const std::optional<Qt::CursorShape> &Cursor) {
    if (Cursor && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
      QGuiApplication::setOverrideCursor(QCursor(*Cursor));
      FActive = true;
    }
  }
  ~TCursorGuard() {
    if (FActive)
      QGuiApplication::restoreOverrideCursor();
  }
  TCursorGuard(const TCursorGuard &) = delete;
  TCursorGuard &operator=(const TCursorGuard &) = delete;

private:
  bool FActive = false;
};

bool isLoneBlockEnd(const TScriptCommandText &Text) {
  return Text.IsUtf8() ? IsLoneBlockEnd(QByteArrayView(Text.Utf8()))
                       : IsLoneBlockEnd(QStringView(Text.ToString()));
}

QString commandWord(const QString &Word) {
  QString word = ScriptUpperCase(Word);
  if (word.endsWith(u';'))
    word.chop(1);
  return word;
}

} // namespace

bool TOracleScript::Execute() {
  bool result = true;
  if (FLinesChanged)
    ParseLines();
  CurrentIndex = 0;
  FEnded = false;
  if (FCommands.FItems.empty())
    return true;
  TCursorGuard cursor(Cursor);
  while (CurrentIndex >= 0 && CurrentIndex < static_cast<int>(FCommands.FItems.size()))
    if (!RunAt(CurrentIndex))
      result = false;
  return result;
}

bool TOracleScript::ExecuteFed(const TScriptLineFeed &Feed) {
  FCommands.ClearParsed();
  FLines.FList = QStringList();
  FLinesChanged = false;
  // The lines were never kept: reading them rebuilds them from the commands.
  FCommandsChanged = true;
  FEnded = false;
  FFed = true;
  bool result = true;
  std::optional<TCursorGuard> cursor;
  TScriptSplitter splitter;
  // A statement waits for the command after it, which the session may send early.
  std::optional<TScriptSplitCommand> held;
  const auto finish = qScopeGuard([this] {
    FFed = false;
    FFollowing = nullptr;
  });
  const auto run = [&](TScriptSplitCommand &&Split, const TScriptSplitCommand *Following) {
    // Only the running command is kept: the one before it is let go with its text.
    FCommands.ClearParsed();
    AddParsedCommand(std::move(Split));
    if (!cursor)
      cursor.emplace(Cursor);
    CurrentIndex = 0;
    FFollowing = Following;
    const bool ok = RunAt(0);
    FFollowing = nullptr;
    if (!ok)
      result = false;
    return !FEnded;
  };
  const auto take = [&](TScriptSplitCommand &&Command) {
    if (held) {
      TScriptSplitCommand waiting = std::move(*held);
      held.reset();
      if (!run(std::move(waiting), &Command))
        return false;
    }
    if (Command.CommandType != TOracleCommand::ctCommand && NextRunsNext()) {
      held = std::move(Command);
      return true;
    }
    return run(std::move(Command), nullptr);
  };
  // A long run of comment lines that opens a command is echoed as it is read, after the
  // statement that waits, instead of being held until its command ends. Not where the echo of
  // a statement and of a script command differ, or where a handler or the debug window would
  // be shown the command's whole text.
  splitter.SetLeadingSink([&](QByteArrayView Utf8) {
    const bool echo = OutputOptions & ooSQL;
    if (Debug || OnCommand || AfterCommand || echo != bool(OutputOptions & ooNonSQL))
      return false;
    if (held) {
      TScriptSplitCommand waiting = std::move(*held);
      held.reset();
      if (!run(std::move(waiting), nullptr))
        return true; // the script ended there: the lines are never echoed, the feed stops
    }
    if (echo)
      OutputUtf8(Utf8);
    return true;
  });
  FOpenEnd = TScriptOpenEnd();
  Feed([&](QStringView Line) {
    return splitter.AddLine(Line) ? take(splitter.TakeCommand()) : !FEnded;
  });
  if (!FEnded) {
    const bool any = splitter.Finish();
    FOpenEnd = splitter.OpenEnd();
    if (RefuseOpenEnd && FOpenEnd.IsOpen())
      result = false;
    else if (any)
      take(splitter.TakeCommand());
  }
  if (!FEnded && held)
    run(std::move(*held), nullptr);
  return result;
}

bool TOracleScript::RunAt(int Index) {
  TOracleCommand &command = FCommands.Items(Index);
  FCurrentCommand = &command;
  bool handled = false;
  bool ok = true;
  FQuery->SetSQL(QString());
  FQuery->DeleteVariables();
  if (OnCommand)
    OnCommand(this, handled);
  if (CurrentIndex == Index) {
    if (!handled)
      handled = RunCommand(command);
    ok = command.ErrorCode == 0;
  }
  if (CurrentIndex == Index) {
    if (AfterCommand)
      AfterCommand(this, handled);
    if (CurrentIndex == Index)
      ++CurrentIndex;
  }
  return ok;
}

void TOracleScript::EndScript() {
  CurrentIndex = static_cast<int>(FCommands.FItems.size());
  FEnded = true;
}

bool TOracleScript::RunCommand(TOracleCommand &Command) {
  Command.ErrorMessage.clear();
  Command.ErrorCode = 0;
  Command.FunctionType = 0;
  Command.RowsProcessed = 0;
  if (Command.CommandType == TOracleCommand::ctSQL && isLoneBlockEnd(Command.Text)) {
    RefuseLoneBlockEnd(Command);
    return false;
  }
  if (Command.CommandType != TOracleCommand::ctCommand) {
    // A long statement runs in the UTF-8 it is held in, unless variables change its text. In a
    // line-fed run its text goes with it to the query, which lets it go once it is translated:
    // a block is then held as a QString for its translation, not beside it as well.
    const bool asHeld =
        Command.Text.IsUtf8() &&
        !(ScanVariables && Command.Text.Utf8().contains(QString(FDefineChar).toUtf8()));
    if (!asHeld)
      RunStatement(Command, CommandTextToRun(Command));
    else if (FFed)
      RunStatement(Command, std::exchange(Command.Text, TScriptCommandText()));
    else
      RunStatement(Command, Command.Text);
    // Statements are never reported as handled, whatever they did.
    return false;
  }
  // A long run of comments only (the comment lines that end a script) is echoed line by line
  // from the UTF-8 it is held in: as a QString, with its variables replaced and its words
  // taken, it was held three times over, for a command that does nothing (an item ending in
  // 100 MiB of comment lines peaked at 547 MiB, 134 MiB so; big_item_bench).
  // So too the rest of one whose opening lines were echoed as they were read: what its
  // whole text would have echoed, less what went already.
  if (Command.Text.IsUtf8() && !Debug &&
      LeadingCommentsEnd(QByteArrayView(Command.Text.Utf8())) == Command.Text.Utf8().size()) {
    if (OutputOptions & ooNonSQL) {
      OutputUtf8(Command.Text.Utf8());
      Output(QString());
    }
    return false;
  }
  if (Command.Continued && !Command.Text.IsUtf8() && !Debug) {
    const QString rest = Command.Text.ToString();
    if (LeadingCommentsEnd(QStringView(rest)) == rest.size()) {
      if (OutputOptions & ooNonSQL) {
        if (!rest.isEmpty())
          Output(rest);
        Output(QString());
      }
      return false;
    }
  }
  const QString text = CommandTextToRun(Command);
  QString connectParameter;
  const bool connect = IsConnectCommand(text, &connectParameter);
  // The echo of a CONNECT goes without its password: the output ends up in logs.
  const QString shown =
      connect ? HideConnectPassword(text, ParseConnectString(connectParameter)) : text;
  if (Debug)
    ShowModalText(shown);
  if (OutputOptions & ooNonSQL) {
    Output(shown);
    Output(QString());
  }
  if (connect) {
    RunConnect(Command, connectParameter);
    return true;
  }
  return RunScriptCommand(Command, text);
}

bool TOracleScript::NextRunsNext() const {
  return !OnCommand && !AfterCommand && !Debug && !AutoCommit && !FEnded;
}

QString TOracleScript::NextStatementText() const {
  if (!NextRunsNext())
    return QString();
  if (FFed) {
    // The run's last statement has none after it: what runs next on the session (another
    // item, or nothing when the run stops there) is not this run's to know.
    // A long statement is not sent early: it would be converted into a QString for it.
    if (!FFollowing || FFollowing->CommandType == TOracleCommand::ctCommand ||
        FFollowing->Text.IsUtf8())
      return QString();
    return ServerText(TextToRun(FFollowing->Text));
  }
  const size_t next = static_cast<size_t>(CurrentIndex) + 1;
  if (CurrentIndex < 0 || next >= FCommands.FItems.size())
    return QString();
  const TOracleCommand &command = *FCommands.FItems[next];
  return command.CommandType == TOracleCommand::ctCommand || command.Text.IsUtf8()
             ? QString()
             : ServerText(CommandTextToRun(command));
}

void TOracleScript::RunStatement(TOracleCommand &Command, TScriptCommandText Text) {
  FQuery->SetSession(FSession);
  FQuery->SetDebug(Debug);
  if (Text.IsUtf8())
    FQuery->SetSQLUtf8(ServerText(Text.Utf8()));
  else
    FQuery->SetSQL(ServerText(Text.ToString()));
  FQuery->SetNextText([this] { return NextStatementText(); });
  const auto noNext = qScopeGuard([this] { FQuery->SetNextText(nullptr); });
  if (OutputOptions & ooSQL) {
    if (Text.IsUtf8())
      OutputUtf8(Text.Utf8());
    else
      Output(Text.ToString());
    Output(QString());
  }
  // The query has the text now.
  Text = TScriptCommandText();
  try {
    FQuery->Execute();
    const int functionType = FQuery->FunctionType();
    if (AutoCommit && (functionType == fcInsert || functionType == fcUpdate ||
                       functionType == fcDelete || functionType == fcBlock))
      FSession->Commit();
    if (functionType == fcSelect)
      ProduceRows();
  } catch (const EOracleError &e) {
    Command.ErrorMessage = e.Message();
    // A database error always counts as a failure, even one that carries no number.
    Command.ErrorCode = e.ErrorCode() != 0 ? e.ErrorCode() : oraOtherError;
    if (OutputOptions & ooError) {
      Output(e.Message());
      Output(QString());
    }
    if (ExitOnError)
      EndScript();
  }
  Command.FunctionType = FQuery->FunctionType();
  Command.RowsProcessed = FQuery->RowsProcessed();
  if (Command.ErrorCode != 0) {
    if (OnError)
      OnError(this);
  } else if (OutputOptions & ooFeedback) {
    // The server refuses a stored program that does not compile, so a statement that got
    // here never created one with compilation errors.
    Output(ScriptFeedbackText(Command.FunctionType, Command.RowsProcessed, false));
    Output(QString());
  }
}

void TOracleScript::ProduceRows() {
  const bool showData = OutputOptions & ooData;
  const int fieldCount = FQuery->FieldCount();
  QList<TScriptColumn> columns;
  QList<int> widths;
  for (int i = 0; i < fieldCount; ++i) {
    TScriptColumn column{FQuery->FieldName(i), FQuery->FieldType(i), FQuery->FieldSize(i),
                         FQuery->FieldPrecision(i), FQuery->FieldScale(i)};
    widths.append(ScriptColumnWidth(column, ColWidth));
    columns.append(column);
  }
  // A blank goes before a column only when the line already holds something, as the
  // original tool lays its columns out.
  const auto buildLine = [&](const std::function<QString(int)> &textOf) {
    QString line;
    for (int i = 0; i < fieldCount; ++i) {
      if (!line.isEmpty())
        line += u' ';
      line += FormatToWidth(textOf(i), widths.at(i), IsNumberColumn(columns.at(i)));
    }
    return line;
  };
  if (showData) {
    Output(buildLine([&](int i) { return columns.at(i).Name; }));
    Output(buildLine([](int) { return QString(40, u'-'); }));
  }
  if (OnData || showData) {
    while (!FQuery->Eof()) {
      if (OnData)
        OnData(this);
      if (showData) {
        Output(buildLine([&](int i) {
          try {
            return RenderScriptValue(columns.at(i), FQuery->Field(i));
          } catch (const Exception &) {
            // One unreadable value must not hide the rest of the row.
            return QStringLiteral("<Value Error>");
          }
        }));
      }
      FQuery->Next();
    }
  }
  if (showData)
    Output(QString());
}

bool TOracleScript::RunScriptCommand(TOracleCommand &Command, const QString &Text) {
  const QStringList &words = Command.Words();
  const QString word = commandWord(words.value(0));
  const QString parameter = CommandParameter(Text);
  const auto is = [&](const char *name) {
    return MatchesCommandName(word, QString::fromLatin1(name));
  };
  if (is("REM*ARK"))
    return true;
  if (is("QUIT") || is("EXIT")) {
    EndScript();
    return true;
  }
  if (is("PAUSE")) {
    ShowModalText(Dequote(parameter));
    return true;
  }
  if (is("DEF*INE")) {
    const qsizetype eq = parameter.indexOf(u'=');
    if (eq >= 0)
      SetScriptVariable(FVariables, parameter.left(eq), Dequote(parameter.mid(eq + 1)));
    return true;
  }
  if (is("UNDEF*INE")) {
    SetScriptVariable(FVariables, parameter, QString());
    return true;
  }
  if (is("PRO*MPT")) {
    Output(Dequote(parameter));
    return true;
  }
  if (is("DISC*ONNECT")) {
    if (!FSession)
      throw EDOAError(QStringLiteral("Script has no session"));
    // As with CONNECT, pending work is committed rather than rolled back by the logoff.
    if (FSession->Connected() && FSession->InTransaction())
      FSession->Commit();
    FSession->LogOff();
    Output(QStringLiteral("Disonnected"));
    Output(QString());
    return true;
  }
  if (is("SET"))
    return RunSet(Command, words);
  return false;
}

void TOracleScript::RefuseLoneBlockEnd(TOracleCommand &Command) {
  if (OutputOptions & ooSQL) {
    Output(Command.Text.ToString());
    Output(QString());
  }
  // The server takes END for COMMIT: sent, the end of a block cut short before it would commit
  // whatever the item left pending, as if it had gone well.
  FailCommand(Command, QStringLiteral("Рядок \"end\" стоїть окремо, поза блоком, якому мав би "
                                      "належати, і його не виконано: сервер виконав би його як "
                                      "COMMIT. Блок, найпевніше, розрізано раніше, ніж "
                                      "задумано: перевірте його початок і рядок \"/\", що його "
                                      "закриває."));
}

void TOracleScript::FailCommand(TOracleCommand &Command, const QString &Message) {
  Command.ErrorMessage = Message;
  Command.ErrorCode = oraOtherError;
  Output(Message);
  Output(QString());
  if (ExitOnError)
    EndScript();
  if (OnError)
    OnError(this);
}

bool TOracleScript::RunSet(TOracleCommand &Command, const QStringList &Words) {
  if (Words.size() < 2)
    return false;
  const QString option = commandWord(Words.at(1));
  const QString value = commandWord(Words.value(2));
  const bool on = value == u"ON";
  const bool off = value == u"OFF";
  const auto setOption = [&](TScriptOutputOption Option) {
    if (on)
      OutputOptions |= Option;
    else if (off)
      OutputOptions &= static_cast<TScriptOutputOptions>(~Option);
  };
  const auto setSwitch = [&](bool &Switch) {
    if (on || off)
      Switch = on;
  };
  // SET DEFINE ON|OFF is the later spelling of the same switch, as real scripts write it. ON
  // takes "&" back; SET DEFINE c makes c the substitution character, "&" then being plain text.
  if (MatchesCommandName(option, QStringLiteral("DEF*INE")) && !on && !off) {
    const QString given = Dequote(value);
    if (given.size() != 1 || given[0].isLetterOrNumber() || given[0].unicode() <= u' ') {
      FailCommand(Command,
                  QStringLiteral("SET DEFINE: символ підстановки має бути одним знаком, не "
                                 "літерою, не цифрою і не пропуском: \"%1\"")
                      .arg(given));
      return true;
    }
    FDefineChar = given[0];
    ScanVariables = true;
  } else if (option == u"SCAN" || MatchesCommandName(option, QStringLiteral("DEF*INE"))) {
    setSwitch(ScanVariables);
    if (on && option != u"SCAN")
      FDefineChar = u'&';
  } else if (MatchesCommandName(option, QStringLiteral("FEED*BACK"))) {
    setOption(ooFeedback);
  } else if (option == u"ECHO") {
    const TScriptOutputOptions echo = ooSQL | ooNonSQL;
    if (off)
      OutputOptions &= static_cast<TScriptOutputOptions>(~echo);
    else if (on || (OutputOptions & echo))
      OutputOptions |= echo;
  } else if (MatchesCommandName(option, QStringLiteral("TERM*OUT"))) {
    setOption(ooData);
  } else if (MatchesCommandName(option, QStringLiteral("EXIT*ONERROR"))) {
    setSwitch(ExitOnError);
  } else if (MatchesCommandName(option, QStringLiteral("COL*WIDTH"))) {
    bool ok = false;
    const int width = value.toInt(&ok);
    if (ok)
      ColWidth = width;
  } else {
    return false;
  }
  return true;
}

void TOracleScript::SetSession(TOracleSession *Session) {
  if (Session == FSession)
    return;
  if (FSession)
    FSession->RemoveDependent(this);
  FSession = Session;
  FQuery->SetSession(Session);
  if (FSession)
    FSession->AddDependent(this);
}

void TOracleScript::SessionFreed(TOracleSession &Session) {
  if (FSession != &Session)
    return;
  FSession = nullptr;
  FQuery->SetSession(nullptr);
}

namespace {

// The privilege an " AS " part asks for; a word the session cannot honour is refused rather
// than dropped, so that a script never runs with less than it asked for without being told.
TConnectAs connectMode(const TScriptConnectString &Connect) {
  if (!Connect.ModeGiven)
    return caNormal;
  if (Connect.Mode == u"SYSDBA")
    return caSYSDBA;
  if (Connect.Mode == u"SYSOPER")
    return caSYSOPER;
  throw EOracleError(oraInsufficientPrivileges,
                     QStringLiteral("insufficient privileges: unknown connect mode AS %1 "
                                    "(SYSDBA or SYSOPER)")
                         .arg(Connect.Mode));
}

} // namespace

void TOracleScript::RunConnect(TOracleCommand &Command, const QString &Parameter) {
  if (!FSession)
    throw EDOAError(QStringLiteral("Script has no session"));
  const TScriptConnectString connect = ParseConnectString(Parameter);
  try {
    // Work still pending is committed first, as the command-line tool does: logging off would
    // roll it back while the script goes on as if it stood. A commit that fails leaves the
    // session connected with the work still pending.
    if (FSession->Connected() && FSession->InTransaction())
      FSession->Commit();
    FSession->LogOff();
    FSession->LogonPassword.clear();
    // Display never holds the password, unless it also stands in the user or database name:
    // masked all the same, as is the error text below.
    Output(connect.IsEmpty ? QStringLiteral("Connecting")
                           : QStringLiteral("Connecting as ") +
                                 HideConnectPassword(connect.Display(), connect));
    FSession->LogonUsername = connect.Username;
    FSession->LogonPassword = connect.Password;
    FSession->LogonDatabase = connect.Database;
    FSession->ConnectAs = connectMode(connect);
    if (FSession->LogonPassword.isEmpty()) {
      // Only the user can give what the script left out; without a window (a console run)
      // the logon fails here rather than let the client library find a password elsewhere.
      QString user = FSession->LogonUsername;
      QString password;
      if (!UserInteraction().RequestLogon(user, password) || password.isEmpty())
        throw EOracleError(oraNullPassword, QStringLiteral("null password given; logon denied"));
      FSession->LogonUsername = user;
      FSession->LogonPassword = password;
    }
    FSession->LogOn();
    if (!FSession->Connected())
      Output(QStringLiteral("Connection failed, not logged on"));
  } catch (const EOracleError &e) {
    // A failed logon fails the command: the statements after it would run on no session, or
    // on another user's, while the script reported success.
    Command.ErrorMessage = HideConnectPassword(e.Message(), connect);
    Command.ErrorCode = e.ErrorCode() != 0 ? e.ErrorCode() : oraOtherError;
    Output(Command.ErrorMessage);
  }
  Output(QString());
  if (Command.ErrorCode != 0) {
    if (ExitOnError)
      EndScript();
    if (OnError)
      OnError(this);
  }
}

void TOracleScript::ShowModalText(const QString &Text) {
  TUserMessage message;
  message.Text = Text;
  message.DlgType = mdtCustom;
  message.Buttons = {MsgButtonTable[mbkOk]};
  UserInteraction().ShowMessage(message);
}
