/*
 * Sets up the data module through which report archives are exported from and loaded into the
 * report tables. For every table there is a pair: a loading dataset that caches edited rows and
 * writes them back as `pck_report` calls wrapped in a block, and a read-only export dataset that
 * reuses the loading dataset's select. The constructor builds both sides on one session, in that
 * order, because the export side copies its statements from the finished loading side. Around them
 * sit the per-report delete, the blob cleanup and two lookup queries. `OpenSaveDataSets` reopens
 * the export side for one report id, and two BeforePost handlers rebuild ids from the composite
 * keys that the pipeline and query-variable selects compute.
 */
#include "engine/reports/dataSaveLoad.h"

#include "doa/OracleSession.h"
#include "platform/Exceptions.h"
#include "shared/lib/dataMain.h"

#include <utility>

namespace {

// Returns `Session` when it is given. Otherwise it returns the main data module's session, and
// asserts first that the module exists, so a null `Session` with no `dmMain` stops here rather
// than in some later dataset call.
TOracleSession *applicationSession(TOracleSession *Session) {
  if (Session)
    return Session;
  TOVEK_ASSERT(dmMain != nullptr, QStringLiteral("TdmSaveLoad: the application's data module "
                                                 "does not exist"));
  return dmMain->ossnMain;
}

// A PL/SQL block around one call of the package with named parameters.
QStringList packageCall(const QString &Call) {
  // Turns one named-parameter call into the three lines of an anonymous block. For example,
  // `pck_report.menu_insert(i_menu_id => :menu_id, i_menu_name => :menu_name)` becomes "begin", "
  // call pck_report.menu_insert(...);" and "end;".
  return {QStringLiteral("begin"), QStringLiteral("  call ") + Call + QLatin1Char(';'),
          QStringLiteral("end;")};
}

// Defines one persistent field and hands its ownership to the dataset. `Size` matters only for
// string types, so memo, blob, number and date fields pass 0. `Required` marks fields the dataset
// expects to be filled before a post.
void field(TOracleDataSet &DataSet, const char *Name, TFieldType Type, int Size = 0,
           bool Required = false) {
  auto f = std::make_unique<TField>(Type);
  f->FieldName = QString::fromLatin1(Name);
  f->SetSize(Size);
  f->Required = Required;
  DataSet.AttachField(std::move(f));
}

// Applies the settings shared by every loading dataset. `Select` reads the rows, `Insert` and the
// optional `Update` are package calls, and delete is left out of the allowed operations. The links
// dataset adds delete back afterwards.
void prepareLoading(TOracleDataSetEx &DataSet, TOracleSession *Session, const QString &Select,
                    const QString &Insert, const QString &Update) {
  DataSet.SetSession(Session);
  DataSet.SetSQL(Select);
  // The variable is declared only when the select actually filters on `:dfm_id`. Menu, folder and
  // variables read whole tables and so have none, and `OpenSaveDataSets` and the export setup test
  // for it instead of assuming it.
  if (Select.contains(QLatin1String(":dfm_id")))
    DataSet.DeclareVariable(QStringLiteral("dfm_id"), otString);
  // Edits stay in the cache, and a post neither writes nor commits them. Rows are written only
  // when the cached updates are applied.
  DataSet.CachedUpdates = true;
  DataSet.LockingMode = lmNone;
  DataSet.CommitOnPost = false;
  DataSet.DisallowExponentSymbol = true;
  DataSet.SetSQLInsert(packageCall(Insert));
  // With an empty `Update`, no update statement is set for the dataset.
  if (!Update.isEmpty())
    DataSet.SetSQLUpdate(packageCall(Update));
  DataSet.AllowOperations = opInsert | opUpdate;
}

} // namespace

