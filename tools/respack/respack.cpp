// respack: writes the resource table (named binary items, the string table, the version record)
// into a copy of an executable, or lists the table an executable carries. This is how a package
// is made from the built program, without a resource compiler.
#include "platform/Exceptions.h"
#include "platform/Resources.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cstdio>

namespace {

// Printed to standard output for --help, and to standard error after any EUsage failure, with the
// failure's message first.
const char kUsage[] =
    "usage: respack --in <exe> --out <exe> [--rcdata NAME=<file>]... [--strings <file.json>]\n"
    "               [--version <file.json>]\n"
    "       respack --list <exe>\n"
    "  --rcdata   a named binary item (the name is stored upper-cased)\n"
    "  --strings  a JSON object of decimal ids and texts: {\"1\": \"7\", \"2\": \"...\"}\n"
    "  --version  a JSON object {\"FileVersion\": \"1.2.3.4\", \"ProductVersion\": \"...\",\n"
    "             \"Strings\": {\"FileDescription\": \"...\"}}\n"
    "An existing table of the input is replaced as a whole.\n";

// A distinct type so that main can tell argument mistakes, which also get the usage text, from
// other failures; both end with exit code 1.
class EUsage : public Exception {
public:
  using Exception::Exception;
};

// Reads the whole file at once; a file that cannot be opened throws EFileError::CannotRead with
// Qt's reason.
QByteArray readFile(const QString &name) {
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly))
    throw EFileError::CannotRead(name, f.errorString());
  return f.readAll();
}

// A parse failure reports Qt's message and the byte offset; valid JSON whose top level is an array
// or a scalar is refused as well.
QJsonObject readJsonObject(const QString &name) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(readFile(name), &error);
  if (error.error != QJsonParseError::NoError)
    throw Exception(QStringLiteral("%1 is not valid JSON: %2 at offset %3")
                        .arg(name, error.errorString())
                        .arg(error.offset));
  if (!doc.isObject())
    throw Exception(QStringLiteral("%1 must hold a JSON object").arg(name));
  return doc.object();
}

// Ids are limited to one to nine digits, so toInt cannot overflow an int: 999999999 is below
// 2147483647. Leading zeros are allowed, so "07" and "7" both become id 7, and QMap::insert keeps
// whichever comes later.
QMap<int, QString> readStrings(const QString &name) {
  static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,9}$"));
  QMap<int, QString> strings;
  const QJsonObject o = readJsonObject(name);
  for (auto it = o.begin(); it != o.end(); ++it) {
    if (!decimal.match(it.key()).hasMatch())
      throw Exception(
          QStringLiteral("%1: the string id \"%2\" is not a decimal number").arg(name, it.key()));
    if (!it.value().isString())
      throw Exception(QStringLiteral("%1: string %2 is not a text").arg(name, it.key()));
    strings.insert(it.key().toInt(), it.value().toString());
  }
  return strings;
}

// Every field is optional and keeps the TVersionRecord default when absent. An unknown key throws,
// so a misspelt field name fails instead of being dropped.
TVersionRecord readVersion(const QString &name) {
  const QJsonObject o = readJsonObject(name);
  TVersionRecord v;
  for (auto it = o.begin(); it != o.end(); ++it) {
    // The conditional expression picks which member to assign, so both version fields share one
    // type check.
    if (it.key() == QLatin1String("FileVersion") || it.key() == QLatin1String("ProductVersion")) {
      if (!it.value().isString())
        throw Exception(QStringLiteral("%1: %2 is not a text").arg(name, it.key()));
      (it.key() == QLatin1String("FileVersion") ? v.FileVersion : v.ProductVersion) =
          it.value().toString();
    } else if (it.key() == QLatin1String("Strings")) {
      if (!it.value().isObject())
        throw Exception(QStringLiteral("%1: Strings is not a JSON object").arg(name));
      const QJsonObject strings = it.value().toObject();
      for (auto s = strings.begin(); s != strings.end(); ++s) {
        if (!s.value().isString())
          throw Exception(QStringLiteral("%1: Strings.%2 is not a text").arg(name, s.key()));
        v.Strings.insert(s.key(), s.value().toString());
      }
    } else {
      throw Exception(QStringLiteral("%1: unknown field \"%2\" (FileVersion, ProductVersion and "
                                     "Strings are known)")
                          .arg(name, it.key()));
    }
  }
  return v;
}

