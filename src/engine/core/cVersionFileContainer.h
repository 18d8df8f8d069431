// The items of one version folder of an upgrade archive, in groups by sub-folder, the groups
// ordered by the priority the manifest gives them, and the walk over those groups.
#pragma once

#include "engine/core/cPatchExecIntf.h"

#include <QList>
#include <QString>
#include <memory>

// One item of a group: its upper-case file name and the index of its archive entry.
struct TItemEntry {
  QString Name;
  int Index = -1;
};
using TItemList = QList<TItemEntry>;

// The ordered walk over the groups of one version folder; the caller passes the current key
// back to Next. The item lists handed out are the container's own.
class IPriorIterator {
public:
  virtual ~IPriorIterator() = default;
  // The group with the lowest priority key, its items in name order.
  virtual void First(QString &GroupName, const TItemList *&Items, QString &Key) = 0;
  // False when CurrentKey is the last key (the out arguments stay unchanged); else the next group.
  virtual bool Next(const QString &CurrentKey, QString &GroupName, QString &Key,
                    const TItemList *&Items) = 0;
};

// Priority key of a group: the priority in decimal, padded on the left with "0" to 7 characters.
QString PriorityKey(int32_t Priority);

class TcVersionFileContainer {
public:
  // The checker (the algorithm) must outlive the container; nullptr gives every group priority 0.
  explicit TcVersionFileContainer(IPriorityChecker *Checker);
  ~TcVersionFileContainer();

  void SetName(const QString &Name);
  const QString &Name() const { return FName; }
  // Adds an entry named relative to the version folder ("SUB\010_A.SQL" or "010_A.SQL").
  void AddFile(const QString &RelativeName, int EntryIndex);
  std::shared_ptr<IPriorIterator> GetIterator();

  int GroupCount() const { return FGroups.size(); }

private:
  friend class TcIPriorIterator;
  struct TGroup {
    QString Name;
    TItemList Items;
  };
  struct TPriority {
    QString Key;
    int Group = -1;
  };
  void SortGroup(int Group);

  QString FName;
  QList<TGroup> FGroups;
  QList<TPriority> FPriorities; // sorted by key
  IPriorityChecker *FChecker;
  std::shared_ptr<IPriorIterator> FIterator;
};

class TcIPriorIterator : public IPriorIterator {
public:
  explicit TcIPriorIterator(TcVersionFileContainer *Container);
  void First(QString &GroupName, const TItemList *&Items, QString &Key) override;
  bool Next(const QString &CurrentKey, QString &GroupName, QString &Key,
            const TItemList *&Items) override;

private:
  void HandOut(int PriorityIndex, QString &GroupName, const TItemList *&Items, QString &Key);
  TcVersionFileContainer *FContainer;
};
