#include "engine/reports/ReportItem.h"

#include "doa/OracleError.h"
#include "engine/archive/ItemStreams.h"
#include "engine/reports/cReportLoading.h"
#include "platform/Exceptions.h"

TReportItemRun RunReportItem(TStream *Stream) {
  TReportItemRun run;
  try {
    run.Loaded = LoadReportArchive(Stream, run.Messages);
  } catch (const Exception &e) {
    // A damaged archive or a refused write ends this item only: like every other item failure
    // it goes into the error lines (with its reason) and the walk goes on. A lost connection
    // ends the run.
    if (const auto *oracle = dynamic_cast<const EOracleError *>(&e);
        oracle && oracle->ErrorCode() == oraConnectionLost)
      throw;
    run.Reason = e.Message() + QStringLiteral("\r\n");
  }
  return run;
}

void CheckReportItem(QByteArray Bytes) {
  TMemoryStream stream;
  stream.SetBytes(std::move(Bytes));
  TReportLoading(&stream).Check();
}
