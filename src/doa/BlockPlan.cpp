#include "doa/BlockPlan.h"

#include "doa/SqlText.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QStringView>
#include <algorithm>
#include <optional>

namespace {

// One open construct of the block: a block (BEGIN ... END), a loop, a condition or a CASE.
struct TFrame {
  enum TKind { Block, Loop, If, Case };
  TKind Kind = Block;
  bool InHandler = false;  // its exception section is being read
  bool HasHandler = false; // it has one
  // Where the first COMMIT or ROLLBACK of the part its handler stands over lies (-1: none).
  int FirstEnd = -1;
  bool HoldsCall = false; // a procedure call or dynamic SQL in that part
  QList<int> Calls;       // where the CALL statements of that part lie
};

bool is(QStringView Word, const char *Keyword) {
  return Word.compare(QLatin1String(Keyword), Qt::CaseInsensitive) == 0;
}

bool isAny(QStringView Word, std::initializer_list<const char *> Keywords) {
  return std::any_of(Keywords.begin(), Keywords.end(),
                     [Word](const char *k) { return is(Word, k); });
}

// What a name of the outermost block's declarations holds: only a variable changes its value.
enum class TDeclared { Variable, Constant, Exception };

// Reads the block's pieces once, keeping only what the plan needs: a long block is read in a
// single pass, with nothing held per piece.
class TBlockReader {
public:
  explicit TBlockReader(const QString &Text) : FText(Text) {}

  void read() {
    ForEachSqlPiece(FText, [this](const TSqlPiece &P) { take(P); });
    if (FPendingEnd)
      close(FPendingEndAt);
  }

  // Where the outermost block's EXCEPTION and END lie (-1: not found).
  int OuterException = -1, OuterEnd = -1, OuterBeginEnd = -1;
  int First = -1; // where the block's first word lies
  bool OuterHasHandler = false;
  int OuterFirstEnd = -1;
  bool OuterHoldsCall = false;
  QList<int> OuterCalls;
  int TopLevelEnd = -1;  // a COMMIT or ROLLBACK of the outermost block's own list
  int InnerHandled = -1; // a COMMIT or ROLLBACK under an inner block's handler
  int AnyEnd = -1;       // the first COMMIT or ROLLBACK, wherever it stands
  QList<int> InnerCalls; // CALL statements under an inner block's handler
  QList<int> AllCalls;   // every CALL statement
  // The first statement that may leave the block before the end of its list: RETURN, GOTO, an
  // EXIT that leaves no loop of the block, or a RAISE outside a handler.
  int FirstLeave = -1;
  int DynamicEnd = -1; // an EXECUTE of a literal COMMIT or ROLLBACK, which the server never runs
  QHash<QString, TDeclared> Declared; // the outermost block's declared names, upper-case
  // The variables the body may assign (as a statement's target, after INTO, as a loop's
  // variable or a procedure's argument), and those the outermost handler reads before it
  // assigns them itself.
  QSet<QString> BodyAssigned, HandlerReads;
  QList<int> ClauseStarts; // where the statements of each handler's WHEN clause begin

private:
  QStringView word(const TSqlPiece &P) const {
    return QStringView(FText).mid(P.Begin, P.End - P.Begin);
  }

  bool atStatementStart() const {
    if (FPrevious.isNull())
      return true;
    for (const char *k : {";", "BEGIN", "LOOP", "THEN", "ELSE", "DECLARE"})
      if (is(FPrevious, k))
        return true;
    // The end of a label, "<<name>>".
    return FPrevious == u">" && FBeforePrevious == u">";
  }

  void push(TFrame::TKind Kind) {
    TFrame f;
    f.Kind = Kind;
    FStack.append(f);
  }

  // Ends the innermost construct (or the innermost of the kind an END LOOP, END IF or END CASE
  // names); End: where its END lies.
  void close(int End, std::optional<TFrame::TKind> Kind = std::nullopt) {
    while (!FStack.isEmpty()) {
      const TFrame f = FStack.takeLast();
      if (f.Kind == TFrame::Block)
        closeBlock(f, End);
      if (!Kind || f.Kind == *Kind)
        return;
    }
  }

