/*
 * Loads a list of SQL checks from XML and, on the backup and data-check events, runs those whose
 * version range covers the installed program version, collecting their findings in a log keeper.
 * Create picks the list file beside the library or else the compiled-in one, and the constructor
 * parses it through FromXml. Load failures are not thrown: they are kept in FListError and
 * reported as a finding at each event. HandleEvent clears the log, then RunChecks reads the
 * version, filters with Applicable and calls RunCheck for each check. The event answers True only
 * when the log stayed blank.
 */
#include "ylmar/cVerifier.h"

#include "doa/OracleQuery.h"
#include "engine/core/uUpdateHandlerSharedTypes.h"
#include "platform/Exceptions.h"
#include "shared/lib/OracleSessionEx.h"
#include "shared/lib/libDialogs.h"
#include "shared/util/XmlNesting.h"
#include "ylmar/fUpdateHandlerLog.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <dlfcn.h>

// Registers the list compiled into the library; Qt needs this call for resources of a static
// library, and repeating it is harmless.
static void initVerifierResources() { Q_INIT_RESOURCE(ylmar); }

namespace {

// The version of the logon user's program; the user name is bound, never pasted into the
// text. A value that is not a number raises, which counts as "cannot be read".
const QString ProgramVersionSQL =
    QStringLiteral("begin\r\n"
                   "  select coalesce((select replace(ds.setting_value, '.', '')\r\n"
                   "                     from dict_setting ds\r\n"
                   "                    where ds.setting_id = 'PROGRAM_VERSION_' || :user_name), "
                   "'-1')::integer\r\n"
                   "    into :result;\r\n"
                   "end;");

// Each of these messages is added to the log, so any one of them makes the handled event answer
// False.
const QString NoVersionMsg = QStringLiteral("В базі даних відсутня інформація про версію програми");
// %1 is the exception text and %2 the failing check's SQL, so the user can see which check broke.
const QString CheckErrorMsg =
    QStringLiteral("У процесi виконання перевiрки виникла помилка:\r\n%1\r\nSQL:\r\n%2");
const QString NoDescriptionMsg =
    QStringLiteral("Перевірка виявила проблему, але не описала її.\r\nSQL:\r\n%1");
const QString NoListMsg =
    QStringLiteral("Перелік перевірок бібліотеки не вдалося прочитати, тому перевірку не "
                   "виконано:\r\n%1");

bool isVersionDigits(const QString &S) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
  return digits.match(S).hasMatch();
}

} // namespace

TVerificationList TVerificationList::FromXml(const QByteArray &Xml) {
  QDomDocument doc;
  QString error;
  int line = 0, column = 0;
  // The nesting test runs before the DOM parser, so a text it rejects is never handed to
  // setContent.
  if (const QString nesting = XmlNestingError(Xml); !nesting.isEmpty())
    throw EConvertError(QStringLiteral("XML: %1").arg(nesting));
  // setContent fills error, line and column, which go into the message.
  if (!doc.setContent(Xml, &error, &line, &column))
    throw EConvertError(
        QStringLiteral("XML: %1 (рядок %2, позиція %3)").arg(error).arg(line).arg(column));
  const QDomElement root = doc.documentElement();
  // Another root throws instead of giving an empty list, so a wrong file is not mistaken for "no
  // checks".
  if (root.tagName() != u"ROWDATA")
    throw EConvertError(QStringLiteral("кореневий елемент %1 замість ROWDATA").arg(root.tagName()));
  TVerificationList list;
  // Counts ROW elements from 1 for the messages. IDs are not checked and may be empty or repeated,
  // so this number is what locates the row.
  int number = 0;
  for (QDomElement row = root.firstChildElement(QStringLiteral("ROW")); !row.isNull();
       row = row.nextSiblingElement(QStringLiteral("ROW"))) {
    ++number;
    TVerificationCheck check;
    // A missing child gives a null element with empty text. A missing ID is therefore accepted,
    // missing versions fail the digit test, and a missing SQL fails the empty test.
    check.ID = row.firstChildElement(QStringLiteral("ID")).text().trimmed();
    check.SQL = row.firstChildElement(QStringLiteral("SQL")).text();
    check.MinProjectVersion =
        row.firstChildElement(QStringLiteral("MIN_PROJECT_VERSION")).text().trimmed();
    check.MaxProjectVersion =
        row.firstChildElement(QStringLiteral("MAX_PROJECT_VERSION")).text().trimmed();
    check.About = row.firstChildElement(QStringLiteral("ABOUT")).text();
    // The first bad row throws and discards the whole list; no earlier row is kept.
    if (!isVersionDigits(check.MinProjectVersion) || !isVersionDigits(check.MaxProjectVersion))
      throw EConvertError(QStringLiteral("перевірка %1 (рядок %2): невірний діапазон версій %3-%4")
                              .arg(check.ID)
                              .arg(number)
                              .arg(check.MinProjectVersion, check.MaxProjectVersion));
    if (check.SQL.trimmed().isEmpty())
      throw EConvertError(
          QStringLiteral("перевірка %1 (рядок %2): немає тексту SQL").arg(check.ID).arg(number));
    list.FRows.append(check);
  }
  return list;
}

