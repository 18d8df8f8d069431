// A report archive item of an upgrade, run: its reports loaded, and the line between failures
// that end the item alone (the walk goes on to the next item) and failures that end the run.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class TStream;

struct TReportItemRun {
  // True when the reports were loaded.
  bool Loaded = false;
  // The loader's lines.
  QStringList Messages;
  // Why the item failed, followed by CR LF; empty when it did not fail by exception.
  QString Reason;
};

// Loads every report of the archive the stream holds. A damaged archive or a refused write fails
// this item only, its message kept as the reason; a lost connection leaves by its exception.
TReportItemRun RunReportItem(TStream *Stream);

// Judges the report archive of these bytes before a run, without the database: it opens and
// what its load would refuse before writing is not there (TReportLoading::Check); that error
// otherwise.
void CheckReportItem(QByteArray Bytes);
