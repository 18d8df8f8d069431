// Readers of the files a grid exports, written apart from the exporting code: each file read
// back into a table of cell texts, as a program of its format would read it.
#pragma once

#include "platform/CodePage.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QtEndian>
#include <cctype>
#include <cstring>
#include <gtest/gtest.h>

using TTable = QList<QStringList>;

// RFC 4180 reader over Windows-1251 bytes.
inline TTable readCsv(const QByteArray &Data, QChar Separator) {
  const QString text = FromCp1251(Data);
  TTable rows;
  QStringList row;
  QString cell;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
        cell += c;
        ++i;
      } else if (c == QLatin1Char('"')) {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == QLatin1Char('"')) {
      quoted = true;
    } else if (c == Separator) {
      row << cell;
      cell.clear();
    } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
      row << cell;
      rows << row;
      row.clear();
      cell.clear();
      ++i;
    } else {
      cell += c;
    }
  }
  EXPECT_FALSE(quoted) << "an unclosed quote";
  return rows;
}

// BIFF2 reader: the records from BOF to EOF, number and label cells into a table of texts
// (numbers written back with QString::number); Windows-1251 labels by the CODEPAGE record.
inline TTable readXls(const QByteArray &Data) {
  TTable rows;
  qsizetype at = 0;
  bool bof = false, eof = false;
  int codePage = 0;
  while (at + 4 <= Data.size()) {
    const quint16 id = qFromLittleEndian<quint16>(Data.constData() + at);
    const quint16 size = qFromLittleEndian<quint16>(Data.constData() + at + 2);
    const QByteArray body = Data.mid(at + 4, size);
    EXPECT_EQ(body.size(), size) << "a record cut short";
    at += 4 + size;
    if (id == 0x0009)
      bof = qFromLittleEndian<quint16>(body.constData()) == 2;
    else if (id == 0x0042)
      codePage = qFromLittleEndian<quint16>(body.constData());
    else if (id == 0x000A)
      eof = true;
    else if (id == 0x0003 || id == 0x0004) {
      const int r = qFromLittleEndian<quint16>(body.constData());
      const int c = qFromLittleEndian<quint16>(body.constData() + 2);
      // A worksheet of this version has 16,384 rows and 256 columns; a cell given twice is a
      // row number that wrapped round.
      EXPECT_LT(r, 16384) << "a row beyond the sheet";
      EXPECT_LT(c, 256) << "a column beyond the sheet";
      EXPECT_TRUE(r >= rows.size() || c >= rows[r].size() || rows[r][c].isNull())
          << "cell " << r << "," << c << " written twice";
      QString value;
      if (id == 0x0003) {
        double number = 0;
        std::memcpy(&number, body.constData() + 7, 8);
        value = QStringLiteral("#") + QString::number(number);
      } else {
        const int length = quint8(body[7]);
        EXPECT_EQ(body.size(), 8 + length) << "a label's length";
        value = FromCp1251(body.mid(8, length));
      }
      while (rows.size() <= r)
        rows << QStringList();
      while (rows[r].size() <= c)
        rows[r] << QString();
      if (value.isNull())
        value = QStringLiteral(""); // written, if empty
      rows[r][c] = value;
    }
  }
  EXPECT_TRUE(bof && eof) << "a BIFF2 worksheet from BOF to EOF";
  EXPECT_EQ(codePage, 1251);
  EXPECT_EQ(at, Data.size()) << "nothing behind the records";
  return rows;
}

// A small RTF reader: groups, control words, \'hh in Windows-1251, \uN with one fallback
// character; a reader that knows only the code page (Unicode false) ignores \uN and reads the
// fallback. Cells end at \cell, rows at \row; the font table is skipped.
inline TTable readRtf(const QByteArray &Data, bool Unicode) {
  TTable rows;
  QStringList row;
  QByteArray cellBytes; // code-page bytes
  QString cell;
  auto flushBytes = [&]() {
    cell += FromCp1251(cellBytes);
    cellBytes.clear();
  };
  int depth = 0, skipDepth = -1, skipFallback = 0;
  for (qsizetype i = 0; i < Data.size();) {
    const char ch = Data[i];
    if (ch == '{') {
      ++depth;
      ++i;
      continue;
    }
    if (ch == '}') {
      if (depth == skipDepth)
        skipDepth = -1;
      --depth;
      ++i;
      continue;
    }
    if (ch == '\\') {
      ++i;
      if (Data[i] == '\'') {
        const char byte = char(Data.mid(i + 1, 2).toInt(nullptr, 16));
        i += 3;
        if (skipFallback > 0) {
          --skipFallback;
          continue;
        }
        if (skipDepth < 0)
          cellBytes += byte;
        continue;
      }
      if (!std::isalpha(static_cast<unsigned char>(Data[i]))) {
        if (skipDepth < 0)
          cellBytes += Data[i];
        ++i;
        continue;
      }
      QByteArray word;
      while (i < Data.size() && std::isalpha(static_cast<unsigned char>(Data[i])))
        word += Data[i++];
      QByteArray number;
      while (i < Data.size() &&
             (Data[i] == '-' || std::isdigit(static_cast<unsigned char>(Data[i]))))
        number += Data[i++];
      if (i < Data.size() && Data[i] == ' ')
        ++i;
      if (word == "fonttbl")
        skipDepth = depth;
      if (skipDepth >= 0)
        continue;
      if (word == "u" && Unicode) {
        flushBytes();
        cell += QChar(ushort(number.toShort()));
        skipFallback = 1;
      } else if (word == "cell") {
        flushBytes();
        row << cell;
        cell.clear();
      } else if (word == "row") {
        rows << row;
        row.clear();
      }
      continue;
    }
    ++i;
    if (ch == '\r' || ch == '\n' || skipDepth >= 0)
      continue;
    if (skipFallback > 0) {
      --skipFallback;
      continue;
    }
    cellBytes += ch;
  }
  return rows;
}

// The first table of an HTML page as QTextDocument reads it.
inline TTable readHtml(const QByteArray &Data) {
  QTextDocument document;
  document.setHtml(QString::fromUtf8(Data));
  TTable rows;
  for (QTextFrame *frame : document.rootFrame()->childFrames())
    if (auto *table = qobject_cast<QTextTable *>(frame)) {
      for (int r = 0; r < table->rows(); ++r) {
        QStringList row;
        for (int c = 0; c < table->columns(); ++c) {
          const QTextTableCell cell = table->cellAt(r, c);
          QTextCursor cursor = cell.firstCursorPosition();
          cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
          row << cursor.selectedText();
        }
        rows << row;
      }
      break;
    }
  return rows;
}
