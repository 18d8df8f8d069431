/*
 * Loads fields from one section of an INI file through a list of published properties. Each
 * Publish call appends a property with its name, kind, optional default and a setter that writes
 * through the given field pointer. LoadFromFile checks that the file exists and can be read, then
 * hands a TIniFile to LoadFromIni. LoadFromIni reads every property in the order it was published,
 * with the INI object and section held in FIniFile and FSection only for the duration of the call.
 */
#include "tovek/cIniSectionContainer.h"

#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

bool TIniSectionContainer::LoadFromFile(const QString &FileName, const QString &Section) {
  const QFileInfo info(FileName);
  TOVEK_ASSERT(info.isFile(),
               QStringLiteral("TIniSectionContainer.LoadFromFile: файл %1 не існує").arg(FileName));
  // Opened once here, only to tell the user why a file that is there cannot be read.
  if (QFile probe(FileName); !probe.open(QIODevice::ReadOnly))
    throw EFileError::CannotRead(FileName, probe.errorString());
  const TIniFile ini(FileName);
  return LoadFromIni(&ini, Section);
}

bool TIniSectionContainer::LoadFromIni(const TIniFile *Ini, const QString &Section) {
  TOVEK_ASSERT(Ini != nullptr, QStringLiteral("TIniSectionContainer.LoadFromIni: no INI object"));
  // The guard clears the borrowed INI pointer and section even when a setter throws, so
  // readProperty is never left pointing at the caller's INI object.
  const auto scope = qScopeGuard([this] {
    FIniFile = nullptr;
    FSection.clear();
  });
  FIniFile = Ini;
  FSection = Section;
  for (const TPublishedProperty &property : FProperties)
    readProperty(property);
  // A missing section is not an error: each property has already been set to its default, and only
  // the return value reports that nothing was found.
  return Ini->SectionExists(Section);
}

void TIniSectionContainer::readProperty(const TPublishedProperty &Property) {
  switch (Property.Kind) {
  case TPropertyKind::pkInteger:
    Property.SetInteger(
        FIniFile->ReadInteger(FSection, Property.Name, int(Property.Default.value_or(NoDefault))));
    break;
  // Booleans and enumerations are both read as a bool and handed to the setter as "True" or
  // "False". For example, with ValueNames {"False","True"} a stored true gives index 1.
  case TPropertyKind::pkEnumeration: {
    const bool value =
        FIniFile->ReadBool(FSection, Property.Name, Property.Default.value_or(0) != 0);
    Property.SetEnumName(value ? QStringLiteral("True") : QStringLiteral("False"));
    break;
  }
  case TPropertyKind::pkFloat:
    Property.SetFloat(
        FIniFile->ReadFloat(FSection, Property.Name, Property.Default.value_or(NoDefault)));
    break;
  case TPropertyKind::pkString:
    Property.SetString(FIniFile->ReadString(FSection, Property.Name, QString()));
    break;
  case TPropertyKind::pkOther:
    break; // not read: the property keeps its value
  }
}

void TIniSectionContainer::PublishInteger(const QString &Name, int *Field,
                                          std::optional<int> Default) {
  TPublishedProperty p;
  p.Name = Name;
  p.Kind = TPropertyKind::pkInteger;
  if (Default)
    p.Default = *Default;
  // The setter keeps the raw Field pointer, so the field must outlive every later load.
  p.SetInteger = [Field](int v) { *Field = v; };
  FProperties.push_back(std::move(p));
}

void TIniSectionContainer::PublishBoolean(const QString &Name, bool *Field,
                                          std::optional<bool> Default) {
  TPublishedProperty p;
  p.Name = Name;
  p.Kind = TPropertyKind::pkEnumeration;
  if (Default)
    p.Default = *Default ? 1 : 0;
  p.SetEnumName = [Field](const QString &value) { *Field = value == QLatin1String("True"); };
  FProperties.push_back(std::move(p));
}

void TIniSectionContainer::PublishEnumeration(const QString &Name, const QStringList &ValueNames,
                                              int *Field, std::optional<int> Default) {
  TPublishedProperty p;
  p.Name = Name;
  p.Kind = TPropertyKind::pkEnumeration;
  if (Default)
    p.Default = *Default;
  p.SetEnumName = [Name, ValueNames, Field](const QString &value) {
    // The lookup is exact and case-sensitive. A name that is not in ValueNames throws, and the
    // field keeps its old value.
    const qsizetype index = ValueNames.indexOf(value, 0);
    if (index < 0)
      throw EPropertyConvertError(
          QStringLiteral("Неприпустиме значення \"%1\" властивості %2").arg(value, Name));
    *Field = int(index);
  };
  FProperties.push_back(std::move(p));
}

void TIniSectionContainer::PublishFloat(const QString &Name, double *Field,
                                        std::optional<double> Default) {
  TPublishedProperty p;
  p.Name = Name;
  p.Kind = TPropertyKind::pkFloat;
  p.Default = Default;
  p.SetFloat = [Field](double v) { *Field = v; };
  FProperties.push_back(std::move(p));
}

void TIniSectionContainer::PublishString(const QString &Name, QString *Field) {
  TPublishedProperty p;
  p.Name = Name;
  p.Kind = TPropertyKind::pkString;
  p.SetString = [Field](const QString &v) { *Field = v; };
  FProperties.push_back(std::move(p));
}

void TIniSectionContainer::PublishOther(const QString &Name) {
  TPublishedProperty p;
  p.Name = Name;
  p.Kind = TPropertyKind::pkOther;
  FProperties.push_back(std::move(p));
}
