/*
 * Lets a one-row dataset object add fields in code and keep its tagged fields in an INI section or
 * a registry key, and supplies the printer list that printer names are checked against. The
 * constructor chains AfterOpen, so every open first checks the one-row rule and then calls the
 * handler set earlier. Saving and loading walk all fields, act only on those whose Tag names the
 * store, and dispatch on the field's data type. Registry saves write every value as text.
 * InstalledPrinters uses an installed provider, or else asks lpstat.
 */
#include "shared/class/cDataSetObject.h"

#include "platform/Process.h"
#include "shared/lib/libErrorDlg.h"
#include "shared/util/uOracleDOA.h"

#include <QFile>
#include <QFileInfo>

namespace {

// A function-local static, so it is built on first use. Left empty, it makes InstalledPrinters
// fall back to lpstat.
TPrinterListProvider &printerListProvider() {
  static TPrinterListProvider provider;
  return provider;
}

QStringList systemPrinters() {
  // lpstat -e prints one destination name per line; blank lines are dropped below.
  TChildProcess lpstat({QStringLiteral("lpstat"), QStringLiteral("-e")});
  lpstat.SetCaptureOutput(true);
  // Without the print system's client there is no printer to offer.
  if (!lpstat.Start())
    return {};
  QByteArray output;
  // A print system that does not answer within five seconds offers no printer.
  bool ended = false;
  // At most 50 waits of 100 ms each. The output is read after every wait, so a long list cannot
  // fill the pipe and hold lpstat up until the time runs out.
  for (int waited = 0; !ended && waited < 5000; waited += 100) {
    ended = lpstat.WaitFor(100);
    output += lpstat.ReadOutput();
  }
  if (!ended || lpstat.ExitCode() != 0)
    return {};
  QStringList names;
  for (const QString &line : QString::fromLocal8Bit(output).split(u'\n'))
    if (!line.trimmed().isEmpty())
      names << line.trimmed();
  return names;
}

// The date 0 of the class library (30.12.1899) stands for "no date".
bool isZeroDate(const QDateTime &Value) {
  // An invalid value also counts as no date, so a text that failed to convert falls into the same
  // branch as a stored date 0.
  return !Value.isValid() || Value.date() == QDate(1899, 12, 30);
}

} // namespace

QString FunctionErrorText(const QString &Routine, const QString &Unit, const QString &Cause) {
  return QStringLiteral("В функції %1 модуля %2 виникла помилка: \r\n %3")
      .arg(Routine, Unit, Cause);
}

void SetPrinterListProvider(TPrinterListProvider Provider) {
  printerListProvider() = std::move(Provider);
}

QStringList InstalledPrinters() {
  // An installed provider replaces the lpstat query completely, even when it returns an empty
  // list.
  return printerListProvider() ? printerListProvider()() : systemPrinters();
}

TDataSetObject::TDataSetObject() {
  // The handler present before construction is kept and called after the one-row check in
  // DataSetAfterOpen.
  FOldAfterOpen = AfterOpen;
  AfterOpen = [this](TOracleDataSet &DataSet) { DataSetAfterOpen(DataSet); };
}

TDataSetObject::TDataSetObject(TOracleSession *Session) : TDataSetObject() { SetSession(Session); }

TField *TDataSetObject::AddField(const QString &Name, TFieldType FieldClass, int Size) {
  try {
    auto field = std::make_unique<TField>(FieldClass);
    field->FieldName = Name;
    // A field that cannot be attached is freed with its holder here.
    TField *added = AttachField(std::move(field));
    // A Size of 0 or less keeps the size the field type gives by default; AddFloatField relies on
    // this.
    if (Size > 0)
      added->SetSize(Size);
    return added;
  } catch (const Exception &e) {
    ShowErrorDlg(QStringLiteral("Помилка"), QStringLiteral("Помилка, при спробі додати поле"),
                 FunctionErrorText(QStringLiteral("AddField"), QStringLiteral("cDataSetObject"),
                                   e.Message()));
    // The error is shown first and then passed on, so the caller still sees the failure.
    throw;
  }
}

void TDataSetObject::InitProperties() {
  AutoCalcFields = false;
  CommitOnPost = false;
  Close();
  CachedUpdates = true;
}

void TDataSetObject::DataSetAfterOpen(TOracleDataSet &DataSet) {
  // The check runs before the earlier handler, so a result of several rows never reaches it.
  if (!HasAtMostOneRecord(*this))
    throw Exception(QStringLiteral("Помилка в модулі cDataSetObject в процедурі "
                                   "DataSetAfterOpen!\n\rЗапит повертає більше одного рядка!"));
  if (FOldAfterOpen)
    FOldAfterOpen(DataSet);
}

QString TDataSetObject::ValidPrinterName(const QString &Name) {
  const QStringList printers = InstalledPrinters();
  if (printers.isEmpty())
    return QString();
  // A match ignores case and returns Name as the caller spelled it: asking for "hp" with "HP"
  // installed gives "hp". An unknown name gives the first printer in the list.
  return printers.contains(Name, Qt::CaseInsensitive) ? Name : printers.first();
}

