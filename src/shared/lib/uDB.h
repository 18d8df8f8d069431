// Reopening a dataset so that the user stays on the same record.
#pragma once

class TOracleDataSet;

void RefreshKeepingRecord(TOracleDataSet &DataSet);
