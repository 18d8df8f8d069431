// The datasets and statements through which report archives are written into the report tables:
// one cached dataset per table, each writing through the calls of the database package
// pck_report, and the few queries the loader runs around them.
#pragma once

#include "doa/OracleQuery.h"
#include "shared/lib/OracleDataSetEx.h"

#include <QList>
#include <QPair>
#include <memory>

class TOracleSession;

class TdmSaveLoad {
public:
  // Every dataset and query works on Session; nullptr takes the application's session
  // (dmMain's), which must exist then.
  explicit TdmSaveLoad(TOracleSession *Session = nullptr);
  ~TdmSaveLoad();
  TdmSaveLoad(const TdmSaveLoad &) = delete;
  TdmSaveLoad &operator=(const TdmSaveLoad &) = delete;

  TOracleSession *Session() const { return FSession; }

  // Loading datasets: cached updates, no locking, no commit on post.
  const std::unique_ptr<TOracleDataSetEx> odsLoadMenu;
  const std::unique_ptr<TOracleDataSetEx> odsLoadFolder;
  const std::unique_ptr<TOracleDataSetEx> odsLoadDFM;
  const std::unique_ptr<TOracleDataSetEx> odsLoadReport;
  const std::unique_ptr<TOracleDataSetEx> odsLoadPipeline;
  const std::unique_ptr<TOracleDataSetEx> odsLoadVariables;
  const std::unique_ptr<TOracleDataSetEx> odsLoadQueryVariable;
  const std::unique_ptr<TOracleDataSetEx> odsLoadReportAccess;
  const std::unique_ptr<TOracleDataSetEx> odsLoadFolderAccess;
  const std::unique_ptr<TOracleDataSetEx> odsLoadLinks;

  // The exporting side, read-only: each reads the rows of its table exactly as the loading
  // dataset of the same table does (one statement serves both), for the report :dfm_id.
  const std::unique_ptr<TOracleDataSet> odsSaveMenu;
  const std::unique_ptr<TOracleDataSet> odsSaveFolder;
  const std::unique_ptr<TOracleDataSet> odsSaveDFM;
  const std::unique_ptr<TOracleDataSet> odsSaveReport;
  const std::unique_ptr<TOracleDataSet> odsSavePipeline;
  const std::unique_ptr<TOracleDataSet> odsSaveVariable;
  const std::unique_ptr<TOracleDataSet> odsSaveQueryVariable;
  const std::unique_ptr<TOracleDataSet> odsSaveReportAccess;
  const std::unique_ptr<TOracleDataSet> odsSaveFolderAccess;
  const std::unique_ptr<TOracleDataSet> odsSaveLinks;
  // Each export dataset with the loading dataset of its table, in the order above.
  QList<QPair<TOracleDataSet *, TOracleDataSetEx *>> SaveDataSets() const;
  // Opens every export dataset on the rows of one installed report (closing them first).
  void OpenSaveDataSets(const QString &DfmId);

  // pck_report.form_delete_all for :i_dfm_id.
  const std::unique_ptr<TOracleQuery> oqryDelOldReport;
  // pck_report.clear_empty_blob, after each loaded report.
  const std::unique_ptr<TOracleQuery> oqryAfterLoadReport;
  // The installed report's show and log flags (:i_dfm_id).
  const std::unique_ptr<TOracleDataSet> odsShowLog;
  // The report of a pipeline (:pipeline_id).
  const std::unique_ptr<TOracleDataSet> odsGetReportFromPipeline;

  // BeforePost of odsLoadPipeline: the pipeline id is the text after the first "_" of the
  // computed key REPORT_ID_PIPELINE_ID.
  void odsSavePipelinesBeforePost(TOracleDataSet &DataSet);
  // BeforePost of odsLoadQueryVariable: the variable id is the text after the second "_" of the
  // computed key DFM_REPORT_VARIABLES_ID.
  void odsLoadQueryVariableBeforePost(TOracleDataSet &DataSet);

private:
  TOracleSession *FSession;
};
