/*
 * Thin entry points over TReportLoading: RunReportItem loads from a stream, and CheckReportItem
 * checks the archive in bytes held in memory.
 */
#include "engine/reports/ReportItem.h"

#include "engine/archive/ItemStreams.h"
#include "engine/reports/cReportLoading.h"

TReportItemRun RunReportItem(TStream *Stream) {
  TReportItemRun run;
  run.Loaded = LoadReportArchive(Stream, run.Messages);
  return run;
}

void CheckReportItem(QByteArray Bytes) {
  TMemoryStream stream;
  stream.SetBytes(std::move(Bytes));
  TReportLoading(&stream).Check();
}
