/*
 * Exports a grid's records to an xls, csv, rtf or html file. One format number (0 to 3) indexes
 * the format table, the radio buttons, exporterOf and FExportType. ApplyFormat keeps the default
 * file name's extension, the file dialog filter and the CSV separator field in step with the
 * chosen format. Pressing save checks the name, separator and write access, then renders the grid
 * to bytes with the separator swapped in for that render only. The bytes are written under a wait
 * window, and the user is offered to open the file, either through a set opener or the desktop.
 * ExportGrid creates the window for a grid and shows it modally.
 */
#include "shared/form/fExportGrid.h"

#include "platform/Exceptions.h"
#include "shared/form/FltButtons.h"
#include "shared/form/isDirectoryEdit.h"
#include "shared/grid/DBGridEh.h"
#include "shared/grid/DBGridEhImpExp.h"
#include "shared/lib/cWaitForm.h"
#include "shared/lib/libDialogs.h"
#include "shared/util/uUtilites.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

namespace {

// Filter holds "caption|patterns", with ";" between patterns.
struct TExportFormat {
  const char *Caption;
  const char *Extension;
  const char *Filter;
};

const TExportFormat formats[] = {
    {"Excel файл", "xls", "Excel файли|*.xls"},
    {"CSV файл", "csv", "Csv файли|*.csv"},
    {"RTF файл", "rtf", "RTF файли|*.rtf"},
    {"HTML файл", "html", "HTML файли|*.html;*.htm"},
};

// A new exporter is built on every call. Any number other than 0, 1 or 2 gives the HTML exporter.
std::unique_ptr<TDBGridEhExport> exporterOf(int Format) {
  switch (Format) {
  case 0:
    return std::make_unique<TDBGridEhExportAsXLS>();
  case 1:
    return std::make_unique<TDBGridEhExportAsCSV>();
  case 2:
    return std::make_unique<TDBGridEhExportAsRTF>();
  default:
    return std::make_unique<TDBGridEhExportAsHTML>();
  }
}

// A function-local static, so it stays empty until SetExportFileOpener fills it. Empty means the
// desktop opens the file.
std::function<bool(const QString &)> &fileOpener() {
  static std::function<bool(const QString &)> opener;
  return opener;
}

// The file part of a name: after the last folder separator or drive colon.
QString filePart(const QString &Name) {
  // cut stays -1 when no separator is found, so the whole name is returned. For example,
  // "C:report.xls" gives "report.xls" and "D:\out\a.csv" gives "a.csv".
  qsizetype cut = -1;
  for (QChar c : {QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(':')})
    cut = std::max(cut, Name.lastIndexOf(c));
  return Name.mid(cut + 1);
}

} // namespace

// The opener counts for all later exports; passing an empty function brings back desktop opening.
void SetExportFileOpener(std::function<bool(const QString &)> Opener) {
  fileOpener() = std::move(Opener);
}

QString TfrmExportGrid::FormatExtension(int Format) {
  // Out-of-range numbers are clamped, so 7 reads as html and -1 as xls.
  return QString::fromUtf8(formats[std::clamp(Format, 0, 3)].Extension);
}

QString TfrmExportGrid::FormatFilter(int Format) {
  return QString::fromUtf8(formats[std::clamp(Format, 0, 3)].Filter);
}

QString TfrmExportGrid::DefaultFileName(int Format) {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/export.") +
         FormatExtension(Format);
}

