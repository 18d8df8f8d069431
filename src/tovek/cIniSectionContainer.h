// Fills an object's published properties from one section of an INI file. C++ has no run-time
// list of properties, so each class registers its own in a small table (name, kind, field,
// declared default); the loader walks that table, the inherited entries included.
#pragma once

#include "platform/Exceptions.h"

#include <QString>
#include <QStringList>
#include <climits>
#include <functional>
#include <optional>
#include <vector>

class TIniFile;

// A value that an enumeration property does not have.
class EPropertyConvertError : public EConvertError {
public:
  using EConvertError::EConvertError;
};

enum class TPropertyKind { pkInteger, pkEnumeration, pkFloat, pkString, pkOther };

// One published property.
struct TPublishedProperty {
  QString Name;
  TPropertyKind Kind = TPropertyKind::pkOther;
  // The declared default of an integer, float or enumeration property (an enumeration's as
  // 0 or 1); none declared: the smallest 32-bit integer for numbers, False for enumerations.
  std::optional<double> Default;
  std::function<void(int)> SetInteger;
  std::function<void(const QString &)> SetEnumName; // an enumeration is assigned by name
  std::function<void(double)> SetFloat;
  std::function<void(const QString &)> SetString;
};

class TIniSectionContainer {
public:
  // The value an integer property gets for a missing key when it declares no default.
  static constexpr int NoDefault = INT_MIN;

  TIniSectionContainer() = default;
  virtual ~TIniSectionContainer() = default;
  // The table points into the object: copies would write into the original.
  TIniSectionContainer(const TIniSectionContainer &) = delete;
  TIniSectionContainer &operator=(const TIniSectionContainer &) = delete;

  // FileName must exist (assertion; the object keeps its values); EFileError when it cannot be
  // read. Then LoadFromIni.
  bool LoadFromFile(const QString &FileName, const QString &Section);
  // Reads every published property from Section under its own name by its kind; a missing key
  // gives the property's default. Ini is required (assertion). A conversion error leaves the
  // properties read before it assigned and passes on. Returns whether the section exists (the
  // properties get their defaults either way).
  bool LoadFromIni(const TIniFile *Ini, const QString &Section);

  const std::vector<TPublishedProperty> &PublishedProperties() const { return FProperties; }

protected:
  // Registration, called by each class's constructor for its own properties.
  void PublishInteger(const QString &Name, int *Field, std::optional<int> Default = {});
  void PublishBoolean(const QString &Name, bool *Field, std::optional<bool> Default = {});
  // An enumeration of another type: its value names in order, the field holding the index.
  void PublishEnumeration(const QString &Name, const QStringList &ValueNames, int *Field,
                          std::optional<int> Default = {});
  void PublishFloat(const QString &Name, double *Field, std::optional<double> Default = {});
  void PublishString(const QString &Name, QString *Field);
  // A property of a kind the loader does not read.
  void PublishOther(const QString &Name);

  // The INI object and section of the load that is running; cleared when it ends.
  const TIniFile *IniFile() const { return FIniFile; }
  const QString &Section() const { return FSection; }

private:
  void readProperty(const TPublishedProperty &Property);

  std::vector<TPublishedProperty> FProperties;
  const TIniFile *FIniFile = nullptr;
  QString FSection;
};
