// A tiny program that reads its own resource table, so tests can check what respack wrote:
//   resource_probe rcdata NAME FILE   writes the RCDATA item NAME to FILE
//   resource_probe string ID          prints string ID (UTF-8)
//   resource_probe version            prints the version record's FileVersion
// Exit code 2 with the error on standard error when the table or the item is absent.
#include "platform/Exceptions.h"
#include "platform/Resources.h"

#include <QFile>
#include <cstdio>

int main(int argc, char **argv) {
  try {
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const TResourceTable &table = TResourceTable::Self();
    if (what == QLatin1String("rcdata") && argc == 4) {
      const QByteArray data = table.RCData(QString::fromLocal8Bit(argv[2]));
      QFile out(QString::fromLocal8Bit(argv[3]));
      if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
        throw EFileError(QStringLiteral("cannot write %1").arg(out.fileName()));
      return 0;
    }
    if (what == QLatin1String("string") && argc == 3) {
      const int id = atoi(argv[2]);
      if (!table.Strings().contains(id))
        throw EResNotFound(QStringLiteral("String %1 not found").arg(id));
      const QByteArray text = table.LoadStr(id).toUtf8();
      fwrite(text.constData(), 1, size_t(text.size()), stdout);
      return 0;
    }
    if (what == QLatin1String("version") && argc == 2) {
      if (!table.Version())
        throw EResNotFound(QStringLiteral("Resource VERSION not found"));
      const QByteArray text = table.Version()->FileVersion.toUtf8();
      fwrite(text.constData(), 1, size_t(text.size()), stdout);
      return 0;
    }
    fprintf(stderr, "usage: resource_probe rcdata NAME FILE | string ID | version\n");
    return 1;
  } catch (const Exception &e) {
    fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