  void closeBlock(const TFrame &F, int End) {
    if (FStack.isEmpty()) {
      OuterEnd = End;
      OuterHasHandler = F.HasHandler;
      OuterFirstEnd = F.FirstEnd;
      OuterHoldsCall = F.HoldsCall;
      OuterCalls = F.Calls;
    } else if (F.HasHandler) {
      if (F.FirstEnd >= 0 && InnerHandled < 0)
        InnerHandled = F.FirstEnd;
      for (int at : F.Calls)
        if (!InnerCalls.contains(at))
          InnerCalls << at;
    }
  }

  void take(const TSqlPiece &P) {
    if (First < 0)
      First = P.Begin;
    const QStringView w = word(P);
    if (FPendingEnd) {
      FPendingEnd = false;
      if (P.Kind == TSqlPiece::Word && (is(w, "LOOP") || is(w, "IF") || is(w, "CASE"))) {
        close(FPendingEndAt, is(w, "LOOP") ? TFrame::Loop
                             : is(w, "IF") ? TFrame::If
                                           : TFrame::Case);
        advance(w);
        return;
      }
      close(FPendingEndAt);
    }
    settle(P, w);
    if (P.Kind == TSqlPiece::Word)
      takeWord(P, w);
    else if (P.Kind == TSqlPiece::Mark)
      takeMark(w);
    advance(P.Kind == TSqlPiece::Quoted ? QStringView(u"'") : w);
  }

  // What a word before this piece left to decide by it.
  void settle(const TSqlPiece &P, QStringView W) {
    const bool word = P.Kind == TSqlPiece::Word;
    if (!FDeclaring.isEmpty())
      Declared.insert(FDeclaring, word && is(W, "CONSTANT")    ? TDeclared::Constant
                                  : word && is(W, "EXCEPTION") ? TDeclared::Exception
                                                               : TDeclared::Variable);
    FDeclaring.clear();
    if (FRaiseAt >= 0 && !(word && isAny(W, {"DEBUG", "LOG", "INFO", "NOTICE", "WARNING"})))
      leave(FRaiseAt);
    if (FExitAt >= 0 && word && !is(W, "WHEN"))
      leave(FExitAt); // a label: the loop or block it names may be the block itself
    FRaiseAt = FExitAt = -1;
    if (FExecuteAt >= 0 && P.Kind == TSqlPiece::Quoted && FText[P.Begin] == u'\'') {
      const QStringList words =
          FText.mid(P.Begin + 1, P.End - P.Begin - 2).simplified().split(u' ');
      if (isAny(words.value(0).remove(u';'), {"COMMIT", "ROLLBACK", "END", "ABORT"}) &&
          DynamicEnd < 0)
        DynamicEnd = FExecuteAt;
    }
    FExecuteAt = -1;
    if (!FAssigning.isEmpty()) {
      if (W == u":=" || W == u"=")
        FAssigned.insert(FAssigning); // the handler's own value, once its statement is read
      else if (!FHandlerAssigned.contains(FAssigning))
        HandlerReads.insert(FAssigning);
      FAssigning.clear();
    }
  }

  void takeMark(QStringView Mark) {
    if (FInDeclarations && Mark == u"(")
      ++FDepth;
    else if (FInDeclarations && Mark == u")")
      --FDepth;
    if (FColumns > 0)
      FColumns += Mark == u"(" ? 1 : Mark == u")" ? -1 : 0;
    else if (FInto && Mark == u"(")
      FColumns = 1, FInto = false; // "insert into t (": names of columns follow
    if (Mark == u";") {
      FInto = FArguments = false;
      FColumns = 0;
      if (FStack.size() == 1)
        FHandlerAssigned.unite(FAssigned);
      FAssigned.clear();
    }
  }

  void leave(int At) {
    if (FirstLeave < 0)
      FirstLeave = At;
  }

  bool inHandler() const {
    return std::any_of(FStack.begin(), FStack.end(), [](const TFrame &f) { return f.InHandler; });
  }

