#include "platform/IniFile.h"

#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "platform/SafeFile.h"
#include "platform/TextLines.h"

#include <QFile>
#include <algorithm>
#include <optional>

namespace {

// What the profile routines' 2048-byte buffer leaves of a value.
constexpr qsizetype kMaxValueLength = 2047;

enum class TLineKind { Other, Section, Key };

struct TParsedLine {
  TLineKind Kind = TLineKind::Other;
  QString Name;  // section name or key
  QString Value; // for keys: the text after "=", blanks dropped, quotes kept
};

TParsedLine parseLine(const QString &line) {
  TParsedLine parsed;
  const QString text = line.trimmed();
  if (text.isEmpty() || text.startsWith(QLatin1Char(';')))
    return parsed;
  if (text.startsWith(QLatin1Char('['))) {
    const qsizetype close = text.indexOf(QLatin1Char(']'));
    parsed.Kind = TLineKind::Section;
    parsed.Name = (close < 0 ? text.mid(1) : text.mid(1, close - 1)).trimmed();
    return parsed;
  }
  const qsizetype eq = text.indexOf(QLatin1Char('='));
  if (eq <= 0)
    return parsed; // no key: neither read nor listed
  parsed.Kind = TLineKind::Key;
  parsed.Name = text.left(eq).trimmed();
  parsed.Value = text.mid(eq + 1).trimmed();
  return parsed;
}

// The lines of an INI text in Windows-1251.
QStringList splitLines(const QByteArray &bytes) { return TextLines(FromCp1251(bytes)); }

QString unquote(const QString &value) {
  if (value.size() >= 2) {
    const QChar first = value.front();
    if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
      return value.mid(1, value.size() - 2);
  }
  return value;
}

// Decimal with an optional sign, or hexadecimal after "0x" (or the class library's "$");
// anything else, or a number out of the 32-bit range, is no number.
std::optional<int> parseInteger(const QString &text) {
  QString t = text.trimmed();
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || t.startsWith(QLatin1Char('$'))) {
    t = t.mid(t.startsWith(QLatin1Char('$')) ? 1 : 2);
    if (t.isEmpty() || t.size() > 8)
      return std::nullopt;
    bool ok = false;
    const uint value = t.toUInt(&ok, 16);
    if (!ok || t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-')))
      return std::nullopt;
    return int(value); // eight hex digits wrap into the negative range, as 32-bit values do
  }
  bool ok = false;
  const int value = t.toInt(&ok, 10);
  if (!ok)
    return std::nullopt;
  return value;
}

void checkWritable(const QString &what, const QString &text, const QString &fileName) {
  if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')))
    throw EFileError(QStringLiteral("%1 \"%2\" holds a line break and cannot be written to %3")
                         .arg(what, text.left(40), fileName));
}

} // namespace

struct TIniFile::Impl {
  QString FileName;
  // Set for content held in memory instead of a file.
  std::optional<QStringList> Content;

