// The debug-query window: the query snapshot and its hand-over block, the previous query, the
// clipboard switch carried between windows, and the hand-over to a registered PL/SQL tool
// (logon in its environment only) or the error when none is registered.
#include "shared/lib/OracleMessageDOA.h"

#include "ModalFallback.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"
#include "platform/Exceptions.h"
#include "platform/Registry.h"
#include "shared/lib/uDialogUserInteraction.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Splits a hand-over block at its NUL bytes. Every part ends in a NUL, so the split always yields
// one empty element after the last terminator, which is dropped: "a\0b\0" gives "a", "b". A block
// without a final NUL is flagged by the check but still split, and its real last part is lost.
QList<QByteArray> partsOf(const QByteArray &Block) {
  QList<QByteArray> parts = Block.split('\0');
  EXPECT_TRUE(Block.endsWith('\0'));
  parts.removeLast(); // after the last terminator
  return parts;
}

// Each test points the registry at its own temporary folder, so keys written by hand-over tests
// vanish with the fixture. The session carries the logon values a snapshot copies. The scripted
// seam records texts and message boxes instead of showing windows.
struct DebugWindow : ::testing::Test {
  QTemporaryDir registryDir;
  TOracleSession session;
  std::shared_ptr<TScriptedUserInteraction> seam = std::make_shared<TScriptedUserInteraction>();
  void SetUp() override {
    // This must be set before anything in the test touches the registry.
    qputenv("TOVEK_REGISTRY_DIR", QFile::encodeName(registryDir.path()));
    session.LogonUsername = QStringLiteral("scott");
    session.LogonPassword = QStringLiteral("tiger-secret");
    session.LogonDatabase = QStringLiteral("dbhost/tovek");
    // The previous query and the clipboard switch outlive each window, so they are cleared here
    // and again in TearDown to keep one test's state out of the next.
    ResetDebugQueryState();
    SetUserInteraction(seam);
  }
  void TearDown() override {
    ResetDebugQueryState();
    SetUserInteraction(nullptr);
    qunsetenv("TOVEK_REGISTRY_DIR");
  }
  // Shows the window for Query through the window seam and lets Action act on it.
  void showModal(const TOracleQuery &Query, std::function<void(TfrmMessageDOA *)> Action) {
    // The dialog interaction makes ShowDebugQuery open a real modal window. The zero-delay timer
    // fires once the modal loop runs and hands that window to Action. Action must close the window
    // itself, for example by clicking OK.
    SetUserInteraction(std::make_shared<TDialogUserInteraction>());
    QTimer::singleShot(0, [Action] {
      // If the active modal widget is not the debug window, Action is skipped and the caller's
      // captured values keep their initial contents, so the test's checks fail.
      if (auto *form = dynamic_cast<TfrmMessageDOA *>(QApplication::activeModalWidget()))
        Action(form);
    });
    const TModalFallback fallback;
    ShowDebugQuery(&Query, false);
    // Puts the scripted seam back, so later calls in the test record instead of showing.
    SetUserInteraction(seam);
  }
};

} // namespace

