#include "doa/BlockBody.h"

#include "doa/SqlKeywords.h"
#include "doa/SqlWalker.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

using SqlWalk::keywordForm;
using SqlWalk::KeywordMaxLength;
using SqlWalk::TKeywords;
using SqlWalk::TSqlWalker;

namespace {

// The pieces of a text that matter to the body rewrites: words, punctuation, quoted text and
// comments kept with their place.
struct TToken {
  int Begin = 0;
  int End = 0;
  TSqlWalker::TPiece Kind = TSqlWalker::pText;
  uint8_t Length = 0;
  std::array<char, KeywordMaxLength> Form;
  // Whether the word before this token's chain of qualified names ("a.b.c") is INTO.
  bool AfterInto = false;
  // The keyword form (keywordForm) of a word, upper-case, of punctuation as written; empty for
  // quoted text.
  std::string_view Word() const { return {Form.data(), Length}; }
};

// The body rewrites and the transaction-end check in one pass over a body's tokens, read one
// at a time: a token is judged when the one after it is read, with the two before it at hand.
// Held in a list, the tokens of a long block took five times its text: a 20 MiB block peaked at
// 938 MiB, read this way at 126 MiB (big_item_bench, case shapes).
class TBodyScan {
public:
  explicit TBodyScan(const QString &Body) : FBody(Body), FWalker(Body) {}

  // Reads every token; StopAtEnd: stops as soon as the body is known to may end a transaction
  // (when the rewritten text is not wanted).
  void run(bool StopAtEnd) {
    bool have = read(FRing[0]);
    for (qsizetype i = 0; have; ++i) {
      TToken &current = FRing[i % 4];
      TToken &next = FRing[(i + 1) % 4];
      have = read(next);
      const TToken *before1 = i >= 1 ? &FRing[(i + 3) % 4] : nullptr;
      const TToken *before2 = i >= 2 ? &FRing[(i + 2) % 4] : nullptr;
      current.AfterInto =
          before1 && before2 && before1->Word() == "." && before2->Kind != TSqlWalker::pText
              ? before2->AfterInto
              : before1 && before1->Word() == "INTO";
      judgeEnd(current, have ? &next : nullptr);
      if (StopAtEnd && MayEnd)
        return;
      judgeUnknownName(current, before1, have ? &next : nullptr);
      judgeStrict(current, have ? &next : nullptr);
    }
  }

  bool MayEnd = false;
  TUnknownName Unknown;
  // The body with STRICT after each INTO of a query of one row; taken once, at the end (the
  // rewritten part is moved out, not copied: a block's body may be tens of MiB).
  QString takeStrictText() {
    if (FCopied == 0)
      return FBody;
    FOut += QStringView(FBody).mid(FCopied);
    return std::move(FOut);
  }

private:
  bool read(TToken &Out) {
    const int n = int(FBody.size());
    while (FAt < n) {
      const int i = FAt;
      TSqlWalker::TPiece kind;
      FAt = FWalker.step(i, kind);
      if (kind == TSqlWalker::pWord || kind == TSqlWalker::pQuoted ||
          (kind == TSqlWalker::pText && !FBody[i].isSpace())) {
        Out.Begin = i;
        Out.End = FAt;
        Out.Kind = kind;
        Out.Length = kind == TSqlWalker::pQuoted
                         ? 0
                         : uint8_t(keywordForm(QStringView(FBody).mid(i, FAt - i),
                                               kind == TSqlWalker::pWord, Out.Form)
                                       .size());
        return true;
      }
    }
    return false;
  }

  void judgeEnd(const TToken &T, const TToken *Next) {
    // Words that run other code or end the transaction themselves.
    static const TKeywords runs = {
        "COMMIT",  "ROLLBACK", "EXECUTE", "CALL",      "PERFORM", "CREATE",   "ALTER",
        "DROP",    "TRUNCATE", "GRANT",   "REVOKE",    "COMMENT", "RENAME",   "ANALYZE",
        "ANALYSE", "REINDEX",  "VACUUM",  "CLUSTER",   "REFRESH", "SECURITY", "IMPORT",
        "AUDIT",   "NOAUDIT",  "PURGE",   "FLASHBACK", "DO"};
    // Words before "(" that open a list, a subquery or a column list, never a routine.
    static const TKeywords notCalls = {
        "VALUES",    "IN",   "EXISTS", "ANY",      "ALL",   "SOME",      "AND",    "OR",
        "NOT",       "ON",   "AS",     "USING",    "WHERE", "SELECT",    "FROM",   "JOIN",
        "RETURNING", "WHEN", "THEN",   "ELSE",     "LOOP",  "IF",        "ELSIF",  "CASE",
        "RETURN",    "INTO", "BY",     "CONFLICT", "UNION", "INTERSECT", "EXCEPT", "WITH",
        "BEGIN",     "END",  "IS",     "LIKE",     "ILIKE", "BETWEEN",   "ROW"};
    if (MayEnd)
      return;
    // A quoted name before "(" calls a routine of that name.
    const bool name =
        T.Kind == TSqlWalker::pWord || (T.Kind == TSqlWalker::pQuoted && FBody[T.Begin] == u'"');
    if (!name)
      return;
    if (T.Kind == TSqlWalker::pWord && runs.contains(T.Word())) {
      MayEnd = true;
      return;
    }
    if (!Next || Next->Word() != "(" ||
        (T.Kind == TSqlWalker::pWord && notCalls.contains(T.Word())))
      return;
    // The column list of "insert into [schema.]table (".
    if (!T.AfterInto)
      MayEnd = true;
  }

