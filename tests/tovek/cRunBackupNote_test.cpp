// The note of a run's backup in the user's registry store: recorded, told while its file is
// there, dropped when the file is gone or its run forgets it, and never a reason for the program
// not to start when the store cannot be read.
#include "tovek/cRunBackupNote.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class RunBackupNote : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    store = dir.filePath(QStringLiteral("registry"));
    qputenv("TOVEK_REGISTRY_DIR", QFile::encodeName(store));
    backup = dir.filePath(QStringLiteral("UpdateBackup.bkp"));
    QFile f(backup);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  void TearDown() override { qunsetenv("TOVEK_REGISTRY_DIR"); }

  QTemporaryDir dir;
  QString store, backup;
};

TEST_F(RunBackupNote, IsToldWhileItsFileIsThereAndForgottenByItsRun) {
  EXPECT_EQ(TRunBackupNote::Left(), QString());
  TRunBackupNote::Record(backup);
  EXPECT_EQ(TRunBackupNote::Left(), backup);
  // Another run's file leaves the note alone.
  TRunBackupNote::Forget(dir.filePath(QStringLiteral("other.bkp")));
  EXPECT_EQ(TRunBackupNote::Left(), backup);
  TRunBackupNote::Forget(backup);
  EXPECT_EQ(TRunBackupNote::Left(), QString());

  TRunBackupNote::Record(backup);
  ASSERT_TRUE(QFile::remove(backup));
  EXPECT_EQ(TRunBackupNote::Left(), QString());
}

TEST_F(RunBackupNote, AStoreThatCannotBeReadHoldsNoNoteAndStopsNothing) {
  TRunBackupNote::Record(backup);
  QFile hive(store + QStringLiteral("/HKEY_CURRENT_USER.json"));
  ASSERT_TRUE(hive.open(QIODevice::WriteOnly | QIODevice::Truncate));
  hive.write("{ not json");
  hive.close();
  QString left = QStringLiteral("-");
  EXPECT_NO_THROW(left = TRunBackupNote::Left());
  EXPECT_EQ(left, QString());
}

} // namespace