TEST_F(DebugWindow, SnapshotTextAndHandOverBlock) {
  // tail holds the parts after the marker, the name part and the SQL. Each variable adds three
  // parts: its name, a number, and its value text, which is empty for a null value.
  const struct {
    const char *what;
    QStringList names;
    QList<QVariant> values;
    QString text;
    QList<QByteArray> tail; // parts after the first three
  } cases[] = {
      {"no variables", {}, {}, "select 1 from dual", {}},
      {"two variables, one null",
       {":id", ":name"},
       {QVariant(qlonglong(7)), QVariant()},
       "select 1 from dual\r:id = 7\r:name = ",
       {":id", "3", "7", ":name", "5", ""}},
  };
  for (const auto &c : cases) {
    TOracleQuery query(&session);
    query.SetSQL(QStringLiteral("select 1 from dual"));
    for (int i = 0; i < c.names.size(); ++i) {
      // The first variable is declared integer and any later one string, matching the ":id" then
      // ":name" order of the cases.
      query.DeclareVariable(c.names[i], i == 0 ? otInteger : otString);
      query.SetVariable(c.names[i], c.values[i]);
    }
    query.Name = QStringLiteral("qryVersions");
    TDebugQueryInfo info;
    info.TakeSnapshot(query);
    // Text is the SQL followed by one "name = value" line per variable, joined with carriage
    // returns. A null value leaves nothing after "= ".
    EXPECT_EQ(info.Text, c.text) << c.what;
    EXPECT_EQ(info.Caption, QStringLiteral("qryVersions"));
    EXPECT_EQ(info.Username, QStringLiteral("scott"));
    // The snapshot keeps the password for the hand-over, yet the check at the end of the loop
    // requires that it never reaches SendData.
    EXPECT_EQ(info.Password, QStringLiteral("tiger-secret"));
    EXPECT_EQ(info.Database, QStringLiteral("dbhost/tovek"));
    const QList<QByteArray> parts = partsOf(info.SendData);
    ASSERT_EQ(parts.size(), 3 + c.tail.size()) << c.what;
    EXPECT_EQ(parts[0], QByteArray("Direct Oracle Access"));
    EXPECT_TRUE(parts[1].startsWith("qryVersions ")) << parts[1].constData();
    bool isNumber = false;
    // The name part is the query name, a space and a number. mid(12) skips "qryVersions " (11
    // letters plus the space), so the rest must parse as an unsigned integer.
    parts[1].mid(12).toUInt(&isNumber);
    EXPECT_TRUE(isNumber);
    EXPECT_EQ(parts[2], QByteArray("select 1 from dual"));
    EXPECT_EQ(parts.mid(3), c.tail) << c.what;
    EXPECT_FALSE(info.SendData.contains("tiger-secret"));
  }
}

// The caption is the owner's name when one is set, else the query's name. The block's name part
// always uses the query's name. With neither name set, the caption is empty and the part starts
// with a bare space.
TEST_F(DebugWindow, TheWindowIsCaptionedByTheOwnerElseByTheQuery) {
  const struct {
    const char *what;
    QString name, owner;
    QString caption;
    QByteArray namePart; // the second part of the block, before the tick count
  } cases[] = {
      {"owned by a data module", "oqryDelOldReport", "dmSaveLoad", "dmSaveLoad",
       "oqryDelOldReport "},
      {"without an owner", "qryVersions", "", "qryVersions", "qryVersions "},
      {"neither name nor owner", "", "", "", " "},
  };
  for (const auto &c : cases) {
    TOracleQuery query(&session);
    query.SetSQL(QStringLiteral("select 1 from dual"));
    query.Name = c.name;
    query.OwnerName = c.owner;
    QString caption = QStringLiteral("not shown");
    // The caption is read before OK closes the window. Closing it stores this query's snapshot as
    // the previous query, which the checks below read.
    showModal(query, [&](TfrmMessageDOA *form) {
      caption = form->windowTitle();
      form->btnOk->click();
    });
    EXPECT_EQ(caption, c.caption) << c.what;
    ASSERT_NE(PreviousQuery(), nullptr);
    EXPECT_TRUE(partsOf(PreviousQuery()->SendData)[1].startsWith(c.namePart)) << c.what;
  }
}

TEST_F(DebugWindow, AssignCopiesAllFieldsAndRefusesNothing) {
  // Brace order is Text, Caption, SendData, Password, Username, Database, as the checks below
  // confirm. The explicit length keeps the NUL inside the bytes, where a plain C string would
  // stop.
  TDebugQueryInfo source{"t", "c", QByteArray("a\0b", 3), "p", "u", "d"};
  TDebugQueryInfo target;
  target.Assign(&source);
  EXPECT_EQ(target.Text, "t");
  EXPECT_EQ(target.Caption, "c");
  EXPECT_EQ(target.SendData, QByteArray("a\0b", 3));
  EXPECT_EQ(target.Password, "p");
  EXPECT_EQ(target.Username, "u");
  EXPECT_EQ(target.Database, "d");
  try {
    // A null source throws instead of leaving the target unchanged.
    target.Assign(nullptr);
    FAIL() << "no exception";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Cannot assign object of TDebugQueryInfo from nil"));
  }
}

