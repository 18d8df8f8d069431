// Datasets of dictionaries (reference tables) with a description object that carries the
// dictionary's names and two lists of suspected constraints.
#pragma once

#include "shared/class/cSuspectedErrorsList.h"
#include "shared/lib/OracleDataSetEx.h"

enum TIDType { idtUnknown, idtInteger, idtUniqueID };

class TOracleDataSet;

class TDictionaryInfoComponent {
public:
  explicit TDictionaryInfoComponent(TOracleDataSet *Owner = nullptr);
  // Frees the items of both lists (the lists themselves only drop their entries).
  ~TDictionaryInfoComponent();
  TDictionaryInfoComponent(const TDictionaryInfoComponent &) = delete;
  TDictionaryInfoComponent &operator=(const TDictionaryInfoComponent &) = delete;

  QString Name;
  QString EnglName;
  QString ValueFieldName;
  QString IDFieldName;
  QString OrderByField;
  TIDType IDType = idtInteger;
  bool IsInitialized = false;
  bool IsAddEmptyRecord = false;
  int TitleLines = 0;
  bool IsToRefresh = false;
  TSuspectedList CheckSuspectedErrorsList;
  TSuspectedList ApplySuspectedErrorsList;

  TOracleDataSet *DataSet() const { return FDataSet; }
  // The names, the settings and copies of both lists.
  void AssignTo(TDictionaryInfoComponent &Destination) const;

private:
  TOracleDataSet *FDataSet;
};

class TCustomDictDataSet : public TOracleDataSetEx {
public:
  TCustomDictDataSet();
  ~TCustomDictDataSet() override;

protected:
  TDictionaryInfoComponent *FDictionaryInfo;
};

class TDictDataSet : public TCustomDictDataSet {
public:
  TDictionaryInfoComponent *DictionaryInfo() const { return FDictionaryInfo; }
  // Takes the object over in place of the one held (no copy).
  void SetDictionaryInfo(TDictionaryInfoComponent *Info);
  // The deferrable items of the description's apply list and then of its check list.
  QStringList DeferrableConstraints() const override;
};

// Adds to List, without copying, the deferrable items of the apply list and then of the check
// list.
void CollectDeferrable(const TDictionaryInfoComponent &Info, TCustomSuspectedList &List);
bool HasDeferrable(const TDictionaryInfoComponent &Info);
