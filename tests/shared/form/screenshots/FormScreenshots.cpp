// Renders every window of the shared library offscreen to PNG files, with the system's
// Ukrainian texts and their captions, so that their look can be checked by eye:
// form_screenshots <folder>.
#include "Screenshot.h"
#include "doa/OracleQuery.h"
#include "platform/Application.h"
#include "shared/form/FltButtons.h"
#include "shared/form/TPOK.h"
#include "shared/form/isDirectoryEdit.h"
#include "shared/lib/OracleMessageDOA.h"
#include "shared/lib/cProgressControler.h"
#include "shared/lib/cWaitForm.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/libErrorDlg.h"
#include "shared/lib/libMessageMemo.h"
#include "shared/lib/libProgressBars.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <cstdio>

namespace {

QString outDir;
int written = 0;

void save(QWidget *Window, const QString &Name) {
  if (!SaveWindowShot(Window, outDir, Name)) {
    std::fprintf(stderr, "cannot write %s/%s.png\n", qPrintable(outDir), qPrintable(Name));
    std::exit(1);
  }
  ++written;
  Window->hide();
}

TMsgBtnInfoArray buttons(TMsgButtons Set) {
  TMsgBtnInfoArray array;
  for (size_t bit = 0; bit < MsgButtonTable.size(); ++bit)
    if (Set & (1u << bit))
      array.append(MsgButtonTable[bit]);
  return array;
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tovek"));
  QApplication::setApplicationDisplayName(QStringLiteral("Оновлення бази даних"));
  outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
  if (!QDir().mkpath(outDir)) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(outDir));
    return 1;
  }

  // Message dialog, one per type.
  const struct {
    const char *name;
    QString text;
    TMsgDialogType type;
    TMsgButtons set;
  } messages[] = {
      {"MessageDlg_warning", "Ви справді бажаєте зупинити процес?", mdtWarning,
       MsgButtons({mbkYes, mbkNo})},
      {"MessageDlg_error", "Не вдалося з'єднатися з базою даних!", mdtError, MsgButtons({mbkOk})},
      {"MessageDlg_information", "Оновлення завершено успішно", mdtInformation,
       MsgButtons({mbkOk, mbkDetails})},
      {"MessageDlg_confirmation", "Зберегти зміни в [Параметри оновлення]?", mdtConfirmation,
       MsgButtons({mbkYes, mbkNo, mbkCancel})},
      {"MessageDlg_custom",
       "Скрипт виконано з помилками.\nЖурнал збережено в архіві patch.pdt.out\n"
       "Передайте його до служби технічної підтримки",
       mdtCustom, MsgButtons({mbkAbort, mbkRetry, mbkIgnore, mbkHelp})},
      {"MessageDlg_all", "Замінити файл?", mdtConfirmation,
       MsgButtons({mbkYes, mbkNo, mbkAll, mbkNoToAll, mbkYesToAll, mbkClose})},
  };
  for (const auto &m : messages) {
    TfrmMessageDlg dlg(nullptr, m.text, m.type, buttons(m.set), 0, QString());
    save(&dlg, QString::fromLatin1(m.name));
  }

  {
    TfrmMessageMemo memo;
    memo.setWindowTitle(QStringLiteral("Журнал"));
    memo.memDetail->setPlainText(
        QStringLiteral("Версія 1.1.4.0: виконано 12 скриптів\nВерсія 1.1.5.0: виконано 3 "
                       "скрипти\nСлужбові скрипти: виконано"));
    save(&memo, QStringLiteral("MessageMemo"));
  }

  {
    TfrmErrorDlg err;
    err.SetError(QStringLiteral("Помилка"),
                 QStringLiteral("VYR-0002. Помилка збереження в базу даних."),
                 QStringLiteral("ORA-02291: integrity constraint violated - parent key not "
                                "found\r\nВ функції Post модуля uDataSet виникла помилка"));
    save(&err, QStringLiteral("ErrorDlg"));
    err.cbTerminate->setChecked(true);
    err.btnDetailClick();
    save(&err, QStringLiteral("ErrorDlg_detail"));
  }

  {
    TOracleQuery query;
    query.SetSQL(QStringLiteral("select value from dict_setting where name = :setting_name"));
    query.DeclareVariable(QStringLiteral(":setting_name"), otString);
    query.SetVariable(QStringLiteral(":setting_name"), QStringLiteral("DB_VERSION"));
    TfrmMessageDOA form;
    form.CurrentInfo = std::make_unique<TDebugQueryInfo>();
    form.CurrentInfo->TakeSnapshot(query, QStringLiteral("qryDictSetting"));
    form.ShowInfo(form.CurrentInfo.get());
    save(&form, QStringLiteral("MessageDOA"));
    form.spbPreviousQuery->setChecked(true);
    form.spbPreviousQueryClick();
    save(&form, QStringLiteral("MessageDOA_previous"));
  }

  {
    TfrmProgress progress(QStringLiteral("Завантаження звітів"), true, true, aviCopyFiles,
                          QStringLiteral("Загалом"), QStringLiteral("Звіт"));
    progress.show();
    SetTotalTitle(QStringLiteral("Загалом"));
    SetTotalProgress(0, 100, 35);
    SetDetailText(QStringLiteral("Звіт про стан рахунків клієнтів за попередній операційний "
                                 "день з розбивкою за філіями"),
                  60);
    save(&progress, QStringLiteral("Progress"));
    TfrmProgress plain(QStringLiteral("Перевірка"), false, false, aviNone, QString(),
                       QStringLiteral("Перевірка даних"));
    save(&plain, QStringLiteral("Progress_plain"));
  }

  {
    TAnimatedWaitForm wait(QStringLiteral("Зачекайте, йде експорт даних до файлу..."), aviCopyFiles,
                           0);
    save(&wait, QStringLiteral("WaitForm"));
    TAnimatedWaitForm find(QStringLiteral("Пошук файлів бази даних"), aviFindFile, 0);
    save(&find, QStringLiteral("WaitForm_find"));
  }

  const struct {
    int mode;
    const char *name;
  } modes[] = {{2, "TemplatePBOk_mode2"},
               {3, "TemplatePBOk_mode3"},
               {8, "TemplatePBOk_mode8"},
               {12, "TemplatePBOk_mode12"},
               {13, "TemplatePBOk_mode13"}};
  for (const auto &m : modes) {
    auto dlg = TfrmAnyForm::Create<TfrmTemplatePBOk>();
    dlg->SetBaseCaption(QStringLiteral("Параметри з'єднання"));
    auto *form = new QFormLayout(dlg->pnlClient);
    form->addRow(QStringLiteral("Користувач:"), new QLineEdit(QStringLiteral("vyr")));
    form->addRow(QStringLiteral("База даних:"), new QLineEdit(QStringLiteral("dbhost/tovek")));
    auto *file = new TisFileEdit;
    file->SetText(QStringLiteral("/tmp/UpdateBackup.bkp"));
    form->addRow(QStringLiteral("Резервна копія:"), file);
    dlg->SetFormMode(uint8_t(m.mode));
    dlg->resize(480, 200);
    save(dlg.get(), QString::fromLatin1(m.name));
    if (m.mode == 2) {
      dlg->SetReadOnlyMode(true);
      save(dlg.get(), QStringLiteral("TemplatePBOk_readonly"));
    }
  }

  std::printf("%d windows written to %s\n", written, qPrintable(QDir(outDir).absolutePath()));
  return 0;
}
