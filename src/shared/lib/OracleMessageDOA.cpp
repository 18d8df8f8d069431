/*
 * Takes snapshots of a query and shows them in a memo window that can switch to the previous
 * query, copy the text to the clipboard and send the query to the PL/SQL tool. Each snapshot holds
 * the SQL text with its variable values, plus a zero-separated block for hand-over. ShowDebugQuery
 * is the entry point, reached through the hook that InstallDebugQueryHook sets; it keeps the last
 * snapshot process-wide as the next window's previous query. Sending writes the block to a file in
 * a fresh temporary folder, registers the folder with THandOverFolders, then starts the tool
 * detached. The folder is deleted when inotify reports the file closed, or when the program ends.
 */
#include "shared/lib/OracleMessageDOA.h"

#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "shared/lib/uUserInteraction.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStyle>
#include <QToolButton>
#include <cstdlib>
#include <ctime>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace {

// A function-local static, created on first use. It holds the last query shown, which becomes the
// next window's previous query.
std::unique_ptr<TDebugQueryInfo> &previousQuery() {
  static std::unique_ptr<TDebugQueryInfo> info;
  return info;
}
// The checkbox state carried from one window to the next.
bool copyToClipboard = false;

// The system's tick count: milliseconds since the machine started, as a 32-bit counter.
quint32 tickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Seconds times 1000, plus the whole milliseconds of the nanoseconds. The cast keeps the low 32
  // bits, so the count wraps after about 49.7 days.
  return quint32(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

// Null and invalid values give an empty string; date-times use the dd.MM.yyyy hh:mm:ss form. Byte
// arrays become lowercase hex (bytes 0x01 0xAB give "01ab"), and anything else uses QVariant's own
// text.
QString valueText(const QVariant &Value) {
  if (Value.isNull() || !Value.isValid())
    return QString();
  if (Value.typeId() == QMetaType::QDateTime)
    return Value.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
  if (Value.typeId() == QMetaType::QByteArray)
    return QString::fromLatin1(Value.toByteArray().toHex());
  return Value.toString();
}

// Each part is its UTF-8 bytes plus a terminating zero byte, so "ab" adds three bytes.
void appendPart(QByteArray &Block, const QString &Part) {
  Block += Part.toUtf8();
  Block += '\0';
}

const QString toolMissing = QStringLiteral("Не вдається знайти PLSQL Developer");
const QString toolKey =
    QStringLiteral("\\Software\\Classes\\PL/SQL Developer\\Shell\\Open\\Command");

// The first hive whose key opens and whose default value is a non-empty string after trimming
// wins. An empty result means no tool.
QString toolCommand() {
  for (HKEY root : {HKEY::HKEY_CURRENT_USER, HKEY::HKEY_LOCAL_MACHINE}) {
    TRegistry registry(root);
    if (!registry.OpenKeyReadOnly(toolKey))
      continue;
    try {
      const QString command = registry.ReadString(QString()).trimmed();
      if (!command.isEmpty())
        return command;
    } catch (const Exception &) {
      // A value of another type is no command; the next hive may still hold one.
    }
  }
  return QString();
}

// The hand-over folders still on disk. Each goes as soon as the tool has read its file (the
// file closed after being opened; watched through inotify), the others when the program ends:
// when the application object goes, or at the latest with this object at exit.
class THandOverFolders {
public:
  ~THandOverFolders() { RemoveAll(); }

  // The post routine is registered once, and only when an application object exists, so the
  // folders go when that object is destroyed. Without one, the static's destructor removes them at
  // exit.
  void Keep(const QString &Folder, const QString &File) {
    if (!FPostRoutine && QCoreApplication::instance()) {
      qAddPostRoutine([] { Instance().RemoveAll(); });
      FPostRoutine = true;
    }
    const int watch = startWatching(File);
    FFolders.push_back({watch, Folder});
  }

  // A tool that could not be started never reads its file.
  void Remove(const QString &Folder) {
    // The watch is removed before the entry, so a late event cannot match it. The folder is
    // deleted even when it was never kept.
    for (auto it = FFolders.begin(); it != FFolders.end(); ++it)
      if (it->Folder == Folder) {
        stopWatching(it->Watch);
        FFolders.erase(it);
        break;
      }
    QDir(Folder).removeRecursively();
  }

  void RemoveAll() {
    for (const TFolder &f : FFolders)
      QDir(f.Folder).removeRecursively();
    FFolders.clear();
  }

  QStringList Pending() const {
    QStringList list;
    for (const TFolder &f : FFolders)
      list << f.Folder;
    return list;
  }

  static THandOverFolders &Instance() {
    static THandOverFolders folders;
    return folders;
  }

private:
  struct TFolder {
    int Watch; // -1: not watched, removed only at the end
    QString Folder;
  };

  int startWatching(const QString &File) {
    // The notifier needs the application's event loop; without one the folder waits for the
    // end of the program.
    if (!QCoreApplication::instance())
      return -1;
    // One inotify descriptor serves every watch. It is non-blocking so ReadEvents can read until
    // nothing is left, and its notifier belongs to the application object.
    if (FInotify < 0) {
      FInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (FInotify < 0)
        return -1;
      FNotifier = new QSocketNotifier(FInotify, QSocketNotifier::Read, qApp);
      QObject::connect(FNotifier, &QSocketNotifier::activated, [this] { ReadEvents(); });
    }
    // IN_ONESHOT ends the watch after its first event; a close after reading and a close after
    // writing both count. A failed watch returns -1, and the folder then waits for the end of the
    // program.
    return inotify_add_watch(FInotify, QFile::encodeName(File).constData(),
                             IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_ONESHOT);
  }

  void stopWatching(int Watch) {
    if (Watch >= 0 && FInotify >= 0)
      inotify_rm_watch(FInotify, Watch);
  }

  void ReadEvents() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t size = read(FInotify, buffer, sizeof buffer);
      if (size <= 0)
        return; // nothing more for now (the descriptor does not block)
      for (ssize_t at = 0; at < size;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
        // Each record is the fixed header plus len bytes of name, so the next record starts after
        // both.
        at += ssize_t(sizeof(inotify_event) + event->len);
        // Other events, such as the IN_IGNORED that follows a one-shot event, are skipped.
        if (!(event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)))
          continue;
        for (auto it = FFolders.begin(); it != FFolders.end(); ++it)
          if (it->Watch == event->wd) {
            QDir(it->Folder).removeRecursively();
            FFolders.erase(it);
            break;
          }
      }
    }
  }

  int FInotify = -1;
  QPointer<QSocketNotifier> FNotifier;
  std::vector<TFolder> FFolders;
  bool FPostRoutine = false;
};

} // namespace

