// mkpatch: builds an encrypted upgrade archive from a folder of version folders and its Init.ini.
//   mkpatch [--utf8-items] <folder> <archive>
// --utf8-items: the items' .sql files are written in UTF-8 and are stored in the archive's
// Windows-1251 (the folder itself is left as it is).
// The package password is read from the first line of standard input (or of the file named by
// --password-file), never from the command line.
#include "engine/core/PatchArchive.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>

namespace {

int usage() {
  std::fputs("usage: mkpatch [--password-file <file>] [--utf8-items] <folder> <archive>\n"
             "The package password is read from the first line of standard input unless\n"
             "--password-file names a file holding it. With --utf8-items, the .sql files\n"
             "are read as UTF-8 and stored in Windows-1251.\n",
             stderr);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QString passwordFile;
  bool utf8Items = false;
  while (!args.isEmpty() && args[0].startsWith(QLatin1String("--"))) {
    if (args.size() >= 2 && args[0] == QLatin1String("--password-file")) {
      passwordFile = args[1];
      args = args.mid(2);
    } else if (args[0] == QLatin1String("--utf8-items")) {
      utf8Items = true;
      args = args.mid(1);
    } else {
      return usage();
    }
  }
  if (args.size() != 2)
    return usage();

  QFile source;
  bool opened = false;
  if (passwordFile.isEmpty()) {
    opened = source.open(stdin, QIODevice::ReadOnly);
  } else {
    source.setFileName(passwordFile);
    opened = source.open(QIODevice::ReadOnly);
  }
  if (!opened) {
    std::fprintf(stderr, "mkpatch: cannot read the password: %s\n",
                 qPrintable(source.errorString()));
    return 1;
  }
  QString password = QString::fromUtf8(source.readLine());
  while (password.endsWith(QLatin1Char('\n')) || password.endsWith(QLatin1Char('\r')))
    password.chop(1);
  if (password.isEmpty()) {
    std::fputs("mkpatch: the package password is empty\n", stderr);
    return 1;
  }
  try {
    BuildPatchArchive(args[0], args[1], password, utf8Items);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "mkpatch: %s\n", e.what());
    return 1;
  }
  return 0;
}