TfrmExportGrid::TfrmExportGrid(TDBGridEh *Grid, QWidget *Parent)
    : TfrmTemplatePBOk(Parent), FGrid(Grid) {
  setObjectName(QStringLiteral("frmExportGrid"));
  setWindowTitle(QStringLiteral("Експорт записів таблиці"));
  resize(385, 250);
  setMinimumSize(385, 250);
  setMaximumHeight(250);

  auto *layout = new QVBoxLayout(pnlClient);
  lblExportFile = new QLabel(QStringLiteral("Файл експорту"), pnlClient);
  lblExportFile->setObjectName(QStringLiteral("lblExportFile"));
  isFileName = new TisFileEdit(pnlClient);
  isFileName->setObjectName(QStringLiteral("isFileName"));
  isFileName->IsSaveDialog = false; // the open dialog, as the window always had
  rbExportType = new QGroupBox(QStringLiteral("Експортувати дані в..."), pnlClient);
  rbExportType->setObjectName(QStringLiteral("rbExportType"));
  auto *types = new QVBoxLayout(rbExportType);
  for (int i = 0; i < 4; ++i) {
    auto *item = new QRadioButton(QString::fromUtf8(formats[i].Caption), rbExportType);
    types->addWidget(item);
    ExportTypeItems.append(item);
    // Only the button being turned on acts, and only when it differs from the current format, so
    // re-checking the same format leaves the file name alone.
    connect(item, &QRadioButton::toggled, this, [this, i](bool On) {
      if (On && i != FExportType)
        ApplyFormat(i);
    });
  }
  ExportTypeItems[0]->setChecked(true);
  auto *separatorRow = new QHBoxLayout;
  stSeparator = new QLabel(QStringLiteral("Роздільник записів"), pnlClient);
  stSeparator->setObjectName(QStringLiteral("stSeparator"));
  dbeSeparator = new QLineEdit(QStringLiteral(";"), pnlClient);
  dbeSeparator->setObjectName(QStringLiteral("dbeSeparator"));
  // Only the first character is ever used as the separator.
  dbeSeparator->setMaxLength(1);
  dbeSeparator->setFixedWidth(30);
  separatorRow->addWidget(stSeparator);
  separatorRow->addWidget(dbeSeparator);
  separatorRow->addStretch(1);
  dbcIsExportSelectedOnly =
      new QCheckBox(QStringLiteral("Експортувати лише виділені записи"), pnlClient);
  dbcIsExportSelectedOnly->setObjectName(QStringLiteral("dbcIsExportSelectedOnly"));
  layout->addWidget(lblExportFile);
  layout->addWidget(isFileName);
  layout->addWidget(rbExportType);
  layout->addLayout(separatorRow);
  layout->addWidget(dbcIsExportSelectedOnly);
  bbtnSave->OnClick = [this]() { bbtnSaveClick(); };
}

void TfrmExportGrid::FormCreate() {
  TfrmTemplatePBOk::FormCreate();
  // ApplyFormat always runs here, so the separator field, filter and extension are set even if
  // checking item 0 did not fire it.
  ApplyFormat(ExportTypeItems[0]->isChecked() ? 0 : FExportType);
  isFileName->SetText(DefaultFileName(FExportType));
}

void TfrmExportGrid::SetExportType(int Format) {
  // Numbers outside the buttons are ignored. Checking a button goes through the toggled handler
  // and so through ApplyFormat.
  if (Format >= 0 && Format < ExportTypeItems.size())
    ExportTypeItems[Format]->setChecked(true);
}

void TfrmExportGrid::ApplyFormat(int Format) {
  const QString text = isFileName->Text();
  // The untouched default name follows the format; a name the user gave stays as it is.
  if (filePart(text) == filePart(DefaultFileName(FExportType))) {
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    // The dot counts only when it lies after the last folder separator. For example, with
    // "/a/export.xls" (size 13, file part size 10), 13-10-1=2, the dot at 9 is past that, so the
    // text becomes "/a/export" plus ".html".
    const qsizetype cut = dot > text.size() - filePart(text).size() - 1 ? dot : text.size();
    isFileName->SetText(text.left(cut) + QLatin1Char('.') + FormatExtension(Format));
  }
  FExportType = Format;
  const bool csv = Format == 1;
  QPalette palette = stSeparator->palette();
  // The separator label is greyed and its field disabled for every format but CSV.
  palette.setColor(QPalette::WindowText, csv ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80));
  stSeparator->setPalette(palette);
  dbeSeparator->setEnabled(csv);
  isFileName->ODDefaultExt = FormatExtension(Format);
  isFileName->ODFilter = FormatFilter(Format);
}