void TDebugQueryInfo::Assign(const TDebugQueryInfo *Source) {
  if (!Source)
    throw Exception(QStringLiteral("Cannot assign object of TDebugQueryInfo from nil"));
  *this = *Source;
}

void TDebugQueryInfo::TakeSnapshot(const TOracleQuery &Query) {
  *this = TDebugQueryInfo();
  // The block is three header parts (a fixed tag, the query name with the tick count, and the
  // SQL). Then come the name, type number and value of each variable.
  appendPart(SendData, QStringLiteral("Direct Oracle Access"));
  appendPart(SendData, Query.Name + QLatin1Char(' ') + QString::number(tickCount()));
  appendPart(SendData, Query.SQL());
  Text = Query.SQL();
  for (int i = 0; i < Query.VariableCount(); ++i) {
    const QString value = valueText(Query.GetVariable(i));
    appendPart(SendData, Query.VariableName(i));
    appendPart(SendData, QString::number(Query.VariableType(i)));
    appendPart(SendData, value);
    // For example, SQL "select :a from dual" with a variable named A holding 5 gives Text "select
    // :a from dual\rA = 5".
    Text += QLatin1Char('\r') + Query.VariableName(i) + QStringLiteral(" = ") + value;
  }
  Caption = Query.OwnerName.isEmpty() ? Query.Name : Query.OwnerName;
  // The reset above leaves the logon empty when the query has no session.
  if (const TOracleSession *session = Query.Session()) {
    Username = session->LogonUsername;
    Password = session->LogonPassword;
    Database = session->LogonDatabase;
  }
}

