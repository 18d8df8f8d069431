// Renders every window of the shared library offscreen to PNG files, with the system's
// Ukrainian texts and their captions, so that their look can be checked by eye:
// form_screenshots <folder>.
#include "DialogScreenshots.h"
#include "Screenshot.h"
#include "doa/OracleQuery.h"
#include "platform/Application.h"
#include "shared/form/FltButtons.h"
#include "shared/form/TPOK.h"
#include "shared/form/isDirectoryEdit.h"
#include "shared/lib/OracleMessageDOA.h"
#include "shared/lib/cProgressControler.h"
#include "shared/lib/cWaitForm.h"
#include "shared/lib/libProgressBars.h"

#include <QApplication>
#include <QDir>
#include <cstdio>

namespace {

// The folder that every shot is written into, set once in main before the first save; written
// counts the shots that succeeded, for the closing report.
QString outDir;
int written = 0;

// Stops the whole run with status 1 at the first shot that cannot be written, so no later window
// is attempted. Each successful shot is counted, and its window is hidden afterwards.
void save(QWidget *Window, const QString &Name) {
  if (!SaveWindowShot(Window, outDir, Name)) {
    std::fprintf(stderr, "cannot write %s/%s.png\n", qPrintable(outDir), qPrintable(Name));
    std::exit(1);
  }
  ++written;
  Window->hide();
}

} // namespace

int main(int argc, char **argv) {
  // Offscreen rendering is chosen only when the caller has set no platform, so a real display can
  // still be asked for. It has to be set before the application object is built, because Qt picks
  // its platform then.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tovek"));
  QApplication::setApplicationDisplayName(QStringLiteral("Оновлення бази даних"));
  // With no argument, the shots go to "screenshots" under the current directory.
  outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
  // mkpath also succeeds when the folder already exists, so a second run writes over the earlier
  // PNG files.
  if (!QDir().mkpath(outDir)) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(outDir));
    return 1;
  }

  // The dialogs are captured first, through the same save function, so they are counted and stop
  // the run on failure in the same way.
  SaveDialogScreenshots(save);

  {
    // This window is shown first and then filled through the free Set… calls, so its shot holds a
    // total of 35 of 100 and a long detail line at 60.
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

  // The absolute path is printed, so that the default relative folder can still be found.
  std::printf("%d windows written to %s\n", written, qPrintable(QDir(outDir).absolutePath()));
  return 0;
}