  // The file's lines as text; a missing or unreadable file has none when reading. Before a
  // write an existing file that cannot be read is an error: rewriting it from nothing would
  // lose its content.
  QStringList load(bool forWrite = false) const {
    if (Content)
      return *Content;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
      if (forWrite && file.exists())
        throw EFileError::CannotRead(FileName, file.errorString());
      return {};
    }
    return splitLines(file.readAll());
  }

  void save(const QStringList &lines) {
    if (Content) {
      Content = lines;
      return;
    }
    QString text;
    for (const QString &line : lines) {
      text += line;
      text += QLatin1String("\r\n");
    }
    TSafeFile file(FileName);
    // An INI file in a folder that only lets its existing files be written is still written.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) || file.write(ToCp1251(text)) < 0 || !file.commit())
      throw EFileError(
          QStringLiteral("Cannot write the file %1: %2").arg(FileName, file.errorString()));
  }

  // Index of the first line of the section's header, -1 when absent.
  static qsizetype findSection(const QStringList &lines, const QString &section) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
      const TParsedLine p = parseLine(lines[i]);
      if (p.Kind == TLineKind::Section && SameName(p.Name, section))
        return i;
    }
    return -1;
  }

  // One past the section's last line (the next header or the end of the file).
  static qsizetype sectionEnd(const QStringList &lines, qsizetype header) {
    qsizetype i = header + 1;
    while (i < lines.size() && parseLine(lines[i]).Kind != TLineKind::Section)
      ++i;
    return i;
  }

  static qsizetype findKey(const QStringList &lines, qsizetype header, const QString &ident) {
    const qsizetype end = sectionEnd(lines, header);
    for (qsizetype i = header + 1; i < end; ++i) {
      const TParsedLine p = parseLine(lines[i]);
      if (p.Kind == TLineKind::Key && SameName(p.Name, ident))
        return i;
    }
    return -1;
  }

  // Lines with each section once and each key once in its section: the lines of a repeated
  // section go to the end of the first, a repeated key's line replaces the earlier one.
  static QStringList mergeRepeated(const QStringList &lines) {
    QStringList merged;
    qsizetype header = -1; // the current section's header in merged; -1 before any
    for (const QString &line : lines) {
      const TParsedLine p = parseLine(line);
      if (p.Kind == TLineKind::Section) {
        header = findSection(merged, p.Name);
        if (header < 0) {
          merged.append(line);
          header = merged.size() - 1;
        }
        continue;
      }
      if (header < 0) {
        merged.append(line);
        continue;
      }
      if (p.Kind == TLineKind::Key)
        if (const qsizetype known = findKey(merged, header, p.Name); known >= 0) {
          merged[known] = line;
          continue;
        }
      merged.insert(sectionEnd(merged, header), line);
    }
    return merged;
  }

  std::optional<QString> rawValue(const QString &section, const QString &ident) const {
    const QStringList lines = load();
    const qsizetype header = findSection(lines, section);
    if (header < 0)
      return std::nullopt;
    const qsizetype key = findKey(lines, header, ident);
    if (key < 0)
      return std::nullopt;
    return parseLine(lines[key]).Value;
  }
};

TIniFile::TIniFile(const QString &FileName) : d(std::make_unique<Impl>()) {
  d->FileName = FileName;
}

TIniFile TIniFile::FromBytes(const QByteArray &Content, TRepeated Repeated) {
  TIniFile ini{QString()};
  const QStringList lines = splitLines(Content);
  ini.d->Content = Repeated == TRepeated::Merged ? Impl::mergeRepeated(lines) : lines;
  return ini;
}

QStringList TIniFile::RepeatedKeys(const QByteArray &Content) {
  QStringList repeated;
  QList<QPair<QString, QStringList>> seen; // section, its keys (first spellings)
  qsizetype current = -1;
  for (const QString &line : splitLines(Content)) {
    const TParsedLine p = parseLine(line);
    if (p.Kind == TLineKind::Section) {
      current = -1;
      for (qsizetype i = 0; i < seen.size() && current < 0; ++i)
        if (SameName(seen[i].first, p.Name))
          current = i;
      if (current < 0) {
        seen.append({p.Name, {}});
        current = seen.size() - 1;
      }
      continue;
    }
    if (p.Kind != TLineKind::Key || current < 0)
      continue;
    QStringList &keys = seen[current].second;
    const auto known = std::find_if(keys.cbegin(), keys.cend(),
                                    [&p](const QString &Key) { return SameName(Key, p.Name); });
    if (known == keys.cend()) {
      keys.append(p.Name);
      continue;
    }
    const QString entry = QStringLiteral("[%1] %2").arg(seen[current].first, *known);
    if (!repeated.contains(entry))
      repeated.append(entry);
  }
  return repeated;
}

TIniFile::~TIniFile() = default;

TIniFile::TIniFile(TIniFile &&) noexcept = default;

const QString &TIniFile::FileName() const { return d->FileName; }

QString TIniFile::ReadString(const QString &Section, const QString &Ident,
                             const QString &Default) const {
  const std::optional<QString> raw = d->rawValue(Section, Ident);
  const QString value = raw ? unquote(*raw) : Default;
  return value.left(kMaxValueLength);
}