// ---------------------------------------------------------------------------------------------

TfrmMessageDOA::TfrmMessageDOA(QWidget *Owner) : TfrmMessageMemo(Owner) {
  setObjectName(QStringLiteral("frmMessageDOA"));

  spbSendToPLSQL = new QToolButton(pnlBottom);
  spbSendToPLSQL->setObjectName(QStringLiteral("spbSendToPLSQL"));
  spbSendToPLSQL->setFixedSize(26, 26);
  spbSendToPLSQL->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
  spbSendToPLSQL->setToolTip(QStringLiteral("Відправити до PL/SQL Developer"));
  spbPreviousQuery = new QToolButton(pnlBottom);
  spbPreviousQuery->setObjectName(QStringLiteral("spbPreviousQuery"));
  spbPreviousQuery->setFixedSize(26, 26);
  spbPreviousQuery->setCheckable(true);
  spbPreviousQuery->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  spbPreviousQuery->setToolTip(QStringLiteral("Показати передостаннній запит"));
  cbCopyToClipboard = new QCheckBox(QStringLiteral("Копіювати в буфер обміну"), pnlBottom);
  cbCopyToClipboard->setObjectName(QStringLiteral("cbCopyToClipboard"));

  // The footer's tools go left of the memo box's Ok, and come before it in the tab order.
  FFooterLayout->insertWidget(0, spbSendToPLSQL);
  FFooterLayout->insertWidget(1, spbPreviousQuery);
  FFooterLayout->insertSpacing(2, 8);
  FFooterLayout->insertWidget(3, cbCopyToClipboard);
  setTabOrder(spbSendToPLSQL, spbPreviousQuery);
  setTabOrder(spbPreviousQuery, cbCopyToClipboard);
  setTabOrder(cbCopyToClipboard, btnOk);

  connect(spbPreviousQuery, &QToolButton::clicked, this, [this] { spbPreviousQueryClick(); });
  connect(spbSendToPLSQL, &QToolButton::clicked, this, [this] { SendToPLSQLDeveloper(); });
}

void TfrmMessageDOA::ShowInfo(const TDebugQueryInfo *Info) {
  // The memo shows line breaks; the text itself keeps the CR it is copied with.
  memDetail->setPlainText(Info ? QString(Info->Text).replace(QLatin1Char('\r'), QLatin1Char('\n'))
                               : QString());
  setWindowTitle(Info ? Info->Caption : QString());
}

void TfrmMessageDOA::spbPreviousQueryClick() {
  // While the previous query is shown, the clipboard box is disabled, because closing the window
  // copies only the current text. Sending stays possible only when there is a previous query.
  if (spbPreviousQuery->isChecked()) {
    ShowInfo(PreviousInfo.get());
    cbCopyToClipboard->setEnabled(false);
    spbSendToPLSQL->setEnabled(PreviousInfo != nullptr);
  } else {
    ShowInfo(CurrentInfo.get());
    cbCopyToClipboard->setEnabled(true);
    spbSendToPLSQL->setEnabled(true);
  }
}

void TfrmMessageDOA::SendToPLSQLDeveloper() {
  const TDebugQueryInfo *info =
      spbPreviousQuery->isChecked() ? PreviousInfo.get() : CurrentInfo.get();
  if (!info)
    return;
  // A false answer, meaning no tool or a failed start, is reported as an error message.
  if (!SendQueryToPLSQLDeveloper(*info)) {
    TUserMessage message;
    message.Text = toolMissing;
    message.DlgType = mdtError;
    message.Buttons = {TMsgButtonInfo{0, QStringLiteral("О&К"), 0x52, 1}};
    message.Caption = QStringLiteral("Помилка");
    UserInteraction().ShowMessage(message);
  }
}

