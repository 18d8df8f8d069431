// How one item of an upgrade ended, as its executor hands it to the walk over a folder: done,
// failed (the walk goes on to the next item, the folder is not installed), or ending the whole
// run. The one rule of which failures end the run lives here (ItemEndOf).
#pragma once

#include <QString>
#include <exception>

struct TItemEnd {
  // In the order of how far they reach.
  enum class TKind {
    Done,   // the item did its work
    Failed, // the item failed alone: its failure is among the error lines, the walk goes on
    RunEnds // nothing more is to run: the run ends as failed, with Reason
  };
  TKind Kind = TKind::Done;
  // Why the item failed or the run ends; empty when it was done (and where the exception that
  // ended the run had no text).
  QString Reason;
  // The run ends because the database connection is gone: nothing more is sent on it.
  bool ConnectionLost = false;

  static TItemEnd Done() { return {}; }
  static TItemEnd Failed(const QString &Reason) { return {TKind::Failed, Reason, false}; }
  static TItemEnd RunEnds(const QString &Reason, bool ConnectionLost = false) {
    return {TKind::RunEnds, Reason, ConnectionLost};
  }
  bool IsDone() const { return Kind == TKind::Done; }
  bool EndsRun() const { return Kind == TKind::RunEnds; }
  // Takes Other in when it is the worse of the two (a run's end over a failure over done); of
  // two alike the earlier stays.
  void Add(const TItemEnd &Other) {
    if (Other.Kind > Kind)
      *this = Other;
  }
};

// How far a failure other than a lost connection reaches where it was caught.
enum class TFailureScope {
  Item, // inside an executor, around what is the item's own work (a damaged archive, a refused
        // statement): the item fails, the walk goes on
  Run   // it left an executor, or came from the walk itself: the run ends
};

// What an exception thrown while an item ran means for the item: a lost connection ends the run
// wherever it was caught (without it every later statement would fail at once); anything else
// reaches as far as Scope says. The reason is the exception's message.
TItemEnd ItemEndOf(const std::exception &E, TFailureScope Scope);