  // A name of the block's declarations met in its statements: assigned by the body, or read
  // (or assigned first) by the outermost handler. A name after "." or among an INSERT's columns
  // is a column's.
  void takeName(QStringView W, bool Start) {
    if (FStack.isEmpty() || FColumns > 0 || FPrevious == u".")
      return;
    const QString name = W.toString().toUpper();
    if (Declared.value(name, TDeclared::Constant) != TDeclared::Variable)
      return;
    if (!FStack.first().InHandler) {
      if (Start || FInto || FArguments || isAny(FPrevious, {"FOR", "OPEN"}))
        BodyAssigned.insert(name);
    } else if (Start && FStack.size() == 1) {
      FAssigning = name;
    } else if (FInto && FStack.size() == 1) {
      FAssigned.insert(name);
    } else if (!FHandlerAssigned.contains(name)) {
      HandlerReads.insert(name);
    }
  }

  void takeWord(const TSqlPiece &P, QStringView W) {
    const bool start = atStatementStart();
    if (FStack.isEmpty() && FInDeclarations && FDepth == 0 &&
        (is(FPrevious, ";") || is(FPrevious, "DECLARE")) && !is(W, "BEGIN"))
      FDeclaring = W.toString().toUpper();
    takeName(W, start);
    takeStatementWord(P, W, start);
    if (is(W, "END")) {
      FPendingEnd = true;
      FPendingEndAt = P.Begin;
    } else if (is(W, "BEGIN") && start) {
      if (FStack.isEmpty()) {
        FInDeclarations = false;
        OuterBeginEnd = P.End;
      }
      push(TFrame::Block);
    } else if (is(W, "DECLARE") && start && FStack.isEmpty()) {
      FInDeclarations = true;
    } else if (is(W, "LOOP")) {
      push(TFrame::Loop);
    } else if (is(W, "IF") && start) {
      push(TFrame::If);
    } else if (is(W, "CASE")) {
      push(TFrame::Case);
    } else if (is(W, "EXCEPTION") && (is(FPrevious, ";") || is(FPrevious, "BEGIN")) &&
               !FStack.isEmpty() && FStack.last().Kind == TFrame::Block &&
               !FStack.last().InHandler) {
      FStack.last().InHandler = FStack.last().HasHandler = true;
      if (FStack.size() == 1)
        OuterException = P.Begin;
    } else if ((is(W, "COMMIT") || is(W, "ROLLBACK")) && start) {
      transactionEnd(P.Begin);
    } else if ((is(W, "CALL") && start) || is(W, "EXECUTE")) {
      if (is(W, "EXECUTE"))
        FExecuteAt = P.Begin;
      for (TFrame &f : FStack)
        if (f.Kind == TFrame::Block && !f.InHandler) {
          f.HoldsCall = true;
          if (is(W, "CALL"))
            f.Calls << P.Begin;
        }
    }
  }

  // The words that open a statement or a handler's clause, or end a list of names.
  void takeStatementWord(const TSqlPiece &P, QStringView W, bool Start) {
    const bool clauseLevel =
        !FStack.isEmpty() && FStack.last().Kind == TFrame::Block && FStack.last().InHandler;
    if (is(W, "WHEN") && clauseLevel && isAny(FPrevious, {";", "EXCEPTION"})) {
      FClause = true;
      if (FStack.size() == 1)
        FHandlerAssigned.clear(); // each clause runs alone
    } else if (is(W, "THEN") && FClause) {
      FClause = false;
      ClauseStarts << P.End;
    } else if (is(W, "INTO")) {
      FInto = true;
    } else if (isAny(W, {"FROM", "USING", "WHERE", "VALUES", "SELECT", "ON", "DEFAULT"})) {
      FInto = false;
    }
    if (!Start)
      return;
    if (is(W, "CALL"))
      AllCalls << P.Begin;
    if (isAny(W, {"CALL", "GET"}))
      FArguments = true; // a procedure's INOUT argument, GET DIAGNOSTICS's target
    else if (isAny(W, {"RETURN", "GOTO"}))
      leave(P.Begin);
    else if (is(W, "RAISE") && !inHandler())
      FRaiseAt = P.Begin;
    else if (is(W, "EXIT") && insideLoop())
      FExitAt = P.Begin;
    else if (is(W, "EXIT"))
      leave(P.Begin);
  }

