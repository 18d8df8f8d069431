// The grid commander every base form owns: it gives the form's data grids one look, a popup
// menu of grid commands and Ctrl+E export, and keeps each grid's column layout and sort order
// per user in the registry store.
#pragma once

#include "shared/form/fTempl.h"
#include "shared/grid/DBGridEh.h"

#include <QList>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <vector>

class TColumnEh;
class TPreference;

struct TGridInfo {
  TGridOptions Options = 0;
  TDBGridEh *Grid = nullptr;
  QString DefaultOrderBy;
  bool HasDefaultOrderBy = false;
  TGridKeyEvent SavedOnKeyDown;
};

// The registered grids in registration order, found by component name.
class TGridInfoList {
public:
  int Count() const { return int(FItems.size()); }
  TGridInfo *Items(int Index) const { return FItems[size_t(Index)].get(); }
  TGridInfo *Add(TDBGridEh *Grid);
  int IndexOf(const TDBGridEh *Grid) const;
  int IndexOfName(const QString &Name) const;
  void Delete(int Index) { FItems.erase(FItems.begin() + Index); }

private:
  std::vector<std::unique_ptr<TGridInfo>> FItems;
};

class TGridCommander;

class TGridPrefCustom {
public:
  explicit TGridPrefCustom(TGridCommander *Commander) : Commander(Commander) {}
  virtual ~TGridPrefCustom() = default;
  TGridCommander *Commander;
  QString OldFormKey;
  virtual void MoveOldSettings(TDBGridEh *Grid) = 0;
  // Both end silently (EAbort) without a grid.
  virtual void Load(TDBGridEh *Grid);
  virtual void Save(TDBGridEh *Grid);
};

class TGridPrefLayout : public TGridPrefCustom {
public:
  TGridPrefLayout(TGridCommander *Commander, bool ShowAllColumns)
      : TGridPrefCustom(Commander), ShowAllColumns(ShowAllColumns) {}
  bool ShowAllColumns;
  void MoveOldSettings(TDBGridEh *Grid) override;
  void Load(TDBGridEh *Grid) override;
  void Save(TDBGridEh *Grid) override;
};

class TGridPrefSort : public TGridPrefCustom {
public:
  using TGridPrefCustom::TGridPrefCustom;
  void MoveOldSettings(TDBGridEh *Grid) override;
  void Load(TDBGridEh *Grid) override;
  void Save(TDBGridEh *Grid) override;
  // Puts the clause's markers on the grid and re-runs the query with it (see the source).
  void ApplySort(TDBGridEh *Grid, QString S);
};

// The clause without the term of FieldName (empty when nothing is left but "ORDER BY").
QString RemoveOrderByTerm(const QString &S, const QString &FieldName);
// The field names and direction texts of an ORDER BY clause, in order.
void ParseOrderBy(const QString &S, QStringList &Fields, QStringList &Directions);
// Whether a stored clause is only "ORDER BY" and terms of a (qualified) name or a position with
// the words ASC, DESC, NULLS FIRST and NULLS LAST: the registry is outside the program, and
// nothing else may reach the query through it.
bool IsSafeOrderBy(const QString &S);

class TGridCommander : public IGridCommander {
public:
  TGridCommander(TfrmAnyForm &Owner, QObject *Preferences);
  ~TGridCommander() override;

  virtual QString GetFormRegKey();
  void SaveGrid(TGridOptions Options, TDBGridEh *Grid) override;
  void SaveAll(int Options) override;
  void Load(const QStringList &Grids) override;
  bool KeepsSettings() const override { return true; }
  // Elements are grids (QObject pointers) or grid names (strings); none means every grid.
  virtual void LoadItems(const QList<QVariant> &Grids);
  virtual QString GetBaseRegKey();

  // Base key + form class + "\" + placement mode + "\".
  QString PreferenceKey();
  QString GridKey(TDBGridEh *Grid);

  void AccountingGridsOfComponent(QObject *AComponent);
  void RegisterGrid(TDBGridEh *Grid, TGridOptions Options);
  void UnRegister(TDBGridEh *Grid, TGridOptions Options) override;
  void ApplyDichromaticColor(TDBGridEh *Grid);
  void UndoDichromaticColor(TDBGridEh *Grid);
  TGridInfo *Info(TDBGridEh *Grid) const;
  TGridInfoList *Grids() const { return FGrids.get(); }
  TfrmAnyForm &Owner() const { return FOwner; }

  TfrmAnyForm &FOwner;
  std::unique_ptr<TGridPrefSort> SortPref;
  std::unique_ptr<TGridPrefLayout> LayoutPref;
  std::unique_ptr<TGridInfoList> FGrids;
  TColor OddRowColor = 0xFFFFFF;
  TColor EvenRowColor = 0xFFFFFF;
  QString GridFontText;
  TColor FooterColor = 0;
  bool HasGridFont = false;
  TPreference *Preference = nullptr;

protected:
  // For the commander without preferences: the fixed colours, every column shown.
  explicit TGridCommander(TfrmAnyForm &Owner);
  void registerGrids();

private:
  void hookKeyDown(TGridInfo &Info);
  void unhookKeyDown(TGridInfo &Info);
  void gridKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift);
};

// The commander of a program whose main form offers no preferences: settings under
// "SOFTWARE\DALMEK\" and the program's path.
class TGridCommanderNoPreferences : public TGridCommander {
public:
  explicit TGridCommanderNoPreferences(TfrmAnyForm &Owner);
  QString GetFormRegKey() override;
  QString GetBaseRegKey() override;
};

class TGridCommanderUtils {
public:
  // The commander of the base form that holds Control (nullptr when it has none of this kind).
  static TGridCommander *GetGridCommander(QWidget *Control);
};

// Makes every new base form get a grid commander (the base form asks the factory).
void InstallGridCommander();
