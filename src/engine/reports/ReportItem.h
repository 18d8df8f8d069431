// A report archive item of an upgrade, run: its reports loaded, and its check before a run.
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
};

// Loads every report of the archive the stream holds. A damaged archive, a refused write or a
// lost connection leaves by its exception: what it means for the item and the run is the
// executor's to decide.
TReportItemRun RunReportItem(TStream *Stream);

// Judges the report archive of these bytes before a run, without the database: it opens and
// what its load would refuse before writing is not there (TReportLoading::Check); that error
// otherwise.
void CheckReportItem(QByteArray Bytes);
