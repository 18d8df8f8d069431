#include "engine/reports/cReportLoading.h"

#include "doa/OracleDataSet.h"
#include "doa/OracleSession.h"
#include "engine/core/ItemStreams.h"
#include "engine/reports/dataSaveLoad.h"
#include "engine/reports/fSelectLoadedReport.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "shared/lib/libProgressBars.h"
#include "shared/util/Rnd32.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <initializer_list>

namespace {

const QChar kSep = QLatin1Char('\\');

// Lines of a text as a string list holds them: CR LF, LF or CR end a line; a last line break
// adds no empty line.
QStringList splitLines(const QString &Text) {
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
  QStringList lines = Text.split(lineBreak);
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  return lines;
}

// The value of the line "Name=..." (name without regard to case): the rest after the first "=".
QString valueOf(const QStringList &Lines, const QString &Name) {
  for (const QString &line : Lines) {
    const int eq = int(line.indexOf(QLatin1Char('=')));
    if (eq >= 0 && line.left(eq).compare(Name, Qt::CaseInsensitive) == 0)
      return line.mid(eq + 1);
  }
  return QString();
}

// A member name that is absolute, names a drive or has a ".." level would leave its folder.
bool isSafeMemberName(const QString &Name) {
  if (Name.startsWith(QLatin1Char('/')) || Name.contains(QLatin1Char(':')))
    return false;
  for (const QString &part : Name.split(QLatin1Char('/')))
    if (part == QLatin1String(".."))
      return false;
  return true;
}

bool isBlobField(const TField &Field) {
  return Field.DataType() == ftMemo || Field.DataType() == ftBlob;
}

// Looks the field up for an exact value, from the first row; leaves the dataset on the row found.
bool locate(TOracleDataSet &DataSet, std::initializer_list<std::pair<QString, QString>> Keys) {
  DataSet.DisableControls();
  struct TEnable {
    TOracleDataSet &D;
    ~TEnable() { D.EnableControls(); }
  } enable{DataSet};
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
    bool all = true;
    for (const auto &key : Keys)
      all = all && DataSet.FieldByName(key.first)->AsString() == key.second;
    if (all)
      return true;
  }
  return false;
}

// Applies the cached changes of the datasets, in order, without committing. A failure rolls the
// session back and ends the load: the rows written before it are gone with the rollback, so the
// load must not go on and report its reports as loaded.
void applyTogether(TdmSaveLoad &Module, std::initializer_list<TOracleDataSet *> DataSets) {
  try {
    for (TOracleDataSet *dataSet : DataSets)
      if (dataSet->Active())
        dataSet->ApplyUpdates();
  } catch (const EAbort &) {
    throw;
  } catch (const Exception &e) {
    Module.Session()->Rollback();
    throw EReportLoadError(QStringLiteral("VYR-0002. Помилка збереження в базу даних.\r\n") +
                           e.Message());
  }
}

} // namespace

QDateTime LocalTextToDateTime(const QString &Text) {
  static const char *const formats[] = {"d.M.yyyy H:mm:ss",    "d.M.yyyy H:mm",    "d.M.yyyy",
                                        "dd.MM.yyyy HH:mm:ss", "dd.MM.yyyy HH:mm", "dd.MM.yyyy"};
  const QString text = Text.trimmed();
  for (const char *format : formats) {
    const QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(format));
    if (dt.isValid())
      return dt;
  }
  return QDateTime();
}

TReportLoading::TReportLoading(TStream *AStream) {
  TOVEK_ASSERT(AStream != nullptr, QStringLiteral("Не вдалося завантажити архів з потоку"));
  FZip.ReadZipFromMemory(AStream->Bytes());
}

TReportLoading::~TReportLoading() { FZip.ClearZip(); }

QString TReportLoading::RecordKeyUnder(const QString &Prefix, const QString &FolderPath) {
  const QString prefix = Prefix.toLower();
  const QString path = FolderPath.toLower();
  // The prefix must end at a level boundary, so "r\menu" does not take "r\menus\x\".
  if (!path.startsWith(prefix) || path.size() <= prefix.size() || path.at(prefix.size()) != kSep)
    return QString();
  const QString rest = FolderPath.mid(prefix.size() + 1);
  const int next = int(rest.indexOf(kSep));
  return next < 0 ? QString() : rest.left(next);
}

int TReportLoading::MemberIndex(const QString &MemberName) const {
  QString key = MemberName.toLower();
  key.replace(QLatin1Char('/'), kSep);
  return FMembers.value(key, -1);
}