// The checks run in order: empty name, relative path, separator, then write access. Each failure
// focuses the field at fault and leaves the window open.
void TfrmExportGrid::bbtnSaveClick() {
  QString fileName = isFileName->Text();
  if (fileName.isEmpty()) {
    MessageDlgEx(QStringLiteral("Не введене ім'я файлу"), mdtError, MsgButtons({mbkOk}));
    isFileName->Edit()->setFocus();
    return;
  }
  // A name without a folder goes where the program works, as a file dialog would put it; the
  // user sees the full name that is written.
  if (QDir::isRelativePath(fileName)) {
    fileName = QDir::current().absoluteFilePath(fileName);
    isFileName->SetText(fileName);
  }
  // An empty separator passes, and the global separator is then left unchanged.
  if (FExportType == 1 && !dbeSeparator->text().isEmpty() &&
      !IsValidCSVSeparator(dbeSeparator->text().at(0))) {
    // A quote inside quotes would read as three quotes: it is shown in angle quotes.
    const QChar refused = dbeSeparator->text().at(0);
    MessageDlgEx((refused == QLatin1Char('"')
                      ? QStringLiteral("Символ «%1» не може бути роздільником записів")
                      : QStringLiteral("Символ \"%1\" не може бути роздільником записів"))
                     .arg(refused),
                 mdtError, MsgButtons({mbkOk}));
    dbeSeparator->setFocus();
    return;
  }
  if (!CheckFileForWrite(fileName)) {
    isFileName->Edit()->setFocus();
    return;
  }
  // The box counts when the grid offers it (hidden otherwise), whether or not the window is
  // on screen yet.
  const bool all = dbcIsExportSelectedOnly->isHidden() || !dbcIsExportSelectedOnly->isChecked();
  QByteArray data;
  int truncated = 0;
  {
    // The separator typed here counts for this export only, however it ends.
    const auto restore =
        qScopeGuard([saved = DBGridEhCSVSeparator()] { DBGridEhCSVSeparator() = saved; });
    if (FExportType == 1 && !dbeSeparator->text().isEmpty())
      DBGridEhCSVSeparator() = dbeSeparator->text().at(0);
    const auto exporter = exporterOf(FExportType);
    try {
      // all true renders every record; false renders only the selected ones. Only EExportTooLarge
      // is caught here, and the scope guard restores the separator on any way out.
      data = exporter->Render(*FGrid, all);
    } catch (const EExportTooLarge &e) {
      // The user may choose fewer records or another format and export again.
      MessageDlgEx(e.Message(), mdtError, MsgButtons({mbkOk}));
      return;
    }
    // The count is read inside the scope because the exporter is destroyed at its end.
    truncated = exporter->TruncatedCells();
  }
  // The wait window goes however the writing ends (RunWithWaitForm hides it and rethrows).
  RunWithWaitForm(QStringLiteral("Експорт даних.."), aviCopyFile, 0,
                  [&]() { WriteExportFile(fileName, data); });
  // The export counts as done when the file exists after writing; a write error has already left
  // the method through the rethrow.
  if (QFileInfo::exists(fileName)) {
    if (truncated > 0)
      MessageDlgEx(QStringLiteral("Excel файл вміщує в комірці не більше 255 символів: текст %1 "
                                  "комірок збережено скороченим.")
                       .arg(truncated),
                   mdtWarning, MsgButtons({mbkOk}));
    if (MessageDlgEx(
            QStringLiteral("Дані успішно збережені в файл:\r\n%1\r\nВідкрити файл?").arg(fileName),
            mdtInformation, MsgButtons({mbkYes, mbkNo})) == mrYes) {
      // A set opener takes priority, and its result is ignored.
      if (fileOpener())
        fileOpener()(fileName);
      else
        QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
    }
  } else {
    MessageDlgEx(
        QStringLiteral("Не вдалось створити файл %1. Перевірте коректність шляху та назви файла")
            .arg(fileName),
        mdtError, MsgButtons({mbkYes}));
  }
}

int ExportGrid(TDBGridEh *AGrid) {
  TOVEK_ASSERT(AGrid, QStringLiteral("Розробнику: в процедуру ExportGrid передано AGrid=nil"));
  auto form = TfrmAnyForm::Create<TfrmExportGrid>(AGrid);
  // The check box is shown only for multi-select grids. It starts checked when more than one row
  // is selected, so with one selected row every record is exported.
  const bool multi = AGrid->Options & dgMultiSelect;
  form->dbcIsExportSelectedOnly->setVisible(multi);
  if (multi)
    form->dbcIsExportSelectedOnly->setChecked(AGrid->SelectedRows().Count() > 1);
  // This replaces the result 1 that mode 2 gave the save button. The return value is whatever
  // ShowModal gives.
  form->bbtnSave->ModalResult = 0;
  return form->ShowModal();
}