  bool insideLoop() const {
    return std::any_of(FStack.begin(), FStack.end(),
                       [](const TFrame &f) { return f.Kind == TFrame::Loop; });
  }

  void transactionEnd(int At) {
    if (AnyEnd < 0)
      AnyEnd = At;
    for (TFrame &f : FStack)
      if (f.Kind == TFrame::Block && !f.InHandler && f.FirstEnd < 0)
        f.FirstEnd = At;
    if (FStack.size() == 1 && !FStack.first().InHandler && TopLevelEnd < 0)
      TopLevelEnd = At;
  }

  void advance(QStringView W) {
    FBeforePrevious = FPrevious;
    FPrevious = W;
  }

  const QString &FText;
  QList<TFrame> FStack;
  QStringView FPrevious, FBeforePrevious;
  bool FPendingEnd = false;
  int FPendingEndAt = 0;
  bool FInDeclarations = false;
  int FDepth = 0;
  QString FDeclaring; // a declared name whose kind its next word tells
  int FRaiseAt = -1, FExitAt = -1, FExecuteAt = -1;
  bool FInto = false;      // in the list of names after INTO
  bool FArguments = false; // in a CALL or GET DIAGNOSTICS statement
  int FColumns = 0;        // the depth of parentheses in an INSERT's list of columns
  bool FClause = false;    // a handler's WHEN read, its THEN not yet
  // The outermost handler's own assignments: the one whose statement is being read, and those
  // of its current clause, made at its top level (not under a condition or loop).
  QString FAssigning;
  QSet<QString> FAssigned, FHandlerAssigned;
};

// The statement at At (COMMIT, ROLLBACK, CALL or EXECUTE, upper-case) and its line in Where,
// counted from the line of First: a block's first word (the comments before it, a script item's
// banner, are no lines of the block), a routine's body from its start, as the server counts.
QString statementAt(const QString &Text, int First, int At, const QString &Where) {
  int end = At;
  while (end < Text.size() && Text[end].isLetter())
    ++end;
  return QStringLiteral("%1 at line %2 of %3")
      .arg(Text.mid(At, end - At).toUpper())
      .arg(QStringView(Text).mid(First, At - First).count(u'\n') + 1)
      .arg(Where);
}

// A text as a literal of the server's (standard strings: only the quote is doubled).
QString literal(const QByteArray &Value) {
  QString v = QString::fromUtf8(Value);
  v.replace(u'\'', QStringLiteral("''"));
  return u'\'' + v + u'\'';
}

// What the server cannot do under a handler, and what the handler would make of it.
const char *const handlerLimit = ": the server ends no transaction under an exception handler, "
                                 "and the handler would hide that; ";
const char *const innerHandler = " stands under the exception handler of an inner block";

// The name a CALL at At calls, as written.
QString calledName(const QString &Text, int At) {
  qsizetype from = At + 4, to;
  while (from < Text.size() && Text[from].isSpace())
    ++from;
  for (to = from; to < Text.size() && (Text[to].isLetterOrNumber() || Text[to] == u'_' ||
                                       Text[to] == u'$' || Text[to] == u'.' || Text[to] == u'"');
       ++to) {
  }
  return Text.mid(from, to - from);
}

// Each call of Calls, with the refusal of Where (ending with Outcome) should it end transactions.
void listCalls(const QString &Text, int First, const QList<int> &Calls, const QString &Where,
               const QString &Why, const QString &Outcome, QList<TBlockCall> &Out) {
  for (int at : Calls) {
    const QString name = calledName(Text, at);
    Out << TBlockCall{name, statementAt(Text, First, at, Where) +
                                QStringLiteral(" (%1, which ends transactions)").arg(name) + Why +
                                QString::fromUtf8(handlerLimit) + Outcome};
  }
}

// The first name of the outermost handler's reads that the body may have assigned: the handler
// that runs apart would not see the body's value.
QString readAfterTheBody(const TBlockReader &R) {
  QString read;
  for (const QString &name : R.HandlerReads)
    if (R.BodyAssigned.contains(name) && (read.isEmpty() || name < read))
      read = name;
  return read;
}

// Why a block runs not at all, whatever its handlers: a literal COMMIT or ROLLBACK as dynamic SQL.
QString dynamicEndRefusal(const QString &Block, const TBlockReader &R) {
  if (R.DynamicEnd < 0)
    return QString();
  return statementAt(Block, R.First, R.DynamicEnd, QStringLiteral("the block")) +
         QStringLiteral(" runs a transaction command, which the server never runs as dynamic "
                        "SQL: write it as a statement of the block; the block was not run");
}

// A block whose outermost handler may run apart from its body.
void splitPlan(const QString &Block, const TBlockReader &R, TBlockPlan &Plan) {
  Plan.Split = true;
  Plan.Body = Block.left(R.OuterException) + Block.mid(R.OuterEnd);
  Plan.HandlerHead = Block.left(R.OuterBeginEnd);
  Plan.HandlerTail = Block.mid(R.OuterException);
}

} // namespace