void TReportLoading::ExtractToStrings(QStringList &List, const QString &MemberName) const {
  const int index = MemberIndex(MemberName);
  List = index < 0 ? QStringList() : splitLines(FromCp1251(FZip.UnZip(index)));
}

void TReportLoading::ExtractToBlobField(TField &Field, const QString &MemberName) const {
  const int index = MemberIndex(MemberName);
  if (index < 0)
    return;
  const QByteArray bytes = FZip.UnZip(index);
  if (bytes.isEmpty())
    return;
  // A memo holds the archive's 8-bit text; a binary field holds the bytes as they are.
  if (Field.DataType() == ftMemo)
    Field.SetValue(FromCp1251(bytes));
  else
    Field.SetValue(bytes);
}

void TReportLoading::ReadArchiveIndex(QStringList &IndexLines, QStringList &Reports,
                                      QStringList &Folders) {
  FMembers.clear();
  Folders.clear();
  for (int i = 0; i < FZip.Count(); ++i) {
    QString name = FZip.EntryName(i);
    name.replace(kSep, QLatin1Char('/'));
    if (!isSafeMemberName(name))
      throw EReportLoadError(QStringLiteral("Архів звітів містить недопустиме ім'я елемента: %1")
                                 .arg(FZip.EntryName(i)));
    const int slash = int(name.lastIndexOf(QLatin1Char('/')));
    QString folder = slash < 0 ? QString() : name.left(slash + 1).toLower();
    folder.replace(QLatin1Char('/'), kSep);
    QString member = name.toLower();
    member.replace(QLatin1Char('/'), kSep);
    if (!member.endsWith(kSep))
      FMembers.insert(member, i);
    Folders.append(folder);
  }
  std::sort(Folders.begin(), Folders.end(), [](const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  Folders.removeDuplicates();

  ExtractToStrings(IndexLines, QStringLiteral("Info.txt"));

  // The section names are read by the INI rules, from a private temporary copy of the index.
  QTemporaryFile file(TempRoot() + QStringLiteral("/rmXXXXXX.tmp"));
  if (!file.open())
    throw EFileError(QStringLiteral("Не вдалося створити тимчасовий файл %1").arg(file.fileName()));
  QByteArray text;
  for (const QString &line : IndexLines)
    text += ToCp1251(line) + "\r\n";
  if (file.write(text) != text.size() || !file.flush())
    throw EFileError(QStringLiteral("Не вдалося записати тимчасовий файл %1").arg(file.fileName()));
  Reports = TIniFile(file.fileName()).ReadSections();
}

void TReportLoading::LoadRecord(TOracleDataSet &DataSet, const QString &RecordFolder, bool Post,
                                const QString &KeyValue, const QString &KeyFieldName) {
  QStringList main;
  const QString folder = RecordFolder + kSep;
  ExtractToStrings(main, folder + QStringLiteral("Main.txt"));
  if (main.isEmpty())
    return;
  if (!DataSet.Active())
    DataSet.Open();
  if (locate(DataSet, {{KeyFieldName, KeyValue.toUpper()}}))
    DataSet.Edit();
  else
    DataSet.Append();
  for (int i = 0; i < DataSet.FieldCount(); ++i) {
    TField &field = *DataSet.Fields(i);
    const QString member = folder + field.FieldName + QStringLiteral(".txt");
    if (isBlobField(field)) {
      ExtractToBlobField(field, member);
    } else if (field.DataType() == ftString && field.Size() > 400) {
      QStringList lines;
      ExtractToStrings(lines, member);
      QString value;
      for (const QString &line : lines)
        value += line + QStringLiteral("\r\n");
      field.SetAsString(value);
    } else {
      const QString value = valueOf(main, field.FieldName);
      const QDateTime local = (field.DataType() == ftDateTime || field.DataType() == ftDate)
                                  ? LocalTextToDateTime(value)
                                  : QDateTime();
      if (local.isValid())
        field.SetAsDateTime(local);
      else
        field.SetAsString(value);
    }
  }
  if (Post)
    DataSet.Post();
}

bool TReportLoading::Load(QStringList *Log) {
  QStringList indexLines, reports, folders;
  QStringList folderIds; // the menu folder each report's archive names (pass 1), by position
  bool notLoaded = false;
  int loaded = 0;
  // The index is read before the data module is made, so an archive that cannot be read is
  // refused before anything touches the database.
  ReadArchiveIndex(indexLines, reports, folders);
  auto module = std::make_unique<TdmSaveLoad>();
  TdmSaveLoad &dm = *module;

  if (SelectReports && SelectLoadedReports(indexLines, reports) != 1)
    notLoaded = true;

  if (!notLoaded) {
    for (int r = 0; r < reports.size(); ++r)
      folderIds.append(QString());

    // Pass 1: menus and folders.
    for (int r = 0; r < reports.size(); ++r) {
      const QString &report = reports[r];
      for (const QString &path : folders) {
        QString key = RecordKeyUnder(report + kSep + QStringLiteral("Menu"), path);
        if (!key.isEmpty())
          LoadRecord(*dm.odsLoadMenu,
                     (report + kSep + QStringLiteral("Menu") + kSep + key).toLower(), true, key,
                     QStringLiteral("MENU_ID"));
        key = RecordKeyUnder(report + kSep + QStringLiteral("Folder"), path).toUpper();
        if (!key.isEmpty()) {
          LoadRecord(*dm.odsLoadFolder,
                     (report + kSep + QStringLiteral("Folder") + kSep + key).toLower(), true, key,
                     QStringLiteral("FOLDER_ID"));
          folderIds[r] = key.left(12);
        }
      }
    }
    applyTogether(dm, {dm.odsLoadMenu.get(), dm.odsLoadFolder.get()});
    SetProgressFormRange(0, int(reports.size()), 0, 1);

    // Pass 2: report rows, reports and pipelines.
    for (int r = 0; r < reports.size() && !IsProgressFormCanceled(); ++r) {
      const QString &report = reports[r];
      dm.oqryDelOldReport->SetVariable(QStringLiteral("i_dfm_id"), report);
      dm.oqryDelOldReport->Execute();
      dm.odsLoadPipeline->Close();
      dm.odsLoadPipeline->SetVariable(QStringLiteral("dfm_id"), report);
      dm.odsLoadReport->Close();
      dm.odsLoadReport->SetVariable(QStringLiteral("dfm_id"), report);

      TOracleDataSet &dfm = *dm.odsLoadDFM;
      LoadRecord(dfm, report, false, report, QStringLiteral("DFM_ID"));
      if (dfm.State() != dsInsert && dfm.State() != dsEdit)
        throw EReportLoadError(
            QStringLiteral("Звіт %1: в архіві немає опису звіту (Main.txt)").arg(report));
      if (dfm.FieldByName(QStringLiteral("IS_READ_ONLY"))->IsNull())
        dfm.FieldByName(QStringLiteral("IS_READ_ONLY"))->SetAsInteger(0);
      if (dfm.FieldByName(QStringLiteral("LOGIN"))->AsString().isEmpty())
        dfm.FieldByName(QStringLiteral("LOGIN"))
            ->SetAsString(dfm.FieldByName(QStringLiteral("USER_NAME"))->AsString());
      dfm.Post();

      for (const QString &path : folders) {
        for (const auto &kind : {std::pair<QString, TOracleDataSet *>{QStringLiteral("Reports"),
                                                                      dm.odsLoadReport.get()},
                                 {QStringLiteral("Pipelines"), dm.odsLoadPipeline.get()}}) {
          const QString key = RecordKeyUnder(report + kSep + kind.first, path);
          if (key.isEmpty())
            continue;
          LoadRecord(*kind.second, (report + kSep + kind.first + kSep + key).toLower(), true, key,
                     kind.first == QLatin1String("Reports")
                         ? QStringLiteral("REPORT_ID")
                         : QStringLiteral("REPORT_ID_PIPELINE_ID"));
        }
      }
      applyTogether(dm, {dm.odsLoadDFM.get(), dm.odsLoadReport.get(), dm.odsLoadPipeline.get()});
      dm.odsLoadDFM->Close();
    }

    // Pass 3: variables, links, query variables and access rights.
    for (int r = 0; r < reports.size() && !IsProgressFormCanceled(); ++r) {
      const QString &report = reports[r];
      bool linked = false;
      for (TOracleDataSetEx *dataSet :
           {dm.odsLoadQueryVariable.get(), dm.odsLoadVariables.get(), dm.odsLoadReportAccess.get(),
            dm.odsLoadFolderAccess.get(), dm.odsLoadLinks.get()}) {
        dataSet->Close();
        if (dataSet != dm.odsLoadVariables.get())
          dataSet->SetVariable(QStringLiteral("dfm_id"), report);
      }

      for (const QString &path : folders) {
        const QString variables = QStringLiteral("Variables");
        QString key = RecordKeyUnder(report + kSep + variables, path);
        if (!key.isEmpty())
          LoadRecord(*dm.odsLoadVariables, (report + kSep + variables + kSep + key).toLower(), true,
                     key, QStringLiteral("VARIABLE_ID"));

        const QString links = QStringLiteral("Links");
        key = RecordKeyUnder(report + kSep + links, path);
        if (!key.isEmpty()) {
          linked = true;
          LoadRecord(*dm.odsLoadLinks, (report + kSep + links + kSep + key).toLower(), true, key,
                     QStringLiteral("RMFOLDER_RMDFM_ID"));
        }

        const QString queryVariables = QStringLiteral("Query-Variables");
        key = RecordKeyUnder(report + kSep + queryVariables, path);
        if (!key.isEmpty()) {
          TOracleDataSet &qv = *dm.odsLoadQueryVariable;
          LoadRecord(qv, (report + kSep + queryVariables + kSep + key).toLower(), false, key,
                     QStringLiteral("DFM_REPORT_VARIABLES_ID"));
          // Archives of an older layout tie query variables to pipelines, not reports.
          if ((qv.State() == dsInsert || qv.State() == dsEdit) &&
              qv.FieldByName(QStringLiteral("REPORT_ID"))->AsString().isEmpty()) {
            TOracleDataSet &lookup = *dm.odsGetReportFromPipeline;
            lookup.Close();
            lookup.SetVariable(QStringLiteral("pipeline_id"),
                               qv.FieldByName(QStringLiteral("PIPELINE_ID"))->AsString());
            lookup.Open();
            if (!lookup.IsEmpty())
              qv.FieldByName(QStringLiteral("REPORT_ID"))
                  ->SetAsString(lookup.FieldByName(QStringLiteral("REPORT_ID"))->AsString());
            lookup.Close();
          }
          qv.Post();
        }

        const QString access = QStringLiteral("Access");
        key = RecordKeyUnder(report + kSep + access, path);
        TOracleDataSet &acc = *dm.odsLoadReportAccess;
        if (!acc.Active())
          acc.Open();
        if (acc.IsEmpty() && !key.isEmpty()) {
          LoadRecord(acc, (report + kSep + access + kSep + key).toLower(), false, key,
                     QStringLiteral("RM_DFM_ACCESS_ID"));
          if ((acc.State() == dsInsert || acc.State() == dsEdit) &&
              acc.FieldByName(QStringLiteral("RM_DFM_ACCESS_ID"))->AsString().isEmpty()) {
            QString id;
            GetRandomString(12, id);
            acc.FieldByName(QStringLiteral("RM_DFM_ACCESS_ID"))->SetAsString(id);
          }
          acc.Post();
        }
      }

      if (!linked && !folderIds[r].isEmpty()) {
        TOracleDataSet &links = *dm.odsLoadLinks;
        if (!links.Active())
          links.Open();
        if (!locate(links, {{QStringLiteral("DFM_ID"), report},
                            {QStringLiteral("FOLDER_ID"), folderIds[r]}})) {
          links.Append();
          links.FieldByName(QStringLiteral("DFM_ID"))->SetAsString(report);
          links.FieldByName(QStringLiteral("FOLDER_ID"))->SetAsString(folderIds[r]);
          // A placeholder: the link insert call makes the row's own identifier.
          links.FieldByName(QStringLiteral("RMFOLDER_RMDFM_ID"))->SetAsString(QStringLiteral("1"));
          links.FieldByName(QStringLiteral("MENU_ORDER"))->SetAsInteger(1);
          links.Post();
        }
      }

      applyTogether(dm, {dm.odsLoadVariables.get(), dm.odsLoadQueryVariable.get(),
                         dm.odsLoadReportAccess.get(), dm.odsLoadFolderAccess.get(),
                         dm.odsLoadLinks.get()});
      dm.oqryAfterLoadReport->Execute();
      ++loaded;

      TOracleDataSet &dfm = *dm.odsLoadDFM;
      dfm.Close();
      dfm.SetVariable(QStringLiteral("dfm_id"), report);
      dfm.Open();
      const QString title = dfm.FieldByName(QStringLiteral("SHORT_TITLE"))->AsString();
      dfm.Close();
      SetProgressFormText(QStringLiteral("%1 з %2: %3").arg(r + 1).arg(reports.size()).arg(title),
                          r + 1, 1);
      QCoreApplication::processEvents();
    }
  }

  // The result does not depend on whether a log was asked for: a load that did not happen is
  // never reported as one that did.
  const bool failed = notLoaded || IsProgressFormCanceled();
  if (Log) {
    if (!failed)
      Log->append(QStringLiteral("Експортовано %1 звіти\r\n").arg(loaded));
    else
      Log->append(QStringLiteral("Звіти не експортовано\r\n"));
  }
  return failed;
}

bool LoadReportArchive(TStream *Stream, QStringList &Messages) {
  TReportLoading loading(Stream);
  return !loading.Load(&Messages);
}
