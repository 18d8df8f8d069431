/*
 * Builds the library's dialogs in representative states and hands each one to the caller's save
 * callback under a file-style name. The groups are message boxes by type and button set, the memo
 * and error dialogs with and without details, the query debug window for the current and previous
 * query, and a base OK dialog in every form mode. SaveDialogScreenshots runs the four groups in a
 * fixed order. Each widget is destroyed after its last Save call, so the callback must take what
 * it needs during the call.
 */
#include "DialogScreenshots.h"

#include "doa/OracleDataSet.h"
#include "doa/OracleQuery.h"
#include "shared/form/FltButtons.h"
#include "shared/form/TPOK.h"
#include "shared/form/isDirectoryEdit.h"
#include "shared/grid/DBGridEh.h"
#include "shared/lib/OracleMessageDOA.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/libErrorDlg.h"
#include "shared/lib/libMessageMemo.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using TSave = std::function<void(QWidget *, const QString &)>;

// Turns a bit set into the matching MsgButtonTable entries, where bit n selects entry n, kept in
// table order. For example, bits 0 and 2 give entries 0 and 2. Bits beyond the table's size are
// never tested.
TMsgBtnInfoArray buttons(TMsgButtons Set) {
  TMsgBtnInfoArray array;
  for (size_t bit = 0; bit < MsgButtonTable.size(); ++bit)
    if (Set & (1u << bit))
      array.append(MsgButtonTable[bit]);
  return array;
}

// An empty caption lets the dialog title itself by type. Only the last case passes its own caption
// and its own button records.
void messageDialogs(const TSave &Save) {
  const struct {
    const char *name;
    QString text;
    TMsgDialogType type;
    TMsgBtnInfoArray buttons;
    QString caption; // empty: by type
  } messages[] = {
      {"MessageDlg_warning", "Ви справді бажаєте зупинити процес?", mdtWarning,
       buttons(MsgButtons({mbkYes, mbkNo})), ""},
      {"MessageDlg_error", "Не вдалося з'єднатися з базою даних!", mdtError,
       buttons(MsgButtons({mbkOk})), ""},
      {"MessageDlg_information", "Оновлення завершено успішно", mdtInformation,
       buttons(MsgButtons({mbkOk, mbkDetails})), ""},
      {"MessageDlg_confirmation", "Зберегти зміни в [Параметри оновлення]?", mdtConfirmation,
       buttons(MsgButtons({mbkYes, mbkNo, mbkCancel})), ""},
      // A script's PAUSE: no caption of its own, so the application's title.
      {"MessageDlg_custom", "Перевірте, що всі користувачі вийшли з програми", mdtCustom,
       buttons(MsgButtons({mbkOk})), ""},
      {"MessageDlg_custom_buttons",
       "Скрипт виконано з помилками.\nЖурнал збережено в архіві patch.pdt.out\n"
       "Передайте його до служби технічної підтримки",
       mdtCustom, buttons(MsgButtons({mbkAbort, mbkRetry, mbkIgnore, mbkHelp})), ""},
      {"MessageDlg_all_buttons", "Замінити файл?", mdtConfirmation, buttons(0x1FFF), ""},
      {"MessageDlg_long_line",
       "Файл резервної копії /var/backups/tovek/UpdateBackup_20261214.bkp вже існує і буде "
       "перезаписаний",
       mdtWarning, buttons(MsgButtons({mbkOk, mbkCancel})), ""},
      {"MessageDlg_no_buttons", "Зачекайте", mdtInformation, {}, ""},
      {"MessageDlg_own_caption_and_buttons",
       "Під час оновлення виникли помилки.\nЗберегти журнал перед виходом?",
       mdtConfirmation,
       {{0, QStringLiteral("&Зберегти"), 'P', mrYes}, {0, QStringLiteral("&Вийти"), 'D', mrNo}},
       QStringLiteral("Завершення роботи")},
  };
  for (const auto &m : messages) {
    // Each dialog is built on the stack without being shown and is destroyed right after its
    // picture is saved.
    TfrmMessageDlg dlg(nullptr, m.text, m.type, m.buttons, 0, m.caption);
    Save(&dlg, QString::fromLatin1(m.name));
  }
}

void memoAndErrorDialogs(const TSave &Save) {
  {
    TfrmMessageMemo memo;
    memo.setWindowTitle(QStringLiteral("Журнал"));
    memo.memDetail->setPlainText(
        QStringLiteral("Версія 1.1.4.0: виконано 12 скриптів\nВерсія 1.1.5.0: виконано 3 "
                       "скрипти\nСлужбові скрипти: виконано"));
    Save(&memo, QStringLiteral("MessageMemo"));
  }
  {
    TfrmErrorDlg err;
    // An empty detail string gives the variant without details.
    err.SetError(QStringLiteral("Помилка"), QStringLiteral("Помилка, при спробі додати поле"),
                 QString());
    Save(&err, QStringLiteral("ErrorDlg_no_detail"));
  }
  {
    TfrmErrorDlg err;
    err.SetError(QStringLiteral("Помилка"),
                 QStringLiteral("VYR-0002. Помилка збереження в базу даних."),
                 QStringLiteral("ORA-02291: integrity constraint violated - parent key not "
                                "found\r\nВ функції Post модуля uDataSet виникла помилка"));
    Save(&err, QStringLiteral("ErrorDlg"));
    // Reuses the same dialog, so the second picture differs from the first only by the ticked
    // terminate box and the opened details.
    err.cbTerminate->setChecked(true);
    err.btnDetailClick();
    Save(&err, QStringLiteral("ErrorDlg_detail"));
  }
  {
    TfrmErrorDlg err;
    QString longText;
    // Forty lines, each longer than the window is wide, give a message that needs scrolling.
    for (int i = 1; i <= 40; ++i)
      longText += QStringLiteral("Рядок %1 довгого повідомлення про помилку, що не вміщається в "
                                 "ширину вікна і потребує горизонтальної прокрутки\r\n")
                      .arg(i);
    err.SetError(QStringLiteral("Помилка збереження"), longText,
                 QStringLiteral("ORA-01400: cannot insert NULL into (\"VYR\".\"DICT_SETTING\")"));
    err.btnDetailClick();
    Save(&err, QStringLiteral("ErrorDlg_long"));
  }
}