int TIniFile::ReadInteger(const QString &Section, const QString &Ident, int Default) const {
  const std::optional<QString> raw = d->rawValue(Section, Ident);
  if (!raw)
    return Default;
  return parseInteger(unquote(*raw).left(kMaxValueLength)).value_or(Default);
}

bool TIniFile::ReadBool(const QString &Section, const QString &Ident, bool Default) const {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString &Section, const QString &Ident, double Default) const {
  const std::optional<QString> raw = d->rawValue(Section, Ident);
  if (!raw)
    return Default;
  QString text = unquote(*raw).left(kMaxValueLength).trimmed();
  text.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double value = text.toDouble(&ok);
  return ok ? value : Default;
}

void TIniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value) {
  checkWritable(QStringLiteral("The section name"), Section, d->FileName);
  checkWritable(QStringLiteral("The key"), Ident, d->FileName);
  checkWritable(QStringLiteral("The value of ") + Ident, Value, d->FileName);
  if (Ident.trimmed().isEmpty() || Ident.contains(QLatin1Char('=')) ||
      Section.contains(QLatin1Char(']')))
    throw EFileError(QStringLiteral("The key \"%1\" of section [%2] cannot be written to %3")
                         .arg(Ident, Section, d->FileName));
  QStringList lines = d->load(true);
  const QString entry = Ident.trimmed() + QLatin1Char('=') + Value;
  const qsizetype header = Impl::findSection(lines, Section);
  if (header < 0) {
    lines.append(QLatin1Char('[') + Section + QLatin1Char(']'));
    lines.append(entry);
  } else if (const qsizetype key = Impl::findKey(lines, header, Ident); key >= 0) {
    // The key keeps the spelling it has in the file.
    lines[key] = parseLine(lines[key]).Name + QLatin1Char('=') + Value;
  } else {
    // After the section's last non-blank line, so blank lines between sections stay there.
    qsizetype at = Impl::sectionEnd(lines, header);
    while (at > header + 1 && lines[at - 1].trimmed().isEmpty())
      --at;
    lines.insert(at, entry);
  }
  d->save(lines);
}

void TIniFile::WriteInteger(const QString &Section, const QString &Ident, int Value) {
  WriteString(Section, Ident, QString::number(Value));
}

void TIniFile::WriteBool(const QString &Section, const QString &Ident, bool Value) {
  WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::SectionExists(const QString &Section) const {
  return Impl::findSection(d->load(), Section) >= 0;
}

bool TIniFile::ValueExists(const QString &Section, const QString &Ident) const {
  return d->rawValue(Section, Ident).has_value();
}

QStringList TIniFile::ReadSections() const {
  QStringList names;
  for (const QString &line : d->load()) {
    const TParsedLine p = parseLine(line);
    if (p.Kind != TLineKind::Section)
      continue;
    bool seen = false;
    for (const QString &name : names)
      seen = seen || SameName(name, p.Name);
    if (!seen)
      names.append(p.Name);
  }
  return names;
}

QStringList TIniFile::ReadSection(const QString &Section) const {
  const QStringList lines = d->load(true);
  QStringList keys;
  const qsizetype header = Impl::findSection(lines, Section);
  if (header < 0)
    return keys;
  const qsizetype end = Impl::sectionEnd(lines, header);
  for (qsizetype i = header + 1; i < end; ++i) {
    const TParsedLine p = parseLine(lines[i]);
    if (p.Kind == TLineKind::Key)
      keys.append(p.Name);
  }
  return keys;
}

void TIniFile::EraseSection(const QString &Section) {
  QStringList lines = d->load(true);
  bool changed = false;
  for (qsizetype header = Impl::findSection(lines, Section); header >= 0;
       header = Impl::findSection(lines, Section)) {
    lines.erase(lines.begin() + header, lines.begin() + Impl::sectionEnd(lines, header));
    changed = true;
  }
  if (changed)
    d->save(lines);
}

void TIniFile::DeleteKey(const QString &Section, const QString &Ident) {
  QStringList lines = d->load(true);
  const qsizetype header = Impl::findSection(lines, Section);
  if (header < 0)
    return;
  const qsizetype key = Impl::findKey(lines, header, Ident);
  if (key < 0)
    return;
  lines.removeAt(key);
  d->save(lines);
}
