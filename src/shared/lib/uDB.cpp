/*
 * Reopens a dataset and returns to the record that was current, when that record still exists
 * after the reopen.
 */
#include "shared/lib/uDB.h"

#include "doa/OracleDataSet.h"

#include <QScopeGuard>

void RefreshKeepingRecord(TOracleDataSet &DataSet) {
  const TBookmark bookmark = DataSet.GetBookmark();
  DataSet.DisableControls();
  // Re-enables the controls even when Close or Open throws.
  const auto enable = qScopeGuard([&] { DataSet.EnableControls(); });
  DataSet.Close();
  DataSet.Open();
  if (DataSet.BookmarkValid(bookmark))
    DataSet.GotoBookmark(bookmark);
}
