/*
 * Keeps a grid's selected-row bookmarks ordered by the grid's CompareBookmarks, so Find is a
 * binary search. Find caches its last key and answer, and each change to the list sets LastIndex
 * to -1 to drop that cache.
 */
#include "shared/grid/cRowSpoilers.h"

#include "shared/grid/DBGridEh.h"

bool TListOfSpoilers::Find(const QString &Bookmark, int &Index) {
  // A repeated key is answered from the cache unless LastIndex is -1.
  if (Bookmark == LastKey && LastIndex >= 0) {
    Index = LastIndex;
    return LastFound;
  }
  int low = 0, high = int(Bookmarks.size()) - 1;
  bool found = false;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int order = Grid->CompareBookmarks(Bookmarks[middle], Bookmark);
    if (order < 0)
      low = middle + 1;
    else {
      high = middle - 1;
      // On a match, low stops on it and high drops below it, so the loop ends with Index at the
      // match. With [A, C], searching C gives 1 and found; searching B also gives 1, but not
      // found.
      if (order == 0) {
        found = true;
        low = middle;
      }
    }
  }
  Index = low;
  LastKey = Bookmark;
  LastIndex = Index;
  LastFound = found;
  return found;
}

void TListOfSpoilers::SetCurrentSelected(bool Select) {
  TOracleDataSet *ds = Grid->DataSet();
  if (!ds || !ds->Active())
    return;
  const QString bookmark = BookmarkText(ds->GetBookmark());
  int index = 0;
  const bool found = Find(bookmark, index);
  if (Select)
    Bookmarks.insert(index, bookmark);
  else if (found && index < Bookmarks.size())
    Bookmarks.removeAt(index); // a bookmark not in the list leaves the list as it is
  LastIndex = -1;              // the list changed under the cache
}

void TListOfSpoilers::Clear() {
  Bookmarks.clear();
  LastIndex = -1;
}