// Both bounds are inclusive. For version 1109, a range of 1100–1199 applies and 1110–1199 does
// not; Min above Max matches nothing.
QList<TVerificationCheck> TVerificationList::Applicable(qint64 Version) const {
  QList<TVerificationCheck> result;
  for (const TVerificationCheck &check : FRows)
    if (Version >= check.MinProjectVersion.toLongLong() &&
        Version <= check.MaxProjectVersion.toLongLong())
      result.append(check);
  return result;
}

const QString TVerifier::ShippedListFile = QStringLiteral(":/ylmar/Verifications.xml");
const QString TVerifier::ListFileName = QStringLiteral("Verifications.xml");

TVerifier::TVerifier(const QString &ListFile) { LoadVerifications(ListFile); }

TVerifier::~TVerifier() = default;

QString TVerifier::ListFileBesideLibrary() {
  // dladdr on a function of this library names the shared object that holds it, wherever it was
  // loaded from.
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&TVerifier::ListFileBesideLibrary), &info) ||
      !info.dli_fname)
    return QString();
  // Loaded by an open handle, the library is known by that handle's name (/proc/self/fd/N), a
  // link to its file while the handle is open: the folder is that of the file it leads to.
  QFileInfo library(QFile::decodeName(info.dli_fname));
  if (library.isSymLink())
    library = QFileInfo(library.symLinkTarget());
  const QString beside = library.absolutePath() + QStringLiteral("/") + ListFileName;
  // Empty when absent, which makes Create fall back to ShippedListFile.
  return QFileInfo::exists(beside) ? beside : QString();
}

std::unique_ptr<TCustomUpdateHandler> TVerifier::Create() {
  // The package's own list, when the program wrote one beside the library, is the one to run.
  const QString beside = ListFileBesideLibrary();
  return std::make_unique<TVerifier>(beside.isEmpty() ? ShippedListFile : beside);
}

void TVerifier::LoadVerifications(const QString &ListFile) {
  // Must run before opening the file, since ShippedListFile is a ":/" resource path.
  initVerifierResources();
  QFile file(ListFile);
  if (!file.open(QIODevice::ReadOnly)) {
    FListError = QStringLiteral("%1: %2").arg(ListFile, file.errorString());
  } else if (const QString tooLarge =
                 XmlSizeError(QStringLiteral("Перелік перевірок"), file.size());
             !tooLarge.isEmpty()) {
    FListError = QStringLiteral("%1: %2").arg(ListFile, tooLarge);
  } else {
    try {
      FChecks = std::make_unique<TVerificationList>(TVerificationList::FromXml(file.readAll()));
    } catch (const EConvertError &E) {
      FListError = QStringLiteral("%1: %2").arg(ListFile, E.Message());
    }
  }
  // With no list, no query is prepared. RunChecks returns at its FChecks test before RunCheck
  // could need one.
  if (!FChecks)
    return;
  // One query serves every check. RESULT and RES_DATA are declared once here and reset per check
  // in RunCheck.
  CheckQuery = std::make_unique<TOracleQuery>(&GetSession());
  CheckQuery->DeclareVariable(QStringLiteral("RESULT"), otInteger);
  CheckQuery->DeclareVariable(QStringLiteral("RES_DATA"), otCLOB);
}

