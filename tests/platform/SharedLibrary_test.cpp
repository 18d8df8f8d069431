// Loading a library by a checked handle: a copy of a system library in a private folder loads
// and gives its symbols; a link at the name, a file others may write, a file of another user and
// a missing file are refused with the reason, and nothing of theirs is loaded.
#include "platform/SharedLibrary.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file of the loaded math library, whose copy the cases load (it needs only the C library,
// which is loaded already).
QString mathLibrary() {
  Dl_info info{};
  double (*function)(double) = &std::cos;
  if (dladdr(reinterpret_cast<void *>(function), &info) == 0 || !info.dli_fname)
    return QString();
  return QFile::decodeName(info.dli_fname);
}

TEST(CheckedLibrary, LoadsOnlyAFileOfThisUserThatNoOneElseMayWrite) {
  const QString source = mathLibrary();
  ASSERT_FALSE(source.isEmpty());
  QTemporaryDir dir;
  const QString copy = dir.filePath(QStringLiteral("libcopy.so"));
  ASSERT_TRUE(QFile::copy(source, copy));
  ASSERT_EQ(chmod(QFile::encodeName(copy).constData(), 0644), 0);
  {
    TCheckedLibrary library;
    ASSERT_TRUE(library.Open(copy)) << library.Error().toStdString();
    EXPECT_NE(library.Symbol("cos"), nullptr);
    EXPECT_EQ(library.Symbol("no_such_symbol_here"), nullptr);
    library.Close();
    EXPECT_EQ(library.Handle(), nullptr);
  }

  const QString link = dir.filePath(QStringLiteral("liblink.so"));
  ASSERT_EQ(symlink(QFile::encodeName(copy).constData(), QFile::encodeName(link).constData()), 0);
  const QString writable = dir.filePath(QStringLiteral("libwritable.so"));
  ASSERT_TRUE(QFile::copy(source, writable));
  ASSERT_EQ(chmod(QFile::encodeName(writable).constData(), 0666), 0);
  struct Case {
    const char *what;
    QString file;
    const char *says;
  };
  QList<Case> cases = {
      {"a link", link, ""},
      {"writable by others", writable, "закритим для запису"},
      {"missing", dir.filePath(QStringLiteral("libnone.so")), ""},
  };
  if (geteuid() == 0) {
    const QString foreign = dir.filePath(QStringLiteral("libforeign.so"));
    EXPECT_TRUE(QFile::copy(source, foreign));
    EXPECT_EQ(chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    cases.append({"another user's", foreign, "закритим для запису"});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TCheckedLibrary library;
    EXPECT_FALSE(library.Open(c.file));
    EXPECT_EQ(library.Handle(), nullptr);
    EXPECT_FALSE(library.Error().isEmpty());
    EXPECT_TRUE(library.Error().contains(QString::fromUtf8(c.says)))
        << library.Error().toStdString();
  }
}

} // namespace
