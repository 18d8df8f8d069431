// The exporting side of the report data module on the test cluster: each export dataset reads
// the rows of one installed report as the loading dataset of its table reads them, and writes
// nothing.
#include "DbSession.h"
#include "TestEnv.h"
#include "doa/OracleQuery.h"
#include "engine/reports/dataSaveLoad.h"

#include <gtest/gtest.h>

namespace {

// Fixture that inserts two reports' rows into the one session. XD1 sits in folder XF1, XD2 has no
// folder, and both reports share the variable XV1 and link rows in XF1. TearDown rolls all of it
// back.
class SaveDataSetsDb : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    Session = OpenTestSession();
    // Identifiers of this test only: other tests empty and fill the same tables.
    for (const char *sql :
         {"insert into rm_menu values ('XM1', 'Меню')",
          "insert into rm_folder values ('XF1', 'XM1', 'Тека')",
          "insert into rm_dfm (dfm_id, short_title, login, report_date, folder_id) values "
          "('XD1', 'Звіт', 'IVAN', timestamp '2021-03-05 10:00:00', 'XF1'), "
          "('XD2', 'Інший', 'IVAN', timestamp '2021-03-05 10:00:00', null)",
          "insert into rm_report values ('XR1', 'Пункт', 'XD1'), ('XR2', 'Інший', 'XD2')",
          "insert into rm_pipeline (pipeline_id, pipeline_name, report_id) values "
          "('XP1', 'Дані', 'XR1'), ('XP2', 'Інші', 'XR2')",
          "insert into rm_variables (variable_id, var_title, var_type, var_field, is_visible, "
          "var_variants_type) values ('XV1', 'Рік', 1, 'YEAR', 1, 0)",
          "insert into rm_query_variables values ('XV1', 'XR1', 'Рік звіту', 1), "
          "('XV1', 'XR2', 'Рік', 1)",
          "insert into rm_dfm_access values ('XA1', 'XD1', 'ADMIN'), ('XA2', 'XD2', 'ADMIN')",
          "insert into rm_folder_access values ('XFA1', 'XF1', 'USER')",
          "insert into rmfolder_rmdfm (rmfolder_rmdfm_id, folder_id, dfm_id) values "
          "('XL1', 'XF1', 'XD1'), ('XL2', 'XF1', 'XD2')"}) {
      // Every statement goes through the same session, so all the inserts share the transaction
      // that TearDown discards.
      TOracleQuery q(Session.get());
      q.SetSQL(QString::fromUtf8(sql));
      q.Execute();
    }
  }
  void TearDown() override {
    // Session stays null when SetUp stops before opening it. In that case there is nothing to roll
    // back.
    if (Session)
      Session->Rollback();
  }

  std::unique_ptr<TOracleSession> Session;
};

// The values of Field over the dataset's rows that start with "X" (this test's rows).
QStringList values(TOracleDataSet &DataSet, const char *Field) {
  // Reads from First to Eof, so the dataset is left at Eof afterwards. Sorting makes the result
  // independent of the dataset's own row order.
  QStringList found;
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
    const QString v = DataSet.FieldByName(QString::fromLatin1(Field))->AsString();
    // The X prefix filters out rows that other data on the cluster may add to the same tables.
    if (v.startsWith(QLatin1Char('X')))
      found << v;
  }
  found.sort();
  return found;
}

TEST_F(SaveDataSetsDb, EachReadsTheRowsOfOneReportAsItsLoadingDataSetDoes) {
  TdmSaveLoad module(Session.get());
  // Ten save/load pairs. The cases below have eleven entries only because the pipeline dataset is
  // checked on two fields.
  ASSERT_EQ(module.SaveDataSets().size(), 10);
  // Every export dataset is narrowed to XD1. XD2's rows must stay out even where they share the
  // variable XV1 or the folder XF1.
  module.OpenSaveDataSets(QStringLiteral("XD1"));
  const struct {
    TOracleDataSet *DataSet;
    const char *Field;
    QStringList Expected;
  } cases[] = {
      {module.odsSaveMenu.get(), "MENU_ID", {"XM1"}},
      {module.odsSaveFolder.get(), "FOLDER_ID", {"XF1"}},
      {module.odsSaveDFM.get(), "DFM_ID", {"XD1"}},
      {module.odsSaveReport.get(), "REPORT_ID", {"XR1"}},
      {module.odsSavePipeline.get(), "PIPELINE_ID", {"XP1"}},
      {module.odsSavePipeline.get(), "REPORT_ID_PIPELINE_ID", {"XR1_XP1"}},
      {module.odsSaveVariable.get(), "VARIABLE_ID", {"XV1"}},
      {module.odsSaveQueryVariable.get(), "REPORT_ID", {"XR1"}},
      {module.odsSaveReportAccess.get(), "RM_DFM_ACCESS_ID", {"XA1"}},
      {module.odsSaveFolderAccess.get(), "RM_FOLDER_ACCESS_ID", {"XFA1"}},
      {module.odsSaveLinks.get(), "RMFOLDER_RMDFM_ID", {"XL1"}},
  };
  for (const auto &c : cases) {
    EXPECT_TRUE(c.DataSet->Active()) << c.Field;
    EXPECT_EQ(values(*c.DataSet, c.Field), c.Expected) << c.Field;
    EXPECT_FALSE(c.DataSet->CanModify()) << c.Field << ": the exporting side only reads";
  }
  // Each pair holds the export dataset and its loading counterpart. Equal SQL text is what keeps
  // the two sides reading the same rows.
  for (const auto &[save, load] : module.SaveDataSets())
    EXPECT_EQ(save->SQL(), load->SQL()) << "one statement serves both sides";

  // Opened again for another report, every dataset follows it.
  module.OpenSaveDataSets(QStringLiteral("XD2"));
  EXPECT_EQ(values(*module.odsSaveDFM, "DFM_ID"), QStringList{"XD2"});
  EXPECT_EQ(values(*module.odsSavePipeline, "PIPELINE_ID"), QStringList{"XP2"});
  // XD2 has no folder, so no folder access row can reach it.
  EXPECT_TRUE(values(*module.odsSaveFolderAccess, "RM_FOLDER_ACCESS_ID").isEmpty());
}

} // namespace
