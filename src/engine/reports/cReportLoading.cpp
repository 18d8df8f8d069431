#include "engine/reports/cReportLoading.h"

#include "doa/OracleDataSet.h"
#include "doa/OracleSession.h"
#include "engine/archive/ItemStreams.h"
#include "engine/reports/dataSaveLoad.h"
#include "engine/reports/fSelectLoadedReport.h"
#include "platform/ArchiveMemberName.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/TextLines.h"
#include "shared/lib/libProgressBars.h"
#include "shared/util/Rnd32.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <initializer_list>

namespace {

const QChar kSep = QLatin1Char('\\');

// The value of the line "Name=..." (name without regard to case): the rest after the first "=".
QString valueOf(const QStringList &Lines, const QString &Name) {
  for (const QString &line : Lines) {
    const int eq = int(line.indexOf(QLatin1Char('=')));
    if (eq >= 0 && line.left(eq).compare(Name, Qt::CaseInsensitive) == 0)
      return line.mid(eq + 1);
  }
  return QString();
}

bool isBlobField(const TField &Field) {
  return Field.DataType() == ftMemo || Field.DataType() == ftBlob;
}

// Looks the field up for an exact value, from the first row; leaves the dataset on the row found.
bool locate(TOracleDataSet &DataSet, std::initializer_list<std::pair<QString, QString>> Keys) {
  DataSet.DisableControls();
  const auto enable = qScopeGuard([&DataSet] { DataSet.EnableControls(); });
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
    bool all = true;
    for (const auto &key : Keys)
      all = all && DataSet.FieldByName(key.first)->AsString() == key.second;
    if (all)
      return true;
  }
  return false;
}

// Applies the cached changes of the datasets, in order, without committing. A failure ends the
// load; the load's own savepoint then undoes what it wrote, and nothing else of the session.
void applyTogether(std::initializer_list<TOracleDataSet *> DataSets) {
  try {
    for (TOracleDataSet *dataSet : DataSets)
      if (dataSet->Active())
        dataSet->ApplyUpdates();
  } catch (const EAbort &) {
    throw;
  } catch (const Exception &e) {
    throw EReportLoadError(QStringLiteral("VYR-0002. Помилка збереження в базу даних.\r\n") +
                           e.Message());
  }
}

// The savepoint a load starts with: a failed load goes back to it, so the work of the session
// before the load (earlier items of the same upgrade) stays.
const QString kLoadSavepoint = QStringLiteral("report_archive_load");

// Goes back to the load's savepoint. When even that fails (the connection is gone) the load's
// own failure is what the caller reports; the engine's closing rollback then undoes the rest.
void undoLoad(TOracleSession &Session) {
  try {
    Session.RollbackToSavepoint(kLoadSavepoint);
  } catch (const Exception &) {
    // The load's own exception, already on its way, tells the reason.
  }
}

} // namespace

// A kind of record below a report's archive folder: the folder's name, the dataset that takes
// its rows and the field that identifies a row. Each record is a folder of its own below the
// section's folder, named by its key.
struct TReportRecordSection {
  const char *Folder;
  const std::unique_ptr<TOracleDataSetEx> TdmSaveLoad::*DataSet;
  const char *IdField;
};