// Members are initialised in their declaration order, and `FSession` is declared after all the
// datasets. It is therefore set before the body runs but after every dataset exists. Each select
// also returns the row's `ctid` as text under the name `rowid`.
TdmSaveLoad::TdmSaveLoad(TOracleSession *Session)
    : odsLoadMenu(std::make_unique<TOracleDataSetEx>()),
      odsLoadFolder(std::make_unique<TOracleDataSetEx>()),
      odsLoadDFM(std::make_unique<TOracleDataSetEx>()),
      odsLoadReport(std::make_unique<TOracleDataSetEx>()),
      odsLoadPipeline(std::make_unique<TOracleDataSetEx>()),
      odsLoadVariables(std::make_unique<TOracleDataSetEx>()),
      odsLoadQueryVariable(std::make_unique<TOracleDataSetEx>()),
      odsLoadReportAccess(std::make_unique<TOracleDataSetEx>()),
      odsLoadFolderAccess(std::make_unique<TOracleDataSetEx>()),
      odsLoadLinks(std::make_unique<TOracleDataSetEx>()),
      odsSaveMenu(std::make_unique<TOracleDataSet>()),
      odsSaveFolder(std::make_unique<TOracleDataSet>()),
      odsSaveDFM(std::make_unique<TOracleDataSet>()),
      odsSaveReport(std::make_unique<TOracleDataSet>()),
      odsSavePipeline(std::make_unique<TOracleDataSet>()),
      odsSaveVariable(std::make_unique<TOracleDataSet>()),
      odsSaveQueryVariable(std::make_unique<TOracleDataSet>()),
      odsSaveReportAccess(std::make_unique<TOracleDataSet>()),
      odsSaveFolderAccess(std::make_unique<TOracleDataSet>()),
      odsSaveLinks(std::make_unique<TOracleDataSet>()),
      oqryDelOldReport(std::make_unique<TOracleQuery>()),
      oqryAfterLoadReport(std::make_unique<TOracleQuery>()),
      odsShowLog(std::make_unique<TOracleDataSet>()),
      odsGetReportFromPipeline(std::make_unique<TOracleDataSet>()),
      FSession(applicationSession(Session)) {
  // Menus and folders are read whole, with no `:dfm_id` filter, so their datasets carry every menu
  // and folder, not just those of one report.
  prepareLoading(*odsLoadMenu, FSession,
                 QStringLiteral("select t.*, t.ctid::text as rowid from rm_menu t"),
                 QStringLiteral("pck_report.menu_insert(i_menu_id => :menu_id, "
                                "i_menu_name => :menu_name)"),
                 QStringLiteral("pck_report.menu_update(i_menu_id => :menu_id, "
                                "i_menu_name => :menu_name)"));

  prepareLoading(*odsLoadFolder, FSession,
                 QStringLiteral("select t.*, t.ctid::text as rowid from rm_folder t"),
                 QStringLiteral("pck_report.folder_insert(i_folder_id => :folder_id, "
                                "i_menu_id => :menu_id, i_folder_name => :folder_name)"),
                 QStringLiteral("pck_report.folder_update(i_folder_id => :folder_id, "
                                "i_menu_id => :menu_id, i_folder_name => :folder_name)"));

  // Insert and update share these parameters. Only the insert appends `i_is_read_only`, so
  // `IS_READ_ONLY` is written when a form is created and is never changed by an update.
  const QString formParams = QStringLiteral(
      "i_dfm_id => :dfm_id, i_title => :title, i_dfm => :dfm, i_pre_script => :pre_script, "
      "i_post_script => :post_script, i_note => :note, i_is_show => :is_show, "
      "i_short_title => :short_title, i_report_icon => :report_icon, "
      "i_report_type => :report_type, i_excel_template => :excel_template, i_login => :login, "
      "i_report_date => :report_date, i_is_log => :is_log");
  // `user_name` is a computed empty text column of up to 200 characters, which gives the dataset a
  // field for the author's name that the table does not hold.
  prepareLoading(*odsLoadDFM, FSession,
                 QStringLiteral("select t.*, ''::varchar(200) as user_name, t.ctid::text as rowid "
                                "from rm_dfm t where t.dfm_id = :dfm_id"),
                 QStringLiteral("pck_report.form_insert(") + formParams +
                     QStringLiteral(", i_is_read_only => :is_read_only)"),
                 QStringLiteral("pck_report.form_update(") + formParams + QLatin1Char(')'));
  // Explicit field definitions fix the types and sizes the cached rows are checked against. For
  // example, `DFM_ID` holds at most 12 characters and must be filled.
  field(*odsLoadDFM, "DFM_ID", ftString, 12, true);
  field(*odsLoadDFM, "TITLE", ftString, 200);
  field(*odsLoadDFM, "DFM", ftMemo);
  field(*odsLoadDFM, "PRE_SCRIPT", ftMemo);
  field(*odsLoadDFM, "POST_SCRIPT", ftMemo);
  field(*odsLoadDFM, "NOTE", ftString, 4000);
  field(*odsLoadDFM, "IS_SHOW", ftInteger, 0, true);
  field(*odsLoadDFM, "SHORT_TITLE", ftString, 200, true);
  field(*odsLoadDFM, "REPORT_ICON", ftBlob);
  field(*odsLoadDFM, "REPORT_TYPE", ftFloat, 0, true);
  field(*odsLoadDFM, "EXCEL_TEMPLATE", ftBlob);
  field(*odsLoadDFM, "LOGIN", ftString, 200, true);
  field(*odsLoadDFM, "REPORT_DATE", ftDateTime, 0, true);
  field(*odsLoadDFM, "IS_LOG", ftInteger, 0, true);
  field(*odsLoadDFM, "IS_READ_ONLY", ftInteger);
  field(*odsLoadDFM, "USER_NAME", ftString, 200);

  prepareLoading(*odsLoadReport, FSession,
                 QStringLiteral("select t.*, t.ctid::text as rowid from rm_report t "
                                "where t.dfm_id = :dfm_id"),
                 QStringLiteral("pck_report.report_insert(i_report_id => :report_id, "
                                "i_menu_caption => :menu_caption, i_dfm_id => :dfm_id)"),
                 QStringLiteral("pck_report.report_update(i_report_id => :report_id, "
                                "i_menu_caption => :menu_caption, i_dfm_id => :dfm_id)"));

  // The insert carries the pipeline's order and type too: every pipeline of a reloaded report
  // is inserted anew, so without them the archive's values would never be stored.
  prepareLoading(
      *odsLoadPipeline, FSession,
      QStringLiteral("select p.*, r.report_id || '_' || p.pipeline_id as report_id_pipeline_id, "
                     "p.ctid::text as rowid from rm_pipeline p join rm_report r "
                     "on r.report_id = p.report_id where r.dfm_id = :dfm_id"),
      QStringLiteral("pck_report.pipeline_insert(i_pipeline_id => :pipeline_id, "
                     "i_sql_text => :sql_text, i_pipeline_name => :pipeline_name, "
                     "i_report_id => :report_id, i_master_pipeline_id => :master_pipeline_id, "
                     "i_pipeline_order => :pipeline_order, i_pipeline_type => :pipeline_type)"),
      QStringLiteral("pck_report.pipeline_update(i_pipeline_id => :pipeline_id, "
                     "i_sql_text => :sql_text, i_pipeline_name => :pipeline_name, "
                     "i_pipeline_order => :pipeline_order, i_pipeline_type => :pipeline_type, "
                     "i_master_pipeline_id => :master_pipeline_id)"));
  // The composite key holds a report id, "_" and a pipeline id, so two 12-character ids plus the
  // separator fit in its 25 characters. For example, report "R1" with pipeline "P7" gives "R1_P7".
  field(*odsLoadPipeline, "REPORT_ID_PIPELINE_ID", ftString, 25);
  field(*odsLoadPipeline, "PIPELINE_ID", ftString, 12, true);
  field(*odsLoadPipeline, "SQL_TEXT", ftMemo);
  field(*odsLoadPipeline, "PIPELINE_NAME", ftString, 40, true);
  field(*odsLoadPipeline, "REPORT_ID", ftString, 12, true);
  field(*odsLoadPipeline, "PIPELINE_ORDER", ftFloat, 0, true);
  field(*odsLoadPipeline, "PIPELINE_TYPE", ftFloat, 0, true);
  field(*odsLoadPipeline, "MASTER_PIPELINE_ID", ftString, 12);
  // Before each post the pipeline id is taken again from the composite key, so a row edited
  // through that key writes the matching `PIPELINE_ID`.
  odsLoadPipeline->BeforePost = [this](TOracleDataSet &D) { odsSavePipelinesBeforePost(D); };

  const QString variableParams = QStringLiteral(
      "i_variable_id => :variable_id, i_sql_text => :sql_text, i_var_title => :var_title, "
      "i_var_type => :var_type, i_var_field_list => :var_field_list, i_var_field => :var_field, "
      "i_is_visible => :is_visible, i_var_variants_type => :var_variants_type, "
      "i_default_value => :default_value");
  // Variables are read whole. Only the insert passes `is_centralized`, and it passes 0 when the
  // row's value is null.
  prepareLoading(*odsLoadVariables, FSession,
                 QStringLiteral("select t.*, t.ctid::text as rowid from rm_variables t"),
                 QStringLiteral("pck_report.variables_insert(") + variableParams +
                     QStringLiteral(", i_is_centralized => coalesce(:is_centralized, 0))"),
                 QStringLiteral("pck_report.variables_update(") + variableParams +
                     QLatin1Char(')'));
  field(*odsLoadVariables, "VARIABLE_ID", ftString, 12, true);
  field(*odsLoadVariables, "SQL_TEXT", ftString, 4000);
  field(*odsLoadVariables, "VAR_TITLE", ftString, 200, true);
  field(*odsLoadVariables, "VAR_TYPE", ftFloat, 0, true);
  field(*odsLoadVariables, "VAR_FIELD_LIST", ftString, 40);
  field(*odsLoadVariables, "VAR_FIELD", ftString, 40, true);
  field(*odsLoadVariables, "IS_VISIBLE", ftInteger, 0, true);
  field(*odsLoadVariables, "VAR_VARIANTS_TYPE", ftFloat, 0, true);
  field(*odsLoadVariables, "DEFAULT_VALUE", ftString, 200);
  field(*odsLoadVariables, "IS_CENTRALIZED", ftInteger);

  // A query variable is keyed by its report and variable, so the update names both: by the
  // variable alone it would rewrite the same variable of every other report.
  prepareLoading(*odsLoadQueryVariable, FSession,
                 QStringLiteral("select q.variable_id, q.report_id, q.caption, q.variable_order, "
                                "r.dfm_id || '_' || q.report_id || '_' || q.variable_id "
                                "as dfm_report_variables_id, null::varchar(12) as pipeline_id, "
                                "q.ctid::text as rowid from rm_query_variables q join rm_report r "
                                "on r.report_id = q.report_id where r.dfm_id = :dfm_id"),
                 QStringLiteral("pck_report.query_variables_insert(i_variable_id => :variable_id, "
                                "i_report_id => :report_id, i_caption => :caption, "
                                "i_variable_order => :variable_order)"),
                 QStringLiteral("pck_report.query_variables_update(i_variable_id => :variable_id, "
                                "i_caption => :caption, i_variable_order => :variable_order, "
                                "i_report_id => :report_id)"));
  // This key is dfm id, report id and variable id joined by "_": three 12-character ids and two
  // separators make its 38 characters. `PIPELINE_ID` is always selected as null.
  field(*odsLoadQueryVariable, "DFM_REPORT_VARIABLES_ID", ftString, 38);
  field(*odsLoadQueryVariable, "VARIABLE_ID", ftString, 12, true);
  field(*odsLoadQueryVariable, "REPORT_ID", ftString, 12, true);
  field(*odsLoadQueryVariable, "VARIABLE_ORDER", ftFloat);
  // Limits `VARIABLE_ORDER` to the range from -99999999 to 99999999.
  odsLoadQueryVariable->FieldByName(QStringLiteral("VARIABLE_ORDER"))->MinValue = -99999999;
  odsLoadQueryVariable->FieldByName(QStringLiteral("VARIABLE_ORDER"))->MaxValue = 99999999;
  field(*odsLoadQueryVariable, "CAPTION", ftString, 80);
  field(*odsLoadQueryVariable, "PIPELINE_ID", ftString, 12);
  // Before each post the variable id is taken again from the composite key, in the same way as the
  // pipeline id above.
  odsLoadQueryVariable->BeforePost = [this](TOracleDataSet &D) {
    odsLoadQueryVariableBeforePost(D);
  };

  // Access rows are read per report. The folder access below reaches its rows through the
  // `folder_id` that `rm_dfm` stores for the report.
  prepareLoading(*odsLoadReportAccess, FSession,
                 QStringLiteral("select t.dfm_id, t.role_mask, t.ctid::text as rowid, "
                                "t.rm_dfm_access_id from rm_dfm_access t "
                                "where t.dfm_id = :dfm_id"),
                 QStringLiteral("pck_report.report_access_insert(i_role_mask => :role_mask, "
                                "i_dfm_id => :dfm_id, i_rm_dfm_access_id => :rm_dfm_access_id)"),
                 QStringLiteral("pck_report.report_access_update(i_role_mask => :role_mask, "
                                "i_dfm_id => :dfm_id, i_rm_dfm_access_id => :rm_dfm_access_id)"));
  field(*odsLoadReportAccess, "DFM_ID", ftString, 12, true);
  field(*odsLoadReportAccess, "ROLE_MASK", ftString, 40, true);
  field(*odsLoadReportAccess, "RM_DFM_ACCESS_ID", ftString, 12, true);

  prepareLoading(
      *odsLoadFolderAccess, FSession,
      QStringLiteral("select t.folder_id, t.role_mask, t.ctid::text as rowid, "
                     "t.rm_folder_access_id from rm_folder_access t where t.folder_id = "
                     "(select d.folder_id from rm_dfm d where d.dfm_id = :dfm_id)"),
      QStringLiteral("pck_report.folder_access_insert(i_role_mask => :role_mask, "
                     "i_folder_id => :folder_id, i_rm_folder_access_id => :rm_folder_access_id)"),
      QStringLiteral("pck_report.folder_access_update(i_role_mask => :role_mask, "
                     "i_folder_id => :folder_id, i_rm_folder_access_id => :rm_folder_access_id)"));
  field(*odsLoadFolderAccess, "FOLDER_ID", ftString, 12, true);
  field(*odsLoadFolderAccess, "ROLE_MASK", ftString, 40, true);
  field(*odsLoadFolderAccess, "RM_FOLDER_ACCESS_ID", ftString, 12, true);

  // Links have no update call: a changed link row goes through the generated statements.
  prepareLoading(*odsLoadLinks, FSession,
                 QStringLiteral("select t.*, t.ctid::text as rowid from rmfolder_rmdfm t "
                                "where t.dfm_id = :dfm_id"),
                 QStringLiteral("pck_report.dfm_link_insert(i_dst_folder_id => :folder_id, "
                                "i_dfm_id => :dfm_id)"),
                 QString());
  // Overrides the operations set in `prepareLoading`, so that links, unlike the other tables, also
  // allow deletes.
  odsLoadLinks->AllowOperations = opInsert | opUpdate | opDelete;

  // This has to run after all the loading datasets are prepared, because each export dataset
  // copies its loading partner's select. The `dfm_id` variable is declared only where the loading
  // side has one, so both sides read the same rows for the same report.
  for (const auto &[save, load] : SaveDataSets()) {
    save->SetSession(FSession);
    save->SetSQL(load->SQL());
    if (load->VariableIndex(QStringLiteral("dfm_id")) >= 0)
      save->DeclareVariable(QStringLiteral("dfm_id"), otString);
    save->ReadOnly = true;
  }

  // Named as the module's components, so that a debugged statement shows where it belongs.
  for (auto [query, name] : {std::pair{oqryDelOldReport.get(), "oqryDelOldReport"},
                             std::pair{oqryAfterLoadReport.get(), "oqryAfterLoadReport"}}) {
    query->Name = QString::fromLatin1(name);
    query->OwnerName = QStringLiteral("dmSaveLoad");
  }
  // Deletes one whole report through `pck_report.form_delete_all`. The caller sets `i_dfm_id`
  // before executing.
  oqryDelOldReport->SetSession(FSession);
  oqryDelOldReport->SetSQL(
      QStringLiteral("begin\n  call pck_report.form_delete_all(i_dfm_id => :i_dfm_id);\nend;"));
  oqryDelOldReport->DeclareVariable(QStringLiteral("i_dfm_id"), otString);

  // Takes no variables: `clear_empty_blob` is called without arguments.
  oqryAfterLoadReport->SetSession(FSession);
  oqryAfterLoadReport->SetSQL(QStringLiteral("begin\n  call pck_report.clear_empty_blob();\nend;"));

  // Reads the show and log flags of one installed report, selected by `:i_dfm_id`.
  odsShowLog->SetSession(FSession);
  odsShowLog->SetSQL(QStringLiteral("select dfm_id, is_show, is_log from rm_dfm "
                                    "where dfm_id = :i_dfm_id"));
  odsShowLog->DeclareVariable(QStringLiteral("i_dfm_id"), otString);
  odsShowLog->ReadOnly = true;

  // Finds the report that owns a pipeline. The select returns no row when the pipeline id is
  // unknown.
  odsGetReportFromPipeline->SetSession(FSession);
  odsGetReportFromPipeline->SetSQL(
      QStringLiteral("select report_id from rm_pipeline where pipeline_id = :pipeline_id"));
  odsGetReportFromPipeline->DeclareVariable(QStringLiteral("pipeline_id"), otString);
  odsGetReportFromPipeline->ReadOnly = true;
}