TBlockPlan PlanBlock(const QString &Block, bool Routine) {
  TBlockReader r(Block);
  r.read();
  TBlockPlan plan;
  const QString where = QStringLiteral("the block");
  const QString limit = QString::fromUtf8(handlerLimit) + QStringLiteral("the block was not run");
  plan.Refusal = dynamicEndRefusal(Block, r);
  if (!plan.Refusal.isEmpty())
    return plan;
  for (int at : r.AllCalls)
    if (const QString name = calledName(Block, at); !plan.Called.contains(name))
      plan.Called << name;
  listCalls(Block, r.First, r.InnerCalls, where, QString::fromUtf8(innerHandler),
            QStringLiteral("the block was not run"), plan.HandledCalls);
  if (r.InnerHandled >= 0) {
    plan.Refusal = statementAt(Block, r.First, r.InnerHandled, where) + innerHandler + limit;
    return plan;
  }
  // Unless it leaves before, the block ends the transaction at its top-level COMMIT or ROLLBACK.
  const bool endsAtTopLevel =
      r.TopLevelEnd >= 0 && (r.FirstLeave < 0 || r.FirstLeave > r.TopLevelEnd);
  const bool outerHandles =
      r.OuterHasHandler && r.OuterException >= 0 && r.OuterEnd > r.OuterException;
  if (outerHandles && (r.OuterFirstEnd >= 0 || r.OuterHoldsCall)) {
    const QString read = readAfterTheBody(r);
    const QString why = Routine ? QStringLiteral(" stands under the exception handler of a block "
                                                 "with bind variables")
                        : !read.isEmpty() ? QStringLiteral(" stands under an exception handler "
                                                           "that reads the block's variable %1, "
                                                           "which the block may have assigned")
                                                .arg(read)
                                          : QString();
    if (why.isEmpty()) {
      splitPlan(Block, r, plan);
      plan.EndsAtTopLevel = endsAtTopLevel;
      return plan;
    }
    if (r.OuterFirstEnd >= 0) {
      plan.Refusal = statementAt(Block, r.First, r.OuterFirstEnd, where) + why + limit;
      return plan;
    }
    listCalls(Block, r.First, r.OuterCalls, where, why, QStringLiteral("the block was not run"),
              plan.HandledCalls);
  }
  plan.EndsAtTopLevel = endsAtTopLevel && !r.OuterHasHandler;
  return plan;
}

TRoutinePlan PlanRoutine(const QString &Body, TRoutineKind Kind, const QString &Name,
                         const QString &Outcome) {
  TBlockReader r(Body);
  r.read();
  TRoutinePlan plan;
  const bool function = Kind == TRoutineKind::Function;
  const QString where =
      (function ? QStringLiteral("function ") : QStringLiteral("procedure ")) + Name.toUpper();
  if (function) {
    if (r.AnyEnd >= 0)
      plan.Refusal = statementAt(Body, 0, r.AnyEnd, where) +
                     QStringLiteral(": the server ends no transaction inside a function; ") +
                     Outcome;
    return plan;
  }
  const QString own = QStringLiteral(" stands under an exception handler of the procedure");
  const int handled = r.InnerHandled >= 0                         ? r.InnerHandled
                      : r.OuterHasHandler && r.OuterFirstEnd >= 0 ? r.OuterFirstEnd
                                                                  : -1;
  if (handled >= 0) {
    plan.Refusal =
        statementAt(Body, 0, handled, where) + own + QString::fromUtf8(handlerLimit) + Outcome;
    return plan;
  }
  listCalls(Body, 0, r.InnerCalls, where, own, Outcome, plan.HandledCalls);
  if (r.OuterHasHandler)
    listCalls(Body, 0, r.OuterCalls, where, own, Outcome, plan.HandledCalls);
  return plan;
}

