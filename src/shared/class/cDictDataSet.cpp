/*
 * Holds the description of a dictionary dataset and gathers the description's deferrable suspected
 * constraints. Each TCustomDictDataSet builds a description that points back at itself and deletes
 * it when destroyed. SetDictionaryInfo deletes the old description and takes over the new one.
 * DeferrableConstraints first asks HasDeferrable, then fills a list that does not own its entries
 * through CollectDeferrable, and returns the items' names.
 */
#include "shared/class/cDictDataSet.h"

TDictionaryInfoComponent::TDictionaryInfoComponent(TOracleDataSet *Owner) : FDataSet(Owner) {}

TDictionaryInfoComponent::~TDictionaryInfoComponent() {
  CheckSuspectedErrorsList.Clear();
  ApplySuspectedErrorsList.Clear();
}

void TDictionaryInfoComponent::AssignTo(TDictionaryInfoComponent &Destination) const {
  // Copying onto itself returns early, so the lists are not assigned onto themselves.
  if (&Destination == this)
    return;
  Destination.Name = Name;
  Destination.EnglName = EnglName;
  Destination.ValueFieldName = ValueFieldName;
  Destination.IDFieldName = IDFieldName;
  Destination.OrderByField = OrderByField;
  Destination.IDType = IDType;
  Destination.IsInitialized = IsInitialized;
  Destination.IsAddEmptyRecord = IsAddEmptyRecord;
  Destination.TitleLines = TitleLines;
  Destination.IsToRefresh = IsToRefresh;
  CheckSuspectedErrorsList.AssignTo(Destination.CheckSuspectedErrorsList);
  ApplySuspectedErrorsList.AssignTo(Destination.ApplySuspectedErrorsList);
}

TCustomDictDataSet::TCustomDictDataSet() : FDictionaryInfo(new TDictionaryInfoComponent(this)) {}

TCustomDictDataSet::~TCustomDictDataSet() { delete FDictionaryInfo; }

void TDictDataSet::SetDictionaryInfo(TDictionaryInfoComponent *Info) {
  if (Info == FDictionaryInfo)
    return;
  // The old description is deleted here, and the new one is deleted by the destructor. A
  // description passed in must therefore not be owned elsewhere.
  delete FDictionaryInfo;
  FDictionaryInfo = Info;
}

QStringList TDictDataSet::DeferrableConstraints() const {
  QStringList names;
  if (!FDictionaryInfo || !HasDeferrable(*FDictionaryInfo))
    return names;
  TSuspectedList items; // borrowed from the description
  CollectDeferrable(*FDictionaryInfo, items);
  for (int i = 0; i < items.Count(); ++i)
    names << items.Items(i)->Name;
  return names;
}

void CollectDeferrable(const TDictionaryInfoComponent &Info, TCustomSuspectedList &List) {
  for (const TSuspectedList *source :
       {&Info.ApplySuspectedErrorsList, &Info.CheckSuspectedErrorsList})
    for (int i = 0; i < source->Count(); ++i)
      if (source->Items(i)->Deferrable)
        List.Add(source->Items(i));
}

bool HasDeferrable(const TDictionaryInfoComponent &Info) {
  // The list is filled only to count its entries. The items stay owned by Info's lists, and this
  // list is discarded on return.
  TSuspectedList borrowed; // holds the items of Info without owning them
  CollectDeferrable(Info, borrowed);
  return borrowed.Count() > 0;
}
