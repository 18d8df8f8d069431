#include "doa/BlockPlan.h"

#include "doa/SqlText.h"

#include <QList>
#include <QSet>
#include <QStringView>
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
  int TopLevelEnd = -1;   // a COMMIT or ROLLBACK of the outermost block's own list
  int InnerHandled = -1;  // a COMMIT or ROLLBACK under an inner block's handler
  QList<int> InnerCalls;  // CALL statements under an inner block's handler
  QSet<QString> Declared; // the outermost block's declared names, upper-case
  QSet<QString> HandlerWords;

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
    if (P.Kind == TSqlPiece::Word)
      takeWord(P, w);
    else if (P.Kind == TSqlPiece::Mark)
      takeMark(w);
    advance(P.Kind == TSqlPiece::Quoted ? QStringView(u"'") : w);
  }

  void takeMark(QStringView Mark) {
    if (FInDeclarations && Mark == u"(")
      ++FDepth;
    else if (FInDeclarations && Mark == u")")
      --FDepth;
  }

  void takeWord(const TSqlPiece &P, QStringView W) {
    const bool start = atStatementStart();
    if (!FStack.isEmpty() && FStack.first().InHandler)
      HandlerWords.insert(W.toString().toUpper());
    if (FStack.isEmpty() && FInDeclarations && FDepth == 0 &&
        (is(FPrevious, ";") || is(FPrevious, "DECLARE")) && !is(W, "BEGIN"))
      Declared.insert(W.toString().toUpper());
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
    } else if (is(W, "EXCEPTION") && is(FPrevious, ";") && !FStack.isEmpty() &&
               FStack.last().Kind == TFrame::Block && !FStack.last().InHandler) {
      FStack.last().InHandler = FStack.last().HasHandler = true;
      if (FStack.size() == 1)
        OuterException = P.Begin;
    } else if ((is(W, "COMMIT") || is(W, "ROLLBACK")) && start) {
      transactionEnd(P.Begin);
    } else if ((is(W, "CALL") && start) || is(W, "EXECUTE")) {
      for (TFrame &f : FStack)
        if (f.Kind == TFrame::Block && !f.InHandler) {
          f.HoldsCall = true;
          if (is(W, "CALL"))
            f.Calls << P.Begin;
        }
    }
  }

  void transactionEnd(int At) {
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
};

// The statement at At (COMMIT, ROLLBACK or CALL, upper-case) and its line in the block, counted
// from the line of its first word: the comments before it (a script item's banner) are no lines
// of the block.
QString statementAt(const QString &Text, int First, int At) {
  int end = At;
  while (end < Text.size() && Text[end].isLetter())
    ++end;
  return QStringLiteral("%1 at line %2 of the block")
      .arg(Text.mid(At, end - At).toUpper())
      .arg(QStringView(Text).mid(First, At - First).count(u'\n') + 1);
}

// A text as a literal of the server's (standard strings: only the quote is doubled).
QString literal(const QByteArray &Value) {
  QString v = QString::fromUtf8(Value);
  v.replace(u'\'', QStringLiteral("''"));
  return u'\'' + v + u'\'';
}

} // namespace

const char *const BlockLimit = ": the server ends no transaction under an exception handler, and "
                               "the handler would hide that; the block was not run";
const char *const InnerHandler = " stands under the exception handler of an inner block";

TBlockPlan PlanBlock(const QString &Block, bool Routine) {
  TBlockReader r(Block);
  r.read();
  TBlockPlan plan;
  const QString limit = QString::fromUtf8(BlockLimit);
  const auto refuseCalls = [&](const QList<int> &Calls, const QString &Why) {
    for (int at : Calls) {
      qsizetype from = at + 4, to;
      while (from < Block.size() && Block[from].isSpace())
        ++from;
      for (to = from;
           to < Block.size() && (Block[to].isLetterOrNumber() || Block[to] == u'_' ||
                                 Block[to] == u'$' || Block[to] == u'.' || Block[to] == u'"');
           ++to) {
      }
      const QString name = Block.mid(from, to - from);
      plan.HandledCalls << TBlockCall{
          name, statementAt(Block, r.First, at) +
                    QStringLiteral(" (%1, which ends transactions)").arg(name) + Why + limit};
    }
  };
  refuseCalls(r.InnerCalls, QString::fromUtf8(InnerHandler));
  if (r.InnerHandled >= 0) {
    plan.Refusal = statementAt(Block, r.First, r.InnerHandled) + InnerHandler + limit;
    return plan;
  }
  const bool outerHandles =
      r.OuterHasHandler && r.OuterException >= 0 && r.OuterEnd > r.OuterException;
  if (outerHandles && (r.OuterFirstEnd >= 0 || r.OuterHoldsCall)) {
    QString read;
    for (const QString &name : r.Declared)
      if (r.HandlerWords.contains(name) && (read.isEmpty() || name < read))
        read = name;
    // A handler that runs apart cannot see what the body left in the block's variables.
    const QString why = Routine ? QStringLiteral(" stands under the exception handler of a block "
                                                 "with bind variables")
                        : !read.isEmpty() ? QStringLiteral(" stands under an exception handler "
                                                           "that reads the block's variable %1")
                                                .arg(read)
                                          : QString();
    if (why.isEmpty()) {
      plan.Split = true;
      plan.Body = Block.left(r.OuterException) + Block.mid(r.OuterEnd);
      plan.HandlerHead = Block.left(r.OuterBeginEnd);
      plan.HandlerTail = Block.mid(r.OuterException);
      plan.EndsAtTopLevel = r.TopLevelEnd >= 0;
      return plan;
    }
    if (r.OuterFirstEnd >= 0) {
      plan.Refusal = statementAt(Block, r.First, r.OuterFirstEnd) + why + limit;
      return plan;
    }
    refuseCalls(r.OuterCalls, why);
  }
  plan.EndsAtTopLevel = r.TopLevelEnd >= 0 && !r.OuterHasHandler;
  return plan;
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
