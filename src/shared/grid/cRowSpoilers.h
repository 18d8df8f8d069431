// The bookmarks of the selected rows of one grid, kept sorted in the order of its records.
#pragma once

#include <QStringList>
#include <functional>

class TDBGridEh;

class TListOfSpoilers {
public:
  explicit TListOfSpoilers(TDBGridEh *Grid) : Grid(Grid) {}
  ~TListOfSpoilers() { Clear(); }

  QString LastKey;
  bool LastFound = false;
  int LastIndex = -1;
  TDBGridEh *Grid;
  QStringList Bookmarks;
  // When it answers true the list ignores row selection.
  std::function<bool()> IsExcluded;

  // Where Bookmark stands (or would be inserted); True when it is there.
  bool Find(const QString &Bookmark, int &Index);
  // Adds (Select) or removes the grid's current record.
  void SetCurrentSelected(bool Select);
  void Clear();
};
