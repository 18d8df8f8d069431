#include "platform/CodePage.h"

#include <QList>
#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace {

// The Unicode side of every conversion: UTF-32 in host order, one unit per character, so a
// character that the other side cannot hold is skipped as one fixed-size unit.
constexpr const char *kUnicode = "UTF-32LE";

class TIconv {
public:
  TIconv(const QString &to, const QString &from)
      : FHandle(iconv_open(to.toLatin1().constData(), from.toLatin1().constData())) {}
  ~TIconv() {
    if (valid())
      iconv_close(FHandle);
  }
  TIconv(const TIconv &) = delete;
  TIconv &operator=(const TIconv &) = delete;
  bool valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
  iconv_t handle() const { return FHandle; }

private:
  iconv_t FHandle;
};

QByteArray toUtf32(const QString &text) {
  const QList<uint> codes = text.toUcs4();
  QByteArray bytes;
  bytes.reserve(codes.size() * 4);
  for (uint code : codes) {
    bytes.append(char(code & 0xFF));
    bytes.append(char((code >> 8) & 0xFF));
    bytes.append(char((code >> 16) & 0xFF));
    bytes.append(char((code >> 24) & 0xFF));
  }
  return bytes;
}

QString fromUtf32(const QByteArray &bytes) {
  QList<uint> codes;
  codes.reserve(bytes.size() / 4);
  for (qsizetype i = 0; i + 3 < bytes.size(); i += 4) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + i);
    codes.append(uint(p[0]) | uint(p[1]) << 8 | uint(p[2]) << 16 | uint(p[3]) << 24);
  }
  return QString::fromUcs4(reinterpret_cast<const char32_t *>(codes.constData()), codes.size());
}

// Runs the whole input through iconv; an input unit that cannot be converted (unit bytes
// long on the input side) is replaced by Replacement in the output and skipped.
QByteArray convert(const TIconv &cd, const QByteArray &input, int unit,
                   const QByteArray &replacement) {
  QByteArray output;
  if (input.isEmpty())
    return output;
  output.resize(input.size() * 4 + 16);
  char *in = const_cast<char *>(input.constData());
  size_t inLeft = size_t(input.size());
  size_t done = 0;
  iconv(cd.handle(), nullptr, nullptr, nullptr, nullptr);
  while (inLeft > 0) {
    char *out = output.data() + done;
    size_t outLeft = size_t(output.size()) - done;
    const size_t rc = iconv(cd.handle(), &in, &inLeft, &out, &outLeft);
    done = size_t(output.size()) - outLeft;
    if (rc != size_t(-1))
      break;
    if (errno == E2BIG) {
      output.resize(output.size() * 2);
      continue;
    }
    // EILSEQ (no such character on the other side) or EINVAL (an incomplete sequence at the
    // end): one unit becomes the replacement and the conversion goes on after it.
    const size_t skip = std::min<size_t>(size_t(unit), inLeft);
    in += skip;
    inLeft -= skip;
    if (size_t(output.size()) - done < size_t(replacement.size()) + 16)
      output.resize(output.size() * 2 + replacement.size());
    memcpy(output.data() + done, replacement.constData(), size_t(replacement.size()));
    done += size_t(replacement.size());
  }
  // Flush any shift state of stateful charsets.
  for (;;) {
    char *out = output.data() + done;
    size_t outLeft = size_t(output.size()) - done;
    if (iconv(cd.handle(), nullptr, nullptr, &out, &outLeft) != size_t(-1)) {
      done = size_t(output.size()) - outLeft;
      break;
    }
    if (errno != E2BIG)
      break;
    output.resize(output.size() * 2);
  }
  output.resize(qsizetype(done));
  return output;
}

} // namespace

QByteArray ToCharset(const QString &Text, const QString &Charset) {
  TIconv cd(Charset, QString::fromLatin1(kUnicode));
  if (!cd.valid()) {
    // A charset iconv does not know: plain ASCII is the one safe subset.
    QByteArray out;
    for (QChar c : Text)
      out.append(c.unicode() < 0x80 ? char(c.unicode()) : '?');
    return out;
  }
  return convert(cd, toUtf32(Text), 4, QByteArrayLiteral("?"));
}

QString FromCharset(const QByteArray &Bytes, const QString &Charset) {
  TIconv cd(QString::fromLatin1(kUnicode), Charset);
  if (!cd.valid()) {
    QString out;
    for (char c : Bytes)
      out.append((uchar(c) < 0x80) ? QChar(uchar(c)) : QChar(u'?'));
    return out;
  }
  // A byte the charset leaves undefined becomes "?" (one UTF-32 unit).
  static const QByteArray question("?\0\0\0", 4);
  return fromUtf32(convert(cd, Bytes, 1, question));
}