TdmSaveLoad::~TdmSaveLoad() = default;

// Ten pairs, each export dataset with the loading dataset of its table. The constructor relies on
// this pairing to copy statements, and `OpenSaveDataSets` to walk the export side.
QList<QPair<TOracleDataSet *, TOracleDataSetEx *>> TdmSaveLoad::SaveDataSets() const {
  return {{odsSaveMenu.get(), odsLoadMenu.get()},
          {odsSaveFolder.get(), odsLoadFolder.get()},
          {odsSaveDFM.get(), odsLoadDFM.get()},
          {odsSaveReport.get(), odsLoadReport.get()},
          {odsSavePipeline.get(), odsLoadPipeline.get()},
          {odsSaveVariable.get(), odsLoadVariables.get()},
          {odsSaveQueryVariable.get(), odsLoadQueryVariable.get()},
          {odsSaveReportAccess.get(), odsLoadReportAccess.get()},
          {odsSaveFolderAccess.get(), odsLoadFolderAccess.get()},
          {odsSaveLinks.get(), odsLoadLinks.get()}};
}

// Each dataset is closed before its variable is set, so `Open` runs with the new id. Datasets
// without `dfm_id` (menu, folder, variables) simply reopen on their whole table.
void TdmSaveLoad::OpenSaveDataSets(const QString &DfmId) {
  for (const auto &pair : SaveDataSets()) {
    TOracleDataSet *save = pair.first;
    save->Close();
    if (save->VariableIndex(QStringLiteral("dfm_id")) >= 0)
      save->SetVariable(QStringLiteral("dfm_id"), DfmId);
    save->Open();
  }
}