ILogKeeper &TVerifier::GetLogKeeper() {
  // Created on first use, so a keeper given earlier through SetLogKeeper is kept.
  if (!LogKeeper)
    LogKeeper = CreateLogKeeper();
  return *LogKeeper;
}

bool TVerifier::HandleEvent(uint8_t Event, int32_t Param) {
  if (Event != ueBeforeBackup && Event != ueDataCheck)
    return false;
  ILogKeeper &log = GetLogKeeper();
  // Clearing first keeps findings of an earlier event from deciding this one.
  log.Clear();
  RunChecks();
  const bool result = log.IsEmpty();
  if (!result)
    log.ShowLog();
  return result;
}

int TVerifier::GetProgramVersion() {
  try {
    TOracleQuery query(&GetSession());
    query.SetSQL(ProgramVersionSQL);
    query.DeclareVariable(QStringLiteral("USER_NAME"), otString);
    query.DeclareVariable(QStringLiteral("RESULT"), otInteger);
    query.SetVariable(QStringLiteral("USER_NAME"), GetSession().LogonUsername.toUpper());
    query.Execute();
    const QVariant value = query.GetVariable(QStringLiteral("RESULT"));
    // The SQL already yields -1 for a missing row; a NULL is mapped to -1 as well.
    return value.isNull() ? -1 : value.toInt();
  } catch (const std::exception &E) {
    // The error is shown here, and the -1 makes RunChecks log NoVersionMsg as well, so the event
    // answers False.
    MessageDlgEx(ExceptionMessage(E), mdtError, MsgButtons({mbkOk}));
    return -1;
  }
}

void TVerifier::RunChecks() {
  if (!FChecks) {
    // An unreadable list gives one finding per handled event, so the event never passes.
    GetLogKeeper().AddMessage(NoListMsg.arg(FListError));
    return;
  }
  // An empty list passes without querying the version.
  if (FChecks->Rows().isEmpty())
    return;
  const int version = GetProgramVersion();
  if (version == -1) {
    GetLogKeeper().AddMessage(NoVersionMsg);
    return;
  }
  // Checks run in list order, and each adds at most one message.
  for (const TVerificationCheck &check : FChecks->Applicable(version))
    RunCheck(check.SQL);
}

void TVerifier::RunCheck(const QString &SQL) {
  TOVEK_ASSERT(CheckQuery != nullptr, QStringLiteral("Датасет верифікацій не ініціалізовано"));
  try {
    CheckQuery->SetSQL(SQL);
    // Both variables are reset so that a check which sets neither is not read with the previous
    // check's values.
    CheckQuery->SetVariable(QStringLiteral("RESULT"), QVariant());
    CheckQuery->SetVariable(QStringLiteral("RES_DATA"), QVariant());
    CheckQuery->Execute();
    const QVariant result = CheckQuery->GetVariable(QStringLiteral("RESULT"));
    // NULL and 0 mean no finding; any other value counts, for example 2.
    if (!result.isNull() && result.toLongLong() != 0) {
      const QString found = CheckQuery->GetVariable(QStringLiteral("RES_DATA")).toString();
      // A finding without a description must still count as a finding: an empty log would
      // let the upgrade go on.
      GetLogKeeper().AddMessage(found.trimmed().isEmpty() ? NoDescriptionMsg.arg(SQL) : found);
    }
  } catch (const std::exception &E) {
    // An error of one check is logged with its SQL, and the loop goes on to the next check.
    GetLogKeeper().AddMessage(CheckErrorMsg.arg(ExceptionMessage(E), SQL));
  }
}

// Must run before the handler is created; attachedHandler calls it before CreateUpdateHandler.
void InitVerifierUnit() { UpdateHandlerClass = &TVerifier::Create; }