// Writes the UTF-8 bytes directly, so the listing does not depend on the locale's encoding.
void print(const QString &text) {
  const QByteArray bytes = text.toUtf8();
  fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// Ends with 0 even when the executable has no table; only a failure in reading it ends with an
// error.
int list(const QString &exe) {
  const TResourceTable table(exe);
  if (!table.HasTable()) {
    print(QStringLiteral("%1: no resource table\n").arg(exe));
    return 0;
  }
  for (const QString &name : table.RCDataNames())
    print(QStringLiteral("RCDATA %1 %2 bytes\n").arg(name).arg(table.RCDataSize(name)));
  const QMap<int, QString> strings = table.Strings();
  for (auto it = strings.begin(); it != strings.end(); ++it)
    print(QStringLiteral("STRING %1 %2 bytes\n").arg(it.key()).arg(it.value().toUtf8().size()));
  if (const std::optional<TVersionRecord> v = table.Version()) {
    print(QStringLiteral("VERSION FileVersion=%1 ProductVersion=%2\n")
              .arg(v->FileVersion, v->ProductVersion));
    for (auto it = v->Strings.begin(); it != v->Strings.end(); ++it)
      print(QStringLiteral("VERSION %1=%2\n").arg(it.key(), it.value()));
  }
  return 0;
}

int run(const QStringList &args) {
  QString in, out, listFile;
  TResourceSet set;
  // Returns the value and advances i onto it, so the loop's ++i moves to the next option. An
  // option given last, with no value, throws EUsage.
  auto valueOf = [&](qsizetype &i) {
    if (i + 1 >= args.size())
      throw EUsage(QStringLiteral("%1 needs a value").arg(args[i]));
    return args[++i];
  };
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString &a = args[i];
    if (a == QLatin1String("--in")) {
      in = valueOf(i);
    } else if (a == QLatin1String("--out")) {
      out = valueOf(i);
    } else if (a == QLatin1String("--list")) {
      listFile = valueOf(i);
    } else if (a == QLatin1String("--rcdata")) {
      const QString spec = valueOf(i);
      // With no '=', eq is -1 and left(-1) returns the whole spec, so the eq check below catches
      // that case.
      const qsizetype eq = spec.indexOf(QLatin1Char('='));
      const QString name = spec.left(eq).trimmed().toUpper();
      // eq <= 0 catches a missing '=' or an empty name, and the last test catches an empty file
      // part. For "icon=a.bin", eq is 4, the name is ICON and the file is a.bin.
      if (eq <= 0 || name.isEmpty() || eq + 1 >= spec.size())
        throw EUsage(QStringLiteral("--rcdata wants NAME=<file>, not \"%1\"").arg(spec));
      // Names are compared after trimming and upper-casing, so "icon" and "ICON" count as the same
      // resource.
      if (set.RCDataFiles.contains(name))
        throw EUsage(QStringLiteral("the resource %1 is given twice").arg(name));
      set.RCDataFiles.insert(name, spec.mid(eq + 1));
    } else if (a == QLatin1String("--strings")) {
      // The JSON is read while the arguments are parsed, so a bad file stops the run before
      // anything is written. A repeated --strings or --version replaces the earlier one as a
      // whole.
      set.Strings = readStrings(valueOf(i));
    } else if (a == QLatin1String("--version")) {
      set.Version = readVersion(valueOf(i));
    } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      print(QString::fromLatin1(kUsage));
      return 0;
    } else {
      throw EUsage(QStringLiteral("unknown argument \"%1\"").arg(a));
    }
  }
  if (!listFile.isEmpty()) {
    if (!in.isEmpty() || !out.isEmpty())
      throw EUsage(QStringLiteral("--list takes no other argument"));
    return list(listFile);
  }
  if (in.isEmpty() || out.isEmpty())
    throw EUsage(QStringLiteral("--in and --out are required"));
  WriteResourcesToExecutable(in, out, set);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  QStringList args;
  // Arguments are decoded with the locale's encoding, so file names with non-ASCII characters
  // resolve as the shell passed them.
  for (int i = 1; i < argc; ++i)
    args.append(QString::fromLocal8Bit(argv[i]));
  try {
    return run(args);
  } catch (const EUsage &e) {
    fprintf(stderr, "respack: %s\n%s", e.what(), kUsage);
  } catch (const Exception &e) {
    fprintf(stderr, "respack: %s\n", e.what());
  }
  return 1;
}