bool SendQueryToPLSQLDeveloper(const TDebugQueryInfo &Info) {
  const QString command = toolCommand();
  if (command.isEmpty())
    return false;
  // splitCommand honours quotes. The first item is the program and the rest are its arguments, to
  // which the file's path is added last.
  QStringList argv = QProcess::splitCommand(command);
  if (argv.isEmpty())
    return false;

  // The block goes into a private folder of its own; the tool gets the file's path.
  QByteArray pattern = QFile::encodeName(TempRoot() + QStringLiteral("/plsqldev-XXXXXX"));
  // mkdtemp replaces the Xs with a unique name and creates the folder for the owner only. On
  // failure nothing is left on disk.
  if (!mkdtemp(pattern.data()))
    return false;
  const QString folder = QFile::decodeName(pattern);
  const QString path = folder + QStringLiteral("/query.dat");
  QFile file(path);
  // NewOnly refuses an existing file. The file is made owner read-write and must take the whole
  // block.
  const bool written = file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
                       file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
                       file.write(Info.SendData) == Info.SendData.size() && file.flush();
  file.close();
  // A folder that has not yet been kept is deleted here directly.
  if (!written) {
    QDir(folder).removeRecursively();
    return false;
  }
  // Watched before the tool starts, so that its reading cannot be missed.
  THandOverFolders::Instance().Keep(folder, path);

  // For example, user u, password p and database db give "u/p@db"; with no database the result is
  // "u/p".
  QString userid = Info.Username + QLatin1Char('/') + Info.Password;
  if (!Info.Database.isEmpty())
    userid += QLatin1Char('@') + Info.Database;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("PLSQLDEV_USERID"), userid);
  QProcess process;
  process.setProgram(argv.takeFirst());
  process.setArguments(argv << path);
  process.setProcessEnvironment(environment);
  process.setStandardInputFile(QProcess::nullDevice());
  // The tool outlives this QProcess. When it cannot start, Remove drops the watch and deletes the
  // folder at once.
  if (!process.startDetached()) {
    THandOverFolders::Instance().Remove(folder);
    return false;
  }
  return true;
}

QStringList PendingHandOverFolders() { return THandOverFolders::Instance().Pending(); }

// ---------------------------------------------------------------------------------------------

const TDebugQueryInfo *PreviousQuery() { return previousQuery().get(); }
bool CopyToClipboard() { return copyToClipboard; }
void ResetDebugQueryState() {
  previousQuery().reset();
  copyToClipboard = false;
}

// For example, after A has been shown, showing B makes a copy of A the window's previous query and
// stores B for the next call. With ForgetPrevious set, the window has no previous query.
void ShowDebugQuery(const TOracleQuery *Query, bool ForgetPrevious) {
  if (!Query)
    return;
  if (ForgetPrevious)
    previousQuery().reset();
  auto current = std::make_unique<TDebugQueryInfo>();
  current->TakeSnapshot(*Query);
  std::unique_ptr<TDebugQueryInfo> previous;
  // The copy is taken before the stored snapshot is overwritten with the current one.
  if (previousQuery()) {
    previous = std::make_unique<TDebugQueryInfo>();
    previous->Assign(previousQuery().get());
  }
  if (!previousQuery())
    previousQuery() = std::make_unique<TDebugQueryInfo>();
  previousQuery()->Assign(current.get());

  // The stored snapshot has already moved on by the time the text goes to ShowText instead of a
  // window.
  if (!UserInteraction().CanShowWindows()) {
    UserInteraction().ShowText(current->Caption, current->Text);
    return;
  }
  TfrmMessageDOA form;
  form.PreviousInfo = std::move(previous);
  form.CurrentInfo = std::move(current);
  form.cbCopyToClipboard->setChecked(copyToClipboard);
  form.ShowInfo(form.CurrentInfo.get());
  form.exec();
  // After the modal window closes, the box's state is kept for the next window. A checked box
  // copies the current query's text, with its CR separators, even if the previous query was on
  // screen.
  copyToClipboard = form.cbCopyToClipboard->isChecked();
  if (copyToClipboard)
    QGuiApplication::clipboard()->setText(form.CurrentInfo->Text);
}

// The hook never forgets the previous query, so each window can show the query before it.
void DebugQueryHook(TOracleQuery &Query) { ShowDebugQuery(&Query, false); }

void InstallDebugQueryHook() { SetOracleQueryDebugHook(&DebugQueryHook); }