// The window shows TDebugQueryInfo records filled by TakeSnapshot from a query. The first picture
// shows the current query with its bound variable. The second checks the previous-query button and
// switches to the earlier PL/SQL block.
void debugQueryWindow(const TSave &Save) {
  TOracleQuery query;
  query.Name = QStringLiteral("qryDictSetting");
  query.OwnerName = QStringLiteral("dmMain");
  query.SetSQL(QStringLiteral("select value from dict_setting where name = :setting_name"));
  query.DeclareVariable(QStringLiteral(":setting_name"), otString);
  query.SetVariable(QStringLiteral(":setting_name"), QStringLiteral("DB_VERSION"));
  TfrmMessageDOA form;
  form.CurrentInfo = std::make_unique<TDebugQueryInfo>();
  form.CurrentInfo->TakeSnapshot(query);
  form.ShowInfo(form.CurrentInfo.get());
  Save(&form, QStringLiteral("MessageDOA"));
  TOracleQuery previous;
  previous.Name = QStringLiteral("oqryAfterLoadReport");
  previous.OwnerName = QStringLiteral("dmSaveLoad");
  previous.SetSQL(QStringLiteral("begin\n  pck_report.after_load(i_dfm_id => :i_dfm_id);\nend;"));
  previous.DeclareVariable(QStringLiteral(":i_dfm_id"), otInteger);
  previous.SetVariable(QStringLiteral(":i_dfm_id"), 42);
  form.PreviousInfo = std::make_unique<TDebugQueryInfo>();
  form.PreviousInfo->TakeSnapshot(previous);
  form.spbPreviousQuery->setChecked(true);
  // The click handler is called directly after checking the button, as a user click would trigger
  // both.
  form.spbPreviousQueryClick();
  Save(&form, QStringLiteral("MessageDOA_previous"));
}

// A base dialog with the usual controls: edits, a file edit and a grid whose required columns
// carry the mark.
class TfrmScreenshotDialog : public TfrmTemplatePBOk {
public:
  TfrmScreenshotDialog() {
    setWindowTitle(QStringLiteral("Параметри з'єднання"));
    auto *layout = new QVBoxLayout(pnlClient);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Користувач:"), new QLineEdit(QStringLiteral("vyr")));
    form->addRow(QStringLiteral("База даних:"), new QLineEdit(QStringLiteral("dbhost/tovek")));
    auto *file = new TisFileEdit;
    file->SetText(QStringLiteral("/tmp/UpdateBackup.bkp"));
    form->addRow(QStringLiteral("Резервна копія:"), file);
    layout->addLayout(form);

    // The grid is parented to pnlClient and added to its layout below the form rows with stretch
    // 1, so it takes the remaining height.
    grid = new TDBGridEh(pnlClient);
    source.SetDataSet(&dataSet);
    grid->SetDataSource(&source);
    const struct {
      const char *field;
      const char *title;
      bool required;
    } columns[] = {{"NAME", "Параметр", true},
                   {"VALUE", "Значення", true},
                   {"NOTE", "Примітка", false},
                   {"IS_ACTIVE", "Діє", true}};
    // Each field is attached to the data set with its Required flag before its 120-pixel column is
    // added. NOTE is the only optional column.
    for (const auto &c : columns) {
      auto field = std::make_unique<TField>(ftString);
      field->FieldName = QString::fromLatin1(c.field);
      field->Required = c.required;
      dataSet.AttachField(std::move(field));
      grid->AddColumn(QString::fromLatin1(c.field), QString::fromUtf8(c.title), 120);
    }
    layout->addWidget(grid, 1);
    resize(560, 300);
  }
  // Held as members so they outlive the constructor that wires the grid to them.
  TOracleDataSet dataSet;
  TDataSource source;
  TDBGridEh *grid = nullptr;
};

// Saves one picture per form mode, 0 to 13, named with a two-digit number (mode 2 gives
// TemplatePBOk_mode02). The mode-2 dialog also gives one extra read-only picture.
void baseDialogs(const TSave &Save) {
  for (int mode = 0; mode <= 13; ++mode) {
    auto dlg = TfrmAnyForm::Create<TfrmScreenshotDialog>();
    dlg->SetFormMode(uint8_t(mode));
    Save(dlg.get(), QStringLiteral("TemplatePBOk_mode%1").arg(mode, 2, 10, QLatin1Char('0')));
    if (mode == 2) {
      dlg->SetReadOnlyMode(true);
      Save(dlg.get(), QStringLiteral("TemplatePBOk_readonly"));
    }
  }
  // The focused default button, and a flat button under the mouse.
  auto dlg = TfrmAnyForm::Create<TfrmScreenshotDialog>();
  dlg->show();
  dlg->bbtnSave->setFocus();
  // Setting MouseInControl draws the hover state without a real pointer.
  dlg->bbtnCancel->MouseInControl = true;
  Save(dlg.get(), QStringLiteral("TemplatePBOk_focus"));
}

} // namespace

// Runs the four groups in a fixed order, passing the same callback to each.
void SaveDialogScreenshots(const TSave &Save) {
  messageDialogs(Save);
  memoAndErrorDialogs(Save);
  debugQueryWindow(Save);
  baseDialogs(Save);
}