std::optional<TCreatedRoutine> CreatedRoutine(const QString &Statement) {
  TCreatedRoutine routine;
  int words = 0;
  bool plpgsql = false, language = false;
  std::optional<TSqlPiece> body;
  ForEachSqlPiece(Statement, [&](const TSqlPiece &P) {
    const QStringView w = QStringView(Statement).mid(P.Begin, P.End - P.Begin);
    if (words >= 0 && P.Kind == TSqlPiece::Word) {
      ++words;
      if (words == 1 && !is(w, "CREATE"))
        words = -1;
      else if (is(w, "FUNCTION") || is(w, "PROCEDURE")) {
        routine.Kind = is(w, "FUNCTION") ? TRoutineKind::Function : TRoutineKind::Procedure;
        words = -2; // the name follows
      } else if (words > 1 && !isAny(w, {"OR", "REPLACE"}))
        words = -1;
      return;
    }
    if (words == -2) {
      if (P.Kind == TSqlPiece::Mark && w == u"(")
        words = -3;
      else
        routine.Name += w;
      return;
    }
    if (words != -3)
      return;
    if (language && (P.Kind == TSqlPiece::Word || P.Kind == TSqlPiece::Quoted))
      plpgsql = w.contains(QLatin1String("plpgsql"), Qt::CaseInsensitive);
    language = P.Kind == TSqlPiece::Word && is(w, "LANGUAGE");
    if (P.Kind == TSqlPiece::Quoted && !body && (w.startsWith(u'$') || w.startsWith(u'\'')))
      body = P;
  });
  if (words != -3 || !plpgsql || !body)
    return std::nullopt;
  const QString quoted = Statement.mid(body->Begin, body->End - body->Begin);
  if (quoted.startsWith(u'\'')) {
    routine.Body =
        quoted.mid(1, quoted.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
  } else {
    const qsizetype tag = quoted.indexOf(u'$', 1) + 1;
    routine.Body = quoted.mid(tag, quoted.size() - 2 * tag);
  }
  return routine;
}

QString GuardedHandlers(const QString &Block) {
  TBlockReader r(Block);
  r.read();
  if (r.ClauseStarts.isEmpty())
    return Block;
  // On one line with the clause's THEN, so that the server's line numbers stay the text's.
  static const QString guard =
      QStringLiteral(" IF SQLSTATE = '2D000' OR (SQLSTATE = '0A000' AND SQLERRM LIKE "
                     "'%transaction command%') THEN RAISE; END IF;");
  QString out;
  out.reserve(Block.size() + r.ClauseStarts.size() * guard.size());
  int from = 0;
  for (int at : r.ClauseStarts) {
    out += QStringView(Block).mid(from, at - from);
    out += guard;
    from = at;
  }
  out += QStringView(Block).mid(from);
  return out;
}

QString HandlerBlock(const TBlockPlan &Plan, const TServerFailure &Failure) {
  QString raise = QStringLiteral("\nRAISE EXCEPTION USING ERRCODE = ") + literal(Failure.State) +
                  QStringLiteral(", MESSAGE = ") + literal(Failure.Message);
  const std::pair<const char *, const QByteArray *> options[] = {
      {"DETAIL", &Failure.Detail},     {"HINT", &Failure.Hint},
      {"COLUMN", &Failure.Column},     {"CONSTRAINT", &Failure.Constraint},
      {"DATATYPE", &Failure.Datatype}, {"TABLE", &Failure.Table},
      {"SCHEMA", &Failure.Schema}};
  for (const auto &[name, value] : options)
    if (!value->isEmpty())
      raise += QStringLiteral(", %1 = %2").arg(QLatin1String(name), literal(*value));
  return Plan.HandlerHead + raise + QStringLiteral(";\n") + Plan.HandlerTail;
}