void TDataSetObject::SaveToIni(const QString &Section, TIniFile &Ini) {
  const QFileInfo file(Ini.FileName());
  // Read-only is the file's own mark (no write permission), whoever runs the program.
  if (file.exists() && !(QFile::permissions(Ini.FileName()) & QFileDevice::WriteOwner))
    return;
  for (int i = 0; i < FieldCount(); ++i) {
    TField *f = Fields(i);
    // Only fields tagged dsoIni are written. Types other than string, integer, float and date are
    // skipped silently.
    if (f->Tag != dsoIni)
      continue;
    switch (f->DataType()) {
    case ftString:
      Ini.WriteString(Section, f->FieldName, f->AsString());
      break;
    case ftInteger:
      // A null integer is stored as an empty value, which LoadFromIni reads back as a cleared
      // field.
      if (f->IsNull())
        Ini.WriteString(Section, f->FieldName, QString());
      else
        Ini.WriteInteger(Section, f->FieldName, int(f->AsInteger()));
      break;
    case ftFloat:
    case ftDate:
    case ftDateTime:
      // The field's text is the class library's text of the value (or empty for null).
      Ini.WriteString(Section, f->FieldName, f->AsString());
      break;
    default:
      break;
    }
  }
}

void TDataSetObject::LoadFromIni(const QString &Section, const TIniFile &Ini) {
  for (int i = 0; i < FieldCount(); ++i) {
    TField *f = Fields(i);
    // Keys missing from the section leave their fields untouched. A key that is present but empty
    // clears a field that is not Required.
    if (f->Tag != dsoIni || !Ini.ValueExists(Section, f->FieldName))
      continue;
    const QString text = Ini.ReadString(Section, f->FieldName, QString());
    switch (f->DataType()) {
    case ftString:
      // Only the field named PRINTER_NAME is checked against the installed printers; with none
      // installed it becomes empty.
      f->SetAsString(f->FieldName == QLatin1String("PRINTER_NAME") ? ValidPrinterName(text) : text);
      break;
    case ftInteger:
      // An empty value clears the field only when it is not Required; a Required field keeps its
      // current value.
      if (!text.isEmpty())
        f->SetAsInteger(Ini.ReadInteger(Section, f->FieldName, 0));
      else if (!f->Required)
        f->Clear();
      break;
    case ftFloat:
      if (!text.isEmpty())
        f->SetAsFloat(Ini.ReadFloat(Section, f->FieldName, 0));
      else if (!f->Required)
        f->Clear();
      break;
    case ftDate:
    case ftDateTime: {
      QDateTime value;
      try {
        value = f->Converted(text).toDateTime();
      } catch (const EConvertError &) {
        // A text that is no date reads as the date 0, as the profile routines' default.
      }
      // A text that converts to the date 0 is treated like a missing date: the field is cleared
      // unless it is Required.
      if (!isZeroDate(value))
        f->SetAsDateTime(value);
      else if (!f->Required)
        f->Clear();
      break;
    }
    default:
      break;
    }
  }
}

// The key is created when missing. If it cannot be opened, nothing is written and no error is
// reported.
void TDataSetObject::saveToRegistry(HKEY Root, const QString &KeyPath, int Tag) {
  TRegistry registry(Root);
  if (!registry.OpenKey(KeyPath, true))
    return;
  for (int i = 0; i < FieldCount(); ++i)
    if (Fields(i)->Tag == Tag)
      registry.WriteString(Fields(i)->FieldName, Fields(i)->AsString());
  registry.CloseKey();
}

void TDataSetObject::loadFromRegistry(HKEY Root, const QString &KeyPath, int Tag) {
  for (int i = 0; i < FieldCount(); ++i) {
    TField *f = Fields(i);
    if (f->Tag != Tag)
      continue;
    // The key is opened read-only once for each field with the tag, so a missing key leaves every
    // field as it is.
    TRegistry registry(Root);
    if (!registry.OpenKeyReadOnly(KeyPath))
      continue;
    // A missing value leaves the field as it is.
    if (registry.ValueExists(f->FieldName)) {
      switch (f->DataType()) {
      case ftString:
        f->SetAsString(registry.ReadString(f->FieldName));
        break;
      case ftInteger:
      case ftFloat:
      case ftDate:
      case ftDateTime:
        try {
          // The save writes every value as text; an integer value is read as one.
          if (registry.GetDataType(f->FieldName) == TRegDataType::rdInteger)
            f->SetAsInteger(registry.ReadInteger(f->FieldName));
          else
            f->SetAsString(registry.ReadString(f->FieldName));
        } catch (const EConvertError &) {
          // A stored text that no longer fits the field's type keeps the field's value.
        }
        break;
      default:
        break;
      }
    }
    registry.CloseKey();
  }
}

void TDataSetObject::SaveToUserRegistry(const QString &KeyPath) {
  saveToRegistry(HKEY::HKEY_CURRENT_USER, KeyPath, dsoUserRegistry);
}
void TDataSetObject::LoadFromUserRegistry(const QString &KeyPath) {
  loadFromRegistry(HKEY::HKEY_CURRENT_USER, KeyPath, dsoUserRegistry);
}
void TDataSetObject::SaveToMachineRegistry(const QString &KeyPath) {
  saveToRegistry(HKEY::HKEY_LOCAL_MACHINE, KeyPath, dsoMachineRegistry);
}
void TDataSetObject::LoadFromMachineRegistry(const QString &KeyPath) {
  loadFromRegistry(HKEY::HKEY_LOCAL_MACHINE, KeyPath, dsoMachineRegistry);
}
