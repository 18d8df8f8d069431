/*
 * Collects the lines ForEachLine cuts, dropping the empty piece a final break leaves.
 */
#include "platform/TextLines.h"

QStringList TextLines(QStringView Text) {
  QStringList lines;
  ForEachLine(Text, [&lines](QStringView Line) {
    lines.append(Line.toString());
    return true;
  });
  if (lines.last().isEmpty())
    lines.removeLast();
  return lines;
}