  // SQLCODE, which the server's blocks lack, and an Oracle exception name the server does not
  // know in a handler's WHEN ... THEN: found only once the handler runs, the server's error for
  // it would replace the failure the handler was for.
  void judgeUnknownName(const TToken &T, const TToken *Before, const TToken *Next) {
    struct TName {
      std::string_view Oracle;
      const char *Instead;
    };
    static const TName names[] = {{"SQLCODE", "SQLSTATE (the failure's five-character code)"},
                                  {"DUP_VAL_ON_INDEX", "UNIQUE_VIOLATION"},
                                  {"ZERO_DIVIDE", "DIVISION_BY_ZERO"},
                                  {"INVALID_NUMBER", "INVALID_TEXT_REPRESENTATION"},
                                  {"VALUE_ERROR", "DATA_EXCEPTION"},
                                  {"TIMEOUT_ON_RESOURCE", "LOCK_NOT_AVAILABLE"},
                                  {"CURSOR_ALREADY_OPEN", "DUPLICATE_CURSOR"},
                                  {"INVALID_CURSOR", "INVALID_CURSOR_STATE"},
                                  {"ROWTYPE_MISMATCH", "DATATYPE_MISMATCH"},
                                  {"LOGIN_DENIED", "INVALID_PASSWORD"},
                                  {"PROGRAM_ERROR", "INTERNAL_ERROR"},
                                  {"STORAGE_ERROR", "OUT_OF_MEMORY"},
                                  {"SUBSCRIPT_BEYOND_COUNT", "ARRAY_SUBSCRIPT_ERROR"},
                                  {"SUBSCRIPT_OUTSIDE_LIMIT", "ARRAY_SUBSCRIPT_ERROR"},
                                  {"COLLECTION_IS_NULL", "NULL_VALUE_NOT_ALLOWED"},
                                  {"ACCESS_INTO_NULL", "NULL_VALUE_NOT_ALLOWED"}};
    if (Unknown.At >= 0 || T.Kind != TSqlWalker::pWord || (Before && Before->Word() == "."))
      return;
    const std::string_view w = T.Word();
    const bool condition = Before && (Before->Word() == "WHEN" || Before->Word() == "OR") && Next &&
                           (Next->Word() == "THEN" || Next->Word() == "OR");
    // Most words are neither: the table is not read for them.
    if (!condition && w != "SQLCODE")
      return;
    for (const TName &n : names)
      if (w == n.Oracle) {
        Unknown = TUnknownName{T.Begin, QString::fromLatin1(w.data(), qsizetype(w.size())),
                               QString::fromLatin1(n.Instead)};
        return;
      }
  }

  void judgeStrict(const TToken &T, const TToken *Next) {
    static const TKeywords leaders = {"SELECT",    "INSERT",  "MERGE",  "FETCH",  "MOVE",
                                      "RETURNING", "EXECUTE", "UPDATE", "DELETE", "IMPORT"};
    const std::string_view w = T.Word();
    if (w == "(") {
      FLeaderAtDepth.push_back(lNone);
    } else if (w == ")") {
      if (FLeaderAtDepth.size() > 1)
        FLeaderAtDepth.pop_back();
    } else if (w == ";") {
      FLeaderAtDepth.back() = lNone;
    } else if (T.Kind == TSqlWalker::pWord && leaders.contains(w)) {
      FLeaderAtDepth.back() = w == "SELECT" || w == "EXECUTE" ? lOneRow : lOther;
    } else if (T.Kind == TSqlWalker::pWord && w == "INTO") {
      const bool strictAlready = Next && Next->Word() == "STRICT";
      if (FLeaderAtDepth.back() == lOneRow && !strictAlready) {
        FOut += QStringView(FBody).mid(FCopied, T.End - FCopied);
        FOut += QStringLiteral(" STRICT");
        FCopied = T.End;
      }
    }
  }

  const QString &FBody;
  TSqlWalker FWalker;
  int FAt = 0;
  std::array<TToken, 4> FRing;
  // The statement word that leads at each depth of parentheses: none, SELECT or EXECUTE (whose
  // INTO takes one row), or another.
  enum TLeader : uint8_t { lNone, lOneRow, lOther };
  std::vector<TLeader> FLeaderAtDepth{lNone};
  QString FOut;
  int FCopied = 0;
};

} // namespace

bool MayRequestTransactionEnd(const QString &Body) {
  TBodyScan scan(Body);
  scan.run(true);
  return scan.MayEnd;
}

QString WithStrictInto(const QString &Body) {
  TBodyScan scan(Body);
  scan.run(false);
  return scan.takeStrictText();
}

TBlockBody RewriteBlockBody(const QString &Body) {
  TBodyScan scan(Body);
  scan.run(false);
  TBlockBody out;
  out.MayRequestTransactionEnd = scan.MayEnd;
  out.Unknown = scan.Unknown;
  out.Text = scan.takeStrictText();
  return out;
}