TEST_F(DebugWindow, PreviousQueryAndClipboardCarryOverBetweenWindows) {
  TOracleQuery first(&session), second(&session);
  first.Name = QStringLiteral("qryTest");
  first.SetSQL(QStringLiteral("select 'first' from dual"));
  second.SetSQL(QStringLiteral("select 'second' from dual"));

  // First window of the process: nothing to go back to.
  QString shown, previousShown, caption;
  // These start true so that a window that never switched them off shows up in the checks.
  bool sendEnabled = true, boxEnabled = true;
  showModal(first, [&](TfrmMessageDOA *form) {
    shown = form->memDetail->toPlainText();
    caption = form->windowTitle();
    // In the first window there is no previous query, so this click shows empty text and switches
    // off sending and the clipboard box. The second click restores the current query and both
    // controls.
    form->spbPreviousQuery->click();
    previousShown = form->memDetail->toPlainText();
    sendEnabled = form->spbSendToPLSQL->isEnabled();
    boxEnabled = form->cbCopyToClipboard->isEnabled();
    form->spbPreviousQuery->click();
    EXPECT_EQ(form->memDetail->toPlainText(), shown);
    EXPECT_TRUE(form->spbSendToPLSQL->isEnabled());
    EXPECT_TRUE(form->cbCopyToClipboard->isEnabled());
    // Checking the box copies the current query to the clipboard when the window closes. The
    // switch then carries into the next window, which opens with it set.
    form->cbCopyToClipboard->setChecked(true);
    form->btnOk->click();
  });
  EXPECT_EQ(shown, QStringLiteral("select 'first' from dual"));
  EXPECT_EQ(caption, QStringLiteral("qryTest"));
  EXPECT_EQ(previousShown, QString());
  EXPECT_FALSE(sendEnabled);
  EXPECT_FALSE(boxEnabled);
  EXPECT_TRUE(CopyToClipboard());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("select 'first' from dual"));

  // Second window: opens with the box set, goes back to the first query; the clipboard gets
  // the current query even when the previous one is on display at closing.
  bool boxAtStart = false;
  showModal(second, [&](TfrmMessageDOA *form) {
    boxAtStart = form->cbCopyToClipboard->isChecked();
    // Here the previous query is the first window's snapshot. Sending stays enabled because a real
    // query is on display.
    form->spbPreviousQuery->click();
    previousShown = form->memDetail->toPlainText();
    sendEnabled = form->spbSendToPLSQL->isEnabled();
    form->btnOk->click();
  });
  EXPECT_TRUE(boxAtStart);
  EXPECT_EQ(previousShown, QStringLiteral("select 'first' from dual"));
  EXPECT_TRUE(sendEnabled);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("select 'second' from dual"));
  ASSERT_NE(PreviousQuery(), nullptr);
  // Each closed window replaces the previous query with its own snapshot, so the next window would
  // go back to the second query.
  EXPECT_EQ(PreviousQuery()->Text, QStringLiteral("select 'second' from dual"));

  // Forgetting: the next window has no previous query again.
  showModal(first, [&](TfrmMessageDOA *form) {
    form->spbPreviousQuery->click();
    sendEnabled = form->spbSendToPLSQL->isEnabled();
    // Unchecking turns the carried switch off, which is why CopyToClipboard reads false at the
    // end.
    form->cbCopyToClipboard->setChecked(false);
    form->btnOk->click();
  });
  EXPECT_TRUE(sendEnabled);
  // A null query opens nothing and leaves the stored previous query as it was.
  ShowDebugQuery(nullptr, true); // nothing for no query
  ASSERT_NE(PreviousQuery(), nullptr);
  // This repeats showModal inline because it needs true as the second argument, which showModal
  // always passes as false.
  SetUserInteraction(std::make_shared<TDialogUserInteraction>());
  QTimer::singleShot(0, [&] {
    if (auto *form = dynamic_cast<TfrmMessageDOA *>(QApplication::activeModalWidget())) {
      form->spbPreviousQuery->click();
      sendEnabled = form->spbSendToPLSQL->isEnabled();
      form->btnOk->click();
    }
  });
  const TModalFallback fallback;
  ShowDebugQuery(&second, true);
  // With true the window opens with no previous query to go back to, so showing "previous"
  // disables sending as in the very first window.
  EXPECT_FALSE(sendEnabled);
  EXPECT_FALSE(CopyToClipboard());
}