QByteArray ToCp1251(const QString &Text) { return ToCharset(Text, QStringLiteral("CP1251")); }
QString FromCp1251(const QByteArray &Bytes) { return FromCharset(Bytes, QStringLiteral("CP1251")); }

namespace {

// The text of each of the 256 bytes in Windows-1251, as FromCp1251 reads them.
const QString &cp1251Table() {
  static const QString table = [] {
    QByteArray bytes(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
      bytes[i] = char(i);
    return FromCp1251(bytes);
  }();
  return table;
}

// The Windows-1251 byte of each UTF-16 unit, '?' for those the code page cannot hold: the
// reverse of cp1251Table, whose undefined bytes read as '?' and are not taken back.
const std::array<char, 0x10000> &cp1251Bytes() {
  static const std::array<char, 0x10000> table = [] {
    std::array<char, 0x10000> bytes;
    bytes.fill('?');
    const QString &chars = cp1251Table();
    for (int b = 0; b < chars.size(); ++b)
      if (chars.at(b) != u'?' || b == '?')
        bytes[chars.at(b).unicode()] = char(b);
    return bytes;
  }();
  return table;
}

} // namespace

void AppendCp1251(QStringView Text, QByteArray &Bytes) {
  // Writing the log of an item of 100 MiB of comment lines through iconv (by way of UTF-32)
  // took two thirds of the program's run: 33.8 s end to end, 11.1 s by table (big_item_bench).
  if (cp1251Table().size() != 256) {
    Bytes += ToCp1251(Text.toString());
    return;
  }
  const std::array<char, 0x10000> &table = cp1251Bytes();
  const qsizetype start = Bytes.size();
  Bytes.resize(start + Text.size());
  char *out = Bytes.data() + start;
  const qsizetype n = Text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = Text[i];
    // A character beyond the 16-bit range is one "?", as it is one character.
    if (c.isHighSurrogate() && i + 1 < n && Text[i + 1].isLowSurrogate()) {
      ++i;
      *out++ = '?';
      continue;
    }
    *out++ = table[c.unicode()];
  }
  Bytes.truncate(out - Bytes.constData());
}

void FromCp1251Into(QByteArrayView Bytes, QString &Text) {
  const QString &table = cp1251Table();
  // Every byte stands for one character; a conversion that reads them otherwise gets the whole.
  if (table.size() != 256) {
    Text = FromCp1251(Bytes.toByteArray());
    return;
  }
  Text.resize(Bytes.size());
  QChar *out = Text.data();
  for (const char c : Bytes)
    *out++ = table.at(uchar(c));
}

qint64 Cp1251Utf8Size(QByteArrayView Bytes) {
  static const auto widths = [] {
    std::array<quint8, 256> table{};
    const QString &text = cp1251Table();
    for (int i = 0; i < 256; ++i)
      table[i] = quint8(i < text.size() ? QString(text.at(i)).toUtf8().size() : 3);
    return table;
  }();
  qint64 size = 0;
  for (const char c : Bytes)
    size += widths[uchar(c)];
  return size;
}
QByteArray ToCp866(const QString &Text) { return ToCharset(Text, QStringLiteral("CP866")); }
QString FromCp866(const QByteArray &Bytes) { return FromCharset(Bytes, QStringLiteral("CP866")); }

QString ConsoleCharset() {
  // The charset the environment asks for (LC_ALL, LC_CTYPE, LANG), read through a private
  // locale object: the answer is the same as nl_langinfo(CODESET) after the program's
  // setlocale(LC_CTYPE, ""), and the process-wide locale is left as it is.
  QString name;
  if (locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(0))) {
    name = QString::fromLatin1(nl_langinfo_l(CODESET, loc));
    freelocale(loc);
  } else {
    // The environment names a locale that is not installed: the current one answers.
    name = QString::fromLatin1(nl_langinfo(CODESET));
  }
  // The plain C locale names ASCII; terminals today are UTF-8 and Qt reads the C locale as
  // UTF-8 too, so Cyrillic messages are not turned into question marks.
  if (name.isEmpty() || name == QLatin1String("ANSI_X3.4-1968") || name == QLatin1String("ASCII"))
    return QStringLiteral("UTF-8");
  return name;
}
