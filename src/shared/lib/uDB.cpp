#include "shared/lib/uDB.h"

#include "doa/OracleDataSet.h"

void RefreshKeepingRecord(TOracleDataSet &DataSet) {
  const TBookmark bookmark = DataSet.GetBookmark();
  DataSet.DisableControls();
  struct TEnable {
    TOracleDataSet &D;
    ~TEnable() { D.EnableControls(); }
  } enable{DataSet};
  DataSet.Close();
  DataSet.Open();
  if (DataSet.BookmarkValid(bookmark))
    DataSet.GotoBookmark(bookmark);
}