TEST_F(DebugWindow, WithoutWindowsTheTextGoesToTheSeam) {
  TOracleQuery query(&session);
  query.Name = QStringLiteral("qryBlock");
  query.SetSQL(QStringLiteral("begin null; end;"));
  // Without the dialog interaction the seam gets the caption and the SQL as one text joined by a
  // newline. The snapshot is still kept as the previous query.
  ShowDebugQuery(&query, false);
  EXPECT_EQ(seam->Texts, QStringList{QStringLiteral("qryBlock\nbegin null; end;")});
  ASSERT_NE(PreviousQuery(), nullptr);
  EXPECT_EQ(PreviousQuery()->Caption, QStringLiteral("qryBlock"));
}

// The fixture's registry folder is empty, so no tool command is found and the error goes through
// the seam as an error box.
TEST_F(DebugWindow, HandOverWithoutARegisteredToolShowsTheError) {
  TfrmMessageDOA form;
  form.CurrentInfo = std::make_unique<TDebugQueryInfo>();
  form.CurrentInfo->SendData = QByteArray("x\0", 2);
  form.SendToPLSQLDeveloper();
  ASSERT_EQ(seam->Shown.size(), 1);
  EXPECT_EQ(seam->Shown.front().Text, QStringLiteral("Не вдається знайти PLSQL Developer"));
  EXPECT_EQ(seam->Shown.front().DlgType, mdtError);

  // Nothing on display: nothing happens.
  seam->Shown.clear();
  // A checked previous-query button with no previous snapshot leaves nothing on display, so the
  // hand-over is skipped without any message.
  form.spbPreviousQuery->setChecked(true);
  form.SendToPLSQLDeveloper();
  EXPECT_TRUE(seam->Shown.isEmpty());
}

TEST_F(DebugWindow, HandOverStartsTheToolWithTheBlockFileAndTheLogonInItsEnvironment) {
  QTemporaryDir out;
  const QString script = out.filePath(QStringLiteral("tool.sh"));
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script copies its first argument to "block", stores the logon variable in "userid", and
    // writes every argument to a temporary file that it then renames to "args". So "args" appears
    // only after all three files are complete, and polling for it is enough.
    f.write("#!/bin/sh\n"
            "d=$(dirname \"$0\")\n"
            "cp \"$1\" \"$d/block\"\n"
            "printf '%s' \"$PLSQLDEV_USERID\" > \"$d/userid\"\n"
            "printf '%s\\n' \"$@\" > \"$d/args.tmp\"\n"
            "mv \"$d/args.tmp\" \"$d/args\"\n");
  }
  const struct {
    QString database;
    QString userid;
  } cases[] = {{"dbhost/tovek", "scott/tiger-secret@dbhost/tovek"}, {"", "scott/tiger-secret"}};
  for (const auto &c : cases) {
    // Removes the previous case's files so the poll cannot see a stale "args".
    for (const char *name : {"block", "userid", "args"})
      QFile::remove(out.filePath(QString::fromLatin1(name)));
    TRegistry registry(HKEY::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(
        QStringLiteral("\\Software\\Classes\\PL/SQL Developer\\Shell\\Open\\Command"), true));
    // The key's default value is the tool's command line. The block file reaches the script as its
    // first argument.
    registry.WriteString(QString(), QStringLiteral("/bin/sh \"%1\"").arg(script));

    TDebugQueryInfo info{
        "select 1",     "q",     QByteArray("Direct Oracle Access\0q 1\0select 1\0", 35),
        "tiger-secret", "scott", c.database};
    TfrmMessageDOA form;
    form.CurrentInfo = std::make_unique<TDebugQueryInfo>(info);
    form.SendToPLSQLDeveloper();
    // A tool that starts shows no message at all.
    EXPECT_TRUE(seam->Shown.isEmpty());

    QElapsedTimer t;
    t.start();
    // The tool runs as a separate process, so its files are polled for up to five seconds.
    while (!QFile::exists(out.filePath(QStringLiteral("args"))) && t.elapsed() < 5000)
      QThread::msleep(20);
    QFile block(out.filePath(QStringLiteral("block"))), userid(out.filePath("userid")),
        args(out.filePath("args"));
    ASSERT_TRUE(block.open(QIODevice::ReadOnly));
    ASSERT_TRUE(userid.open(QIODevice::ReadOnly));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(block.readAll(), info.SendData);
    EXPECT_EQ(QString::fromUtf8(userid.readAll()), c.userid);
    const QByteArray argText = args.readAll();
    // The password travels only in the tool's environment, never on its command line.
    EXPECT_FALSE(argText.contains("tiger-secret"));
    EXPECT_TRUE(argText.endsWith("/query.dat\n")) << argText.constData();
    // The block's folder is private, and goes once the tool has read the block.
    const QString folder = QFileInfo(QString::fromUtf8(argText).trimmed()).path();
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("plsqldev-")));
    if (QFileInfo::exists(folder)) { // unless already gone
      // 0x0077 masks Qt's group and other permission bits, so only the owner may have any access.
      EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0);
    }
    t.restart();
    // Events are processed while waiting, so work the program runs on its event loop can proceed.
    while (QFileInfo::exists(folder) && t.elapsed() < 5000) {
      QApplication::processEvents();
      QThread::msleep(20);
    }
    EXPECT_FALSE(QFileInfo::exists(folder)) << c.userid.toStdString();
    // A removed folder is also dropped from the pending list.
    EXPECT_FALSE(PendingHandOverFolders().contains(folder));
  }
}