namespace {

const TReportRecordSection kMenu{"Menu", &TdmSaveLoad::odsLoadMenu, "MENU_ID"};
const TReportRecordSection kFolder{"Folder", &TdmSaveLoad::odsLoadFolder, "FOLDER_ID"};
const TReportRecordSection kReports{"Reports", &TdmSaveLoad::odsLoadReport, "REPORT_ID"};
const TReportRecordSection kPipelines{"Pipelines", &TdmSaveLoad::odsLoadPipeline,
                                      "REPORT_ID_PIPELINE_ID"};
const TReportRecordSection kVariables{"Variables", &TdmSaveLoad::odsLoadVariables, "VARIABLE_ID"};
const TReportRecordSection kLinks{"Links", &TdmSaveLoad::odsLoadLinks, "RMFOLDER_RMDFM_ID"};
const TReportRecordSection kQueryVariables{"Query-Variables", &TdmSaveLoad::odsLoadQueryVariable,
                                           "DFM_REPORT_VARIABLES_ID"};
const TReportRecordSection kAccess{"Access", &TdmSaveLoad::odsLoadReportAccess, "RM_DFM_ACCESS_ID"};

// The folder of a report's section, as the archive spells it.
QString sectionPrefix(const QString &Report, const TReportRecordSection &Section) {
  return Report + kSep + QLatin1String(Section.Folder);
}

// The folder of one record of a report's section, in the lower case the member index uses.
QString recordFolder(const QString &Report, const TReportRecordSection &Section,
                     const QString &Key) {
  return (sectionPrefix(Report, Section) + kSep + Key).toLower();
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

QString TReportLoading::MemberText(int Index) const {
  const QByteArray bytes = FZip.UnZip(Index);
  // A text cut at a NUL byte would be stored short without a word: the archive is refused.
  if (bytes.contains('\0'))
    throw EReportLoadError(
        QStringLiteral("Елемент архіву звітів %1 містить нульовий символ: текст у ньому пошкоджено")
            .arg(FZip.EntryName(Index)));
  return FromCp1251(bytes);
}

void TReportLoading::ExtractToStrings(QStringList &List, const QString &MemberName) const {
  const int index = MemberIndex(MemberName);
  List = index < 0 ? QStringList() : TextLines(MemberText(index));
}

void TReportLoading::ExtractToBlobField(TField &Field, const QString &MemberName) const {
  const int index = MemberIndex(MemberName);
  if (index < 0)
    return;
  // A memo holds the archive's 8-bit text; a binary field holds the bytes as they are.
  if (Field.DataType() == ftMemo) {
    const QString text = MemberText(index);
    if (!text.isEmpty())
      Field.SetValue(text);
    return;
  }
  const QByteArray bytes = FZip.UnZip(index);
  if (!bytes.isEmpty())
    Field.SetValue(bytes);
}

QString TReportLoading::RecordMainMember(const QString &RecordFolder) {
  return RecordFolder + kSep + QStringLiteral("Main.txt");
}

void TReportLoading::RequireRecord(const QString &Report, const QString &RecordFolder) const {
  QStringList main;
  ExtractToStrings(main, RecordMainMember(RecordFolder));
  if (main.isEmpty())
    throw EReportLoadError(QStringLiteral("Звіт %1: елемент архіву %2 відсутній або порожній")
                               .arg(Report, RecordMainMember(RecordFolder)));
}

void TReportLoading::CheckRecords(const QStringList &Reports, const QStringList &Folders) const {
  for (const QString &report : Reports) {
    RequireRecord(report, report);
    // The rows of these kinds are completed and posted after their Main.txt is read: without it
    // the row would be skipped or posted half made.
    for (const TReportRecordSection *section : {&kQueryVariables, &kAccess})
      for (const QString &path : Folders) {
        const QString key = RecordKeyUnder(sectionPrefix(report, *section), path);
        if (!key.isEmpty())
          RequireRecord(report, recordFolder(report, *section, key));
      }
  }
}

void TReportLoading::ReadArchiveIndex(QStringList &IndexLines, QStringList &Reports,
                                      QStringList &Folders) {
  FMembers.clear();
  Folders.clear();
  for (int i = 0; i < FZip.Count(); ++i) {
    QString name = FZip.EntryName(i);
    name.replace(kSep, QLatin1Char('/'));
    if (!IsSafeMemberName(name))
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

  // An archive with no index is no report archive (an empty file reads as an archive without
  // members): loading "0 reports" from it would pass a damaged file off as an empty export.
  if (MemberIndex(QStringLiteral("Info.txt")) < 0)
    throw EReportLoadError(
        FZip.Count() == 0
            ? QStringLiteral(
                  "Архів звітів порожній або пошкоджений: у ньому немає жодного елемента")
            : QStringLiteral("Архів звітів пошкоджений: у ньому немає елемента Info.txt"));
  ExtractToStrings(IndexLines, QStringLiteral("Info.txt"));

  // The section names are read by the INI rules, as a file of the index's lines would give them.
  QByteArray text;
  for (const QString &line : IndexLines)
    text += ToCp1251(line) + "\r\n";
  Reports = TIniFile::FromBytes(text).ReadSections();
}

void TReportLoading::LoadRecord(TOracleDataSet &DataSet, const QString &RecordFolder, bool Post,
                                const QString &KeyValue, const QString &KeyFieldName) {
  QStringList main;
  const QString folder = RecordFolder + kSep;
  ExtractToStrings(main, RecordMainMember(RecordFolder));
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

void TReportLoading::Check() {
  QStringList indexLines, reports, folders;
  ReadArchiveIndex(indexLines, reports, folders);
  CheckRecords(reports, folders);
  for (int i = 0; i < FZip.Count(); ++i)
    FZip.CheckEntry(i);
}

bool TReportLoading::Load(QStringList *Log) {
  QStringList indexLines, reports, folders;
  // The index is read before the data module is made, so an archive that cannot be read is
  // refused before anything touches the database.
  ReadArchiveIndex(indexLines, reports, folders);
  auto module = std::make_unique<TdmSaveLoad>();

  const bool chosen = !SelectReports || SelectLoadedReports(indexLines, reports) == 1;
  const int loaded = chosen ? LoadReports(*module, reports, folders) : 0;

  // The result does not depend on whether a log was asked for: a load that did not happen is
  // never reported as one that did.
  const bool failed = !chosen || IsProgressFormCanceled();
  if (Log) {
    if (!failed)
      Log->append(QStringLiteral("Експортовано %1 звіти\r\n").arg(loaded));
    else
      Log->append(QStringLiteral("Звіти не експортовано\r\n"));
  }
  return failed;
}

int TReportLoading::LoadReports(TdmSaveLoad &dm, const QStringList &Reports,
                                const QStringList &Folders) {
  // Every report and every record that must be complete is checked before anything is
  // changed: an installed report is removed only when its replacement can be written.
  CheckRecords(Reports, Folders);
  TOracleSession &session = *dm.Session();
  session.Savepoint(kLoadSavepoint);
  int loaded = 0;
  try {
    const QStringList folderIds = LoadMenusAndFolders(dm, Reports, Folders);
    SetProgressFormRange(0, int(Reports.size()), 0, 1);
    LoadReportRows(dm, Reports, Folders);
    loaded = LoadReportDetails(dm, Reports, Folders, folderIds);
  } catch (...) {
    undoLoad(session);
    throw;
  }
  // A cancelled load is not a load: what it wrote goes too.
  if (IsProgressFormCanceled())
    undoLoad(session);
  return loaded;
}

QString TReportLoading::LoadSectionRecord(TdmSaveLoad &dm, const TReportRecordSection &Section,
                                          const QString &Report, const QString &FolderPath,
                                          bool Post) {
  const QString key = RecordKeyUnder(sectionPrefix(Report, Section), FolderPath);
  if (!key.isEmpty())
    LoadRecord(*(dm.*Section.DataSet), recordFolder(Report, Section, key), Post, key,
               QLatin1String(Section.IdField));
  return key;
}

// --- first pass: menus and folders -----------------------------------------------------------

QStringList TReportLoading::LoadMenusAndFolders(TdmSaveLoad &dm, const QStringList &Reports,
                                                const QStringList &Folders) {
  QStringList folderIds;
  for (const QString &report : Reports)
    folderIds.append(LoadMenuAndFolder(dm, report, Folders));
  applyTogether({dm.odsLoadMenu.get(), dm.odsLoadFolder.get()});
  return folderIds;
}

QString TReportLoading::LoadMenuAndFolder(TdmSaveLoad &dm, const QString &Report,
                                          const QStringList &Folders) {
  QString folderId;
  for (const QString &path : Folders) {
    LoadSectionRecord(dm, kMenu, Report, path, true);
    const QString folder = LoadSectionRecord(dm, kFolder, Report, path, true);
    if (!folder.isEmpty())
      folderId = folder.toUpper().left(12);
  }
  return folderId;
}

// --- second pass: the report rows and their reports and pipelines --------------------------

void TReportLoading::LoadReportRows(TdmSaveLoad &dm, const QStringList &Reports,
                                    const QStringList &Folders) {
  for (int r = 0; r < Reports.size() && !IsProgressFormCanceled(); ++r)
    LoadReportRow(dm, Reports[r], Folders);
}

void TReportLoading::LoadReportRow(TdmSaveLoad &dm, const QString &Report,
                                   const QStringList &Folders) {
  dm.oqryDelOldReport->SetVariable(QStringLiteral("i_dfm_id"), Report);
  dm.oqryDelOldReport->Execute();
  dm.odsLoadPipeline->Close();
  dm.odsLoadPipeline->SetVariable(QStringLiteral("dfm_id"), Report);
  dm.odsLoadReport->Close();
  dm.odsLoadReport->SetVariable(QStringLiteral("dfm_id"), Report);

  TOracleDataSet &dfm = *dm.odsLoadDFM;
  LoadRecord(dfm, Report, false, Report, QStringLiteral("DFM_ID"));
  if (dfm.State() != dsInsert && dfm.State() != dsEdit)
    throw EReportLoadError(QStringLiteral("Звіт %1: елемент архіву %2 відсутній або порожній")
                               .arg(Report, RecordMainMember(Report)));
  if (dfm.FieldByName(QStringLiteral("IS_READ_ONLY"))->IsNull())
    dfm.FieldByName(QStringLiteral("IS_READ_ONLY"))->SetAsInteger(0);
  if (dfm.FieldByName(QStringLiteral("LOGIN"))->AsString().isEmpty())
    dfm.FieldByName(QStringLiteral("LOGIN"))
        ->SetAsString(dfm.FieldByName(QStringLiteral("USER_NAME"))->AsString());
  dfm.Post();

  for (const QString &path : Folders)
    for (const TReportRecordSection *section : {&kReports, &kPipelines})
      LoadSectionRecord(dm, *section, Report, path, true);
  applyTogether({dm.odsLoadDFM.get(), dm.odsLoadReport.get(), dm.odsLoadPipeline.get()});
  dm.odsLoadDFM->Close();
}

// --- third pass: variables, links, query variables and access ------------------------------

int TReportLoading::LoadReportDetails(TdmSaveLoad &dm, const QStringList &Reports,
                                      const QStringList &Folders, const QStringList &FolderIds) {
  int loaded = 0;
  for (int r = 0; r < Reports.size() && !IsProgressFormCanceled(); ++r) {
    LoadReportDetail(dm, Reports[r], Folders, FolderIds[r]);
    ++loaded;
    ShowReportLoaded(dm, Reports[r], r + 1, int(Reports.size()));
  }
  return loaded;
}

void TReportLoading::LoadReportDetail(TdmSaveLoad &dm, const QString &Report,
                                      const QStringList &Folders, const QString &FolderId) {
  for (TOracleDataSetEx *dataSet :
       {dm.odsLoadQueryVariable.get(), dm.odsLoadVariables.get(), dm.odsLoadReportAccess.get(),
        dm.odsLoadFolderAccess.get(), dm.odsLoadLinks.get()}) {
    dataSet->Close();
    if (dataSet != dm.odsLoadVariables.get())
      dataSet->SetVariable(QStringLiteral("dfm_id"), Report);
  }

  bool linked = false;
  for (const QString &path : Folders) {
    LoadSectionRecord(dm, kVariables, Report, path, true);
    if (!LoadSectionRecord(dm, kLinks, Report, path, true).isEmpty())
      linked = true;
    if (!LoadSectionRecord(dm, kQueryVariables, Report, path, false).isEmpty())
      CompleteQueryVariable(dm);
    LoadAccess(dm, Report, path);
  }

  if (!linked && !FolderId.isEmpty())
    AddDefaultLink(dm, Report, FolderId);

  applyTogether({dm.odsLoadVariables.get(), dm.odsLoadQueryVariable.get(),
                 dm.odsLoadReportAccess.get(), dm.odsLoadFolderAccess.get(),
                 dm.odsLoadLinks.get()});
  dm.oqryAfterLoadReport->Execute();
}

void TReportLoading::ShowReportLoaded(TdmSaveLoad &dm, const QString &Report, int Number,
                                      int Count) {
  TOracleDataSet &dfm = *dm.odsLoadDFM;
  dfm.Close();
  dfm.SetVariable(QStringLiteral("dfm_id"), Report);
  dfm.Open();
  const QString title = dfm.FieldByName(QStringLiteral("SHORT_TITLE"))->AsString();
  dfm.Close();
  SetProgressFormText(QStringLiteral("%1 з %2: %3").arg(Number).arg(Count).arg(title), Number, 1);
  QCoreApplication::processEvents();
}

void TReportLoading::CompleteQueryVariable(TdmSaveLoad &dm) {
  TOracleDataSet &qv = *dm.odsLoadQueryVariable;
  // Archives of an older layout tie query variables to pipelines, not reports.
  if (qv.FieldByName(QStringLiteral("REPORT_ID"))->AsString().isEmpty()) {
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

void TReportLoading::LoadAccess(TdmSaveLoad &dm, const QString &Report, const QString &FolderPath) {
  TOracleDataSet &access = *(dm.*kAccess.DataSet);
  if (!access.Active())
    access.Open();
  // A report takes one access row: once the dataset holds one, further access records of the
  // archive are passed over.
  if (!access.IsEmpty() || LoadSectionRecord(dm, kAccess, Report, FolderPath, false).isEmpty())
    return;
  TField &id = *access.FieldByName(QLatin1String(kAccess.IdField));
  if (id.AsString().isEmpty()) {
    QString random;
    GetRandomString(12, random);
    id.SetAsString(random);
  }
  access.Post();
}

void TReportLoading::AddDefaultLink(TdmSaveLoad &dm, const QString &Report,
                                    const QString &FolderId) {
  TOracleDataSet &links = *dm.odsLoadLinks;
  if (!links.Active())
    links.Open();
  if (locate(links, {{QStringLiteral("DFM_ID"), Report}, {QStringLiteral("FOLDER_ID"), FolderId}}))
    return;
  links.Append();
  links.FieldByName(QStringLiteral("DFM_ID"))->SetAsString(Report);
  links.FieldByName(QStringLiteral("FOLDER_ID"))->SetAsString(FolderId);
  // A placeholder: the link insert call makes the row's own identifier.
  links.FieldByName(QStringLiteral("RMFOLDER_RMDFM_ID"))->SetAsString(QStringLiteral("1"));
  links.FieldByName(QStringLiteral("MENU_ORDER"))->SetAsInteger(1);
  links.Post();
}

bool LoadReportArchive(TStream *Stream, QStringList &Messages) {
  TReportLoading loading(Stream);
  return !loading.Load(&Messages);
}
