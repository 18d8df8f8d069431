#include "platform/CodePage.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

namespace {

struct CodePageCase {
  const char *text;    // UTF-8
  QByteArray cp1251;   // expected bytes; the text comes back from them unchanged
  QByteArray cp866;    // expected bytes
  bool cp866RoundTrip; // false where CP866 lacks a letter and writes "?"
};

const CodePageCase kCases[] = {
    {"", QByteArray(), QByteArray(), true},
    {"abc 123", QByteArray("abc 123"), QByteArray("abc 123"), true},
    {"Привіт", QByteArray("\xCF\xF0\xE8\xE2\xB3\xF2"), QByteArray("\x8F\xE0\xA8\xA2?\xE2"), false},
    {"І", QByteArray("\xB2"), QByteArray("?"), false},
    {"і", QByteArray("\xB3"), QByteArray("?"), false},
    {"Єє Її", QByteArray("\xAA\xBA \xAF\xBF"), QByteArray("\xF2\xF3 \xF4\xF5"), true},
    {"Ёё", QByteArray("\xA8\xB8"), QByteArray("\xF0\xF1"), true},
    {"№", QByteArray("\xB9"), QByteArray("\xFC"), true},
    {"€", QByteArray("\x88"), QByteArray("?"), false},
    // Characters neither code page holds become one "?" each, whatever their UTF-16 length.
    {"a中b😀c", QByteArray("a?b?c"), QByteArray("a?b?c"), false},
};

TEST(CodePage, ConvertsBothWaysAsTheCodePagesDefine) {
  for (const CodePageCase &c : kCases) {
    const QString text = QString::fromUtf8(c.text);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ToCp1251(text), c.cp1251);
    EXPECT_EQ(ToCp866(text), c.cp866);
    if (!c.cp1251.contains('?')) {
      EXPECT_EQ(FromCp1251(c.cp1251), text);
    }
    if (c.cp866RoundTrip) {
      EXPECT_EQ(FromCp866(c.cp866), text);
    }
  }
}

TEST(CodePage, UndefinedBytesReadAsQuestionMarks) {
  // 0x98 is the one byte Windows-1251 leaves undefined.
  EXPECT_EQ(FromCp1251(QByteArray("a\x98z")), QStringLiteral("a?z"));
  // Every other byte of Windows-1251 maps to a character and back.
  for (int b = 0; b < 256; ++b) {
    if (b == 0x98)
      continue;
    const QByteArray one(1, char(b));
    EXPECT_EQ(ToCp1251(FromCp1251(one)), one) << "byte " << b;
  }
}

// The piece-at-a-time twin decodes every byte as the whole conversion does, in a room reused
// from a longer and a shorter piece before.
TEST(CodePage, DecodingIntoARoomAgreesWithTheWholeConversion) {
  QByteArray all(256, Qt::Uninitialized);
  for (int b = 0; b < 256; ++b)
    all[b] = char(b);
  QString room = QString(300, QLatin1Char('x'));
  FromCp1251Into(QByteArrayView(all), room);
  EXPECT_EQ(room, FromCp1251(all));
  FromCp1251Into(QByteArrayView("\xCF\xF0\xE8"), room);
  EXPECT_EQ(room, QStringLiteral("При"));
  FromCp1251Into(QByteArrayView(), room);
  EXPECT_EQ(room, QString());
}

// The table encoder against the charset converter, for every 16-bit character one by one (those
// the code page lacks included), a character beyond them, a lone half of one, and a text appended
// to bytes already there.
TEST(CodePage, EncodingByTableAgreesWithTheCharsetConverter) {
  for (uint c = 0; c < 0x10000; ++c) {
    const QString one = QChar(char16_t(c));
    QByteArray bytes;
    AppendCp1251(one, bytes);
    ASSERT_EQ(bytes, ToCp1251(one)) << "U+" << std::hex << c;
  }
  const QString mixed = QStringLiteral("Привіт, світ — № 5 €\r\n") +
                        QString::fromUcs4(U"\U0001F600") + QChar(0xD800) + QStringLiteral("ї") +
                        QChar(0xDC00);
  QByteArray bytes("head:");
  AppendCp1251(mixed, bytes);
  EXPECT_EQ(bytes, QByteArray("head:") + ToCp1251(mixed));
  EXPECT_EQ(bytes, QByteArray("head:\xCF\xF0\xE8\xE2\xB3\xF2, \xF1\xE2\xB3\xF2 \x97 \xB9 5 "
                              "\x88\r\n??\xBF?"));
}

// The size in UTF-8 counted from the bytes, against sizes counted by hand from the charset's
// table, and against the decoded text written in UTF-8. All 256 bytes: 128 ASCII, 64 Cyrillic
// letters of two bytes, 18 punctuation marks above U+07FF of three (the quotes, dashes, dagger,
// ellipsis, per mille, euro, trade mark, numero), 45 other marks of two, and 0x98, which the
// charset leaves undefined, as "?".
TEST(CodePage, UTF8SizeOfWindows1251Bytes) {
  QByteArray all(256, Qt::Uninitialized);
  for (int b = 0; b < 256; ++b)
    all[b] = char(b);
  const struct {
    QByteArray Bytes;
    qsizetype Utf8Size;
  } cases[] = {{QByteArray(), 0},
               {QByteArray("plain"), 5},
               {QByteArray("\xCF\xF0\xE8"), 6}, // "При"
               {QByteArray("\x88\xB9"), 6},     // "€№"
               {QByteArray("\x98"), 1},
               {all, 128 + 64 * 2 + 18 * 3 + 45 * 2 + 1}};
  for (const auto &c : cases) {
    EXPECT_EQ(Cp1251Utf8Size(c.Bytes), c.Utf8Size) << c.Bytes.toHex().constData();
    EXPECT_EQ(Cp1251Utf8Size(c.Bytes), FromCp1251(c.Bytes).toUtf8().size())
        << c.Bytes.toHex().constData();
  }
}

TEST(CodePage, NamedCharsetsAndUnknownNames) {
  EXPECT_EQ(ToCharset(QStringLiteral("Ї"), QStringLiteral("UTF-8")), QByteArray("\xD0\x87"));
  EXPECT_EQ(FromCharset(QByteArray("\xD0\x87"), QStringLiteral("UTF-8")), QStringLiteral("Ї"));
  // An invalid UTF-8 byte does not stop the conversion.
  EXPECT_EQ(FromCharset(QByteArray("a\xFFz"), QStringLiteral("UTF-8")), QStringLiteral("a?z"));
  // A charset iconv does not know keeps ASCII and nothing else.
  EXPECT_EQ(ToCharset(QStringLiteral("ok Ї"), QStringLiteral("NO-SUCH-CHARSET")),
            QByteArray("ok ?"));
}

TEST(CodePage, ConsoleCharsetFollowsTheEnvironmentLocale) {
  ScopedEnv lcAll("LC_ALL", QByteArray("C"));
  // The plain C locale counts as UTF-8.
  EXPECT_EQ(ConsoleCharset(), QStringLiteral("UTF-8"));
  ScopedEnv lcAll2("LC_ALL", QByteArray("C.UTF-8"));
  EXPECT_EQ(ConsoleCharset(), QStringLiteral("UTF-8"));
}

} // namespace