namespace {

// A registered tool that never opens the block: it only leaves a mark that it ran.
struct IdleTool : DebugWindow {
  // out is declared before mark, so it exists when mark takes its path from it. Swapping the two
  // lines would build mark from an unconstructed directory.
  QTemporaryDir temp, out;
  QString mark = out.filePath(QStringLiteral("started"));
  void SetUp() override {
    DebugWindow::SetUp();
    // TEMP is redirected so hand-over folders are created under temp, where handOverFolders counts
    // them.
    qputenv("TEMP", QFile::encodeName(temp.path()));
    const QString script = out.filePath(QStringLiteral("tool.sh"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script only creates an empty "started" file and never touches the block.
    f.write("#!/bin/sh\n: > \"$(dirname \"$0\")/started\"\n");
    f.close();
    TRegistry registry(HKEY::HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(
        QStringLiteral("\\Software\\Classes\\PL/SQL Developer\\Shell\\Open\\Command"), true));
    registry.WriteString(QString(), QStringLiteral("/bin/sh \"%1\"").arg(script));
  }
  void TearDown() override {
    qunsetenv("TEMP");
    DebugWindow::TearDown();
  }
  QStringList handOverFolders() const {
    return QDir(temp.path()).entryList({QStringLiteral("plsqldev-*")}, QDir::Dirs);
  }
  void handOver() {
    TDebugQueryInfo info{
        "select 1",     "q",     QByteArray("Direct Oracle Access\0q 1\0select 1\0", 35),
        "tiger-secret", "scott", ""};
    // The tool is started, then the test waits for its mark so it has surely run before any folder
    // is counted.
    ASSERT_TRUE(SendQueryToPLSQLDeveloper(info));
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(mark) && t.elapsed() < 5000)
      QThread::msleep(20);
    ASSERT_TRUE(QFile::exists(mark));
  }
};

} // namespace

// EXPECT_EXIT runs the block in a child process. The child exits with 0 only if exactly one folder
// existed just before its end. The parent then finds none left, so the folder was removed when the
// program ended.
TEST_F(IdleTool, AnUnreadBlockStaysUntilTheProgramEnds) {
  // A program that handed a block over to a tool that never read it, then ended (a child
  // process; it answers 3 when the block was not there before the end).
  EXPECT_EXIT(
      {
        handOver();
        std::exit(handOverFolders().size() == 1 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(handOverFolders().isEmpty());

  // While the program runs, the unread block stays.
  handOver();
  // A short wait with events processed shows the unread block is not removed while the program
  // still runs.
  for (int i = 0; i < 10; ++i) {
    QApplication::processEvents();
    QThread::msleep(20);
  }
  ASSERT_EQ(handOverFolders().size(), 1);
  // The pending list holds full paths, so the listed name is joined to the temp path before the
  // lookup.
  EXPECT_TRUE(PendingHandOverFolders().contains(temp.filePath(handOverFolders().front())));
}