// Takes everything after the first "_" of the key: "R1_P7" gives "P7". A key without "_" leaves
// `PIPELINE_ID` as it is.
void TdmSaveLoad::odsSavePipelinesBeforePost(TOracleDataSet &DataSet) {
  const QString key = DataSet.FieldByName(QStringLiteral("REPORT_ID_PIPELINE_ID"))->AsString();
  const int at = int(key.indexOf(QLatin1Char('_')));
  if (at >= 0)
    DataSet.FieldByName(QStringLiteral("PIPELINE_ID"))->SetAsString(key.mid(at + 1));
}

// Takes everything after the second "_" of the key: "D1_R2_V3" gives "V3". A key with fewer than
// two "_" leaves `VARIABLE_ID` unchanged.
void TdmSaveLoad::odsLoadQueryVariableBeforePost(TOracleDataSet &DataSet) {
  const QString key = DataSet.FieldByName(QStringLiteral("DFM_REPORT_VARIABLES_ID"))->AsString();
  const int first = int(key.indexOf(QLatin1Char('_')));
  const int second = first < 0 ? -1 : int(key.indexOf(QLatin1Char('_'), first + 1));
  if (second >= 0)
    DataSet.FieldByName(QStringLiteral("VARIABLE_ID"))->SetAsString(key.mid(second + 1));
}
