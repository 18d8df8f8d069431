// The database files and secrets of the clusters this project makes are never readable by other
// users: a database instance stand-in created, started and stopped, and a throwaway cluster of
// scripts/pgcluster started and stopped, both from a caller whose umask lets everything through,
// while a watcher looks at every file under their folders (and at the temporary folder the
// script is given) over and over. Nothing else in the build reads these folders meanwhile.
#include "support/StandInInstance.h"

#include "ChildRun.h"
#include "ScopedEnv.h"
#include "TestEnv.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Walks the folders over and over until stopped, and keeps every regular file found readable,
// or writable, by group or others, and every folder writable by them.
class TModeWatcher {
public:
  explicit TModeWatcher(QStringList Folders) : FFolders(std::move(Folders)) {
    FThread = std::thread([this] {
      do
        scan();
      while (!FStop.load());
      scan(); // once more after the last step
    });
  }
  ~TModeWatcher() { Stop(); }
  // The files found open to others, with their modes.
  std::set<std::string> Stop() {
    FStop = true;
    if (FThread.joinable())
      FThread.join();
    const std::lock_guard<std::mutex> lock(FLock);
    return FFound;
  }

private:
  void scan() {
    for (const QString &folder : FFolders) {
      QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (lstat(QFile::encodeName(path).constData(), &st) != 0)
          continue; // gone meanwhile
        const bool open = S_ISREG(st.st_mode)   ? (st.st_mode & 077) != 0
                          : S_ISDIR(st.st_mode) ? (st.st_mode & 022) != 0
                                                : false;
        if (open) {
          const std::lock_guard<std::mutex> lock(FLock);
          FFound.insert(path.toStdString() + " " +
                        QString::number(st.st_mode & 07777, 8).toStdString());
        }
      }
    }
  }

  QStringList FFolders;
  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  std::set<std::string> FFound;
};

// Lets every permission through for files the test's own children make, as the least careful
// caller would; restored at the end.
class TOpenUmask {
public:
  TOpenUmask() : FOld(umask(0)) {}
  ~TOpenUmask() { umask(FOld); }

private:
  mode_t FOld;
};

TEST(ClusterFileModes, TheInstanceStandInKeepsItsFilesToItself) {
  TOpenUmask open;
  QTemporaryDir watched;
  // The server's own user (when run as root) must reach the instance's folders below it.
  ASSERT_EQ(chmod(QFile::encodeName(watched.path()).constData(), 0755), 0);
  // The instance's folders are made inside its own temporary folder: the watcher looks at the
  // whole of it from the start.
  ScopedEnv temp("TMPDIR", watched.path().toUtf8());
  TModeWatcher watcher({watched.path()});
  {
    TStandInInstance instance;
    ASSERT_TRUE(instance.Error().isEmpty()) << instance.Error().toStdString();
    EXPECT_EQ(instance.Tool(QStringLiteral("stop")), 0);
    EXPECT_EQ(instance.Tool(QStringLiteral("start")), 0);
  }
  const std::set<std::string> found = watcher.Stop();
  std::string list;
  for (const std::string &file : found)
    // The helper's own services and registry files are the test's, not the instance's.
    if (file.find("/home/") != std::string::npos)
      list += file + "\n";
  EXPECT_TRUE(list.empty()) << list;
}

TEST(ClusterFileModes, TheThrowawayClusterKeepsItsPasswordAndFilesToItself) {
  TOpenUmask open;
  QTemporaryDir work;
  // The server's own user (when run as root) must reach the cluster's folder.
  ASSERT_EQ(chmod(QFile::encodeName(work.path()).constData(), 0755), 0);
  const QString cluster = work.filePath(QStringLiteral("cluster"));
  const QString tmp = work.filePath(QStringLiteral("tmp"));
  QDir().mkpath(tmp);
  // A port of this process's own: the cluster listens only on its private socket folder.
  const QString port = QString::number(20000 + getpid() % 20000);
  const QString script = testenv::SourceDir() + QStringLiteral("/scripts/pgcluster");
  QProcessEnvironment env;
  env.insert(QStringLiteral("TMPDIR"), tmp);
  auto run = [&](const char *Action) {
    QByteArray out;
    EXPECT_EQ(RunToEnd({script, QString::fromLatin1(Action), cluster, port}, out, env), 0)
        << out.constData();
  };
  TModeWatcher watcher({work.path()});
  run("start");
  run("stop");
  const std::set<std::string> found = watcher.Stop();
  std::string list;
  for (const std::string &file : found)
    // The folders the script opens on purpose: the cluster's, for the server's user to reach its
    // socket folder, and the test's own temporary folder.
    if (file != cluster.toStdString() + " 755" && file.rfind(tmp.toStdString() + " ", 0) != 0)
      list += file + "\n";
  EXPECT_TRUE(list.empty()) << list;
}

} // namespace
