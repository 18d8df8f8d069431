// mkpatch: builds an encrypted upgrade archive from a folder of version folders and its Init.ini,
// or checks a built one as the program would before it changes anything.
//   mkpatch [--utf8-items] <folder> <archive>
//   mkpatch --check <package> <archive>
// --utf8-items: the items' .sql files are written in UTF-8 and are stored in the archive's
// Windows-1251 (the folder itself is left as it is).
// --check: the archive is judged by the program's own code, with the service scripts of the
// package (the program file that carries the archive) it is made for; exit 1 with the reason
// when the program would refuse it.
// The package password is read from the first line of standard input (or of the file named by
// --password-file), never from the command line.
#include "engine/core/PatchArchive.h"
#include "platform/Resources.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>

namespace {

int usage() {
  std::fputs("usage: mkpatch [--password-file <file>] [--utf8-items] <folder> <archive>\n"
             "       mkpatch [--password-file <file>] --check <package> <archive>\n"
             "The package password is read from the first line of standard input unless\n"
             "--password-file names a file holding it. With --utf8-items, the .sql files\n"
             "are read as UTF-8 and stored in Windows-1251. With --check, the archive is\n"
             "checked as the program of the package would check it before a run.\n",
             stderr);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QString passwordFile;
  QString package;
  bool utf8Items = false;
  while (!args.isEmpty() && args[0].startsWith(QLatin1String("--"))) {
    if (args.size() >= 2 && args[0] == QLatin1String("--password-file")) {
      passwordFile = args[1];
      args = args.mid(2);
    } else if (args.size() >= 2 && args[0] == QLatin1String("--check")) {
      package = args[1];
      args = args.mid(2);
    } else if (args[0] == QLatin1String("--utf8-items")) {
      utf8Items = true;
      args = args.mid(1);
    } else {
      return usage();
    }
  }
  const bool check = !package.isEmpty();
  if (args.size() != (check ? 1 : 2) || (utf8Items && check))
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
    if (!check) {
      BuildPatchArchive(args[0], args[1], password, utf8Items);
    } else {
      // The service scripts, whose names the run skips among the items, are the package's.
      TResourceTable::SetSelfFile(package);
      CheckPatchArchive(args[0], password);
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "mkpatch: %s\n", e.what());
    return 1;
  }
  return 0;
}
