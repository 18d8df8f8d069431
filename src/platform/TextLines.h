// Where a line of text ends, decided once for every text the system cuts into lines (scripts,
// their log entries, INI files, report indexes): at CR LF, at CR alone or at LF alone.
#pragma once

#include <QStringList>
#include <QStringView>

// Hands every line of Text to Sink (a callable taking a view of the same kind as Text and
// returning false to stop), the piece after the last line break included: a final line break
// leaves an empty last line. Text is text (QStringView) or bytes of a single-byte code page
// (QByteArrayView). False when Sink stopped.
template <typename TView, typename TSink> bool ForEachLine(TView Text, TSink &&Sink) {
  qsizetype start = 0;
  const qsizetype n = Text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const auto c = Text[i];
    if (c != u'\r' && c != u'\n')
      continue;
    if (!Sink(Text.sliced(start, i - start)))
      return false;
    if (c == u'\r' && i + 1 < n && Text[i + 1] == u'\n')
      ++i;
    start = i + 1;
  }
  return Sink(Text.sliced(start));
}

// The 1-based line of Text that holds the unit at At, lines cut as ForEachLine cuts them: a line
// break belongs to the line it ends (both units of a CR LF). At the text's size: its last line.
template <typename TView> qsizetype LineOf(TView Text, qsizetype At) {
  qsizetype line = 0;
  ForEachLine(Text, [&](TView Line) {
    if (Line.data() - Text.data() > At)
      return false;
    ++line;
    return true;
  });
  return line;
}

// The lines of Text as a string list holds them: a final line break adds no empty line, so an
// empty text has none.
QStringList TextLines(QStringView Text);
