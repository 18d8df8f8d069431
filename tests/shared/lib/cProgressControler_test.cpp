// The progress controller (text fitting, titles and per cent, two levels, the cancel question,
// re-initialisation) and the progress window with the routines of a registered window.
#include "shared/lib/cProgressControler.h"
#include "shared/lib/libProgressBars.h"
#include "shared/lib/uUserInteraction.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The bars get a fixed width of 300 so text fitting depends on a known width. The window is shown
// so the widgets have real geometry. TearDown drops the controller, which gives back any button
// handler it took.
struct Bars : ::testing::Test {
  QWidget window;
  QProgressBar *total = new QProgressBar(&window);
  QProgressBar *detail = new QProgressBar(&window);
  QLabel *totalLabel = new QLabel(&window);
  QLabel *detailLabel = new QLabel(&window);
  QPushButton *cancel = new QPushButton(&window);
  std::shared_ptr<TScriptedUserInteraction> seam = std::make_shared<TScriptedUserInteraction>();
  void SetUp() override {
    total->setFixedWidth(300);
    detail->setFixedWidth(300);
    window.show();
    SetUserInteraction(seam);
  }
  void TearDown() override {
    DoneProgressControler();
    SetUserInteraction(nullptr);
  }
};

} // namespace

TEST(FitText, ShortensToTheWidthAndMarksChanges) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  const QFontMetrics m(font);
  const QString text = QStringLiteral("Виконання скрипта оновлення бази даних версії 1.1.4.0");
  const struct {
    const char *what;
    QString title, text;
    int width;
    bool shortened;
  } cases[] = {
      {"fits", "", text, 2000, false},
      {"fits with title", "Загалом", text, 2000, false},
      {"too long", "", text, 150, true},
      {"too long with title", "Загалом", text, 150, true},
      {"blanks at the ends", "", "  текст  ", 2000, true},
      {"narrower than the ellipsis", "Загалом", text, 3, true},
      {"zero width", "", text, 0, true},
  };
  for (const auto &c : cases) {
    // The full line is "title: text", or the text alone when there is no title.
    const QString full = c.title.isEmpty() ? c.text : c.title + QStringLiteral(": ") + c.text;
    const QString line = TProgressControler::FitText(c.title, c.text, font, c.width);
    if (!c.shortened) {
      EXPECT_EQ(line, full) << c.what;
      continue;
    }
    EXPECT_TRUE(line.endsWith(QStringLiteral("..."))) << c.what;
    const QString kept = line.chopped(3);
    // A shortened line keeps a prefix of the trimmed full line followed by "...". Trimming counts
    // as a change, so "  текст  " becomes "текст..." even at a width of 2000.
    EXPECT_TRUE(full.trimmed().startsWith(kept)) << c.what;
    // When nothing is kept, the line is only "...", which may be wider than the limit. So the
    // width is checked only when some text is kept.
    if (!kept.isEmpty()) {
      EXPECT_LE(m.horizontalAdvance(line), c.width) << c.what;
    }
  }
  EXPECT_EQ(TProgressControler::FitText("", "  текст  ", font, 2000), QStringLiteral("текст..."));
  EXPECT_EQ(TProgressControler::FitText("T", text, font, 0), QStringLiteral("..."));
}

TEST_F(Bars, TwoLevelsWithTitlesPerCentAndText) {
  // The argument order is total bar, detail bar, total label, detail title, total title, cancel
  // button, detail label. The labels start with their titles.
  InitProgressControler(total, detail, totalLabel, QStringLiteral("Деталі"),
                        QStringLiteral("Загалом"), nullptr, detailLabel);
  EXPECT_EQ(totalLabel->text(), QStringLiteral("Загалом"));
  EXPECT_EQ(detailLabel->text(), QStringLiteral("Деталі"));

  SetTotalProgress(0, 200, 35);
  EXPECT_EQ(total->maximum(), 200);
  EXPECT_EQ(total->value(), 35);
  EXPECT_EQ(totalLabel->text(), QStringLiteral("Загалом: 35%"));
  EXPECT_EQ(detailLabel->text(), QStringLiteral("Деталі"));

  SetDetailProgress(0, 10, 4);
  EXPECT_EQ(detail->value(), 4);
  EXPECT_EQ(detailLabel->text(), QStringLiteral("Деталі: 4%"));
  EXPECT_EQ(total->value(), 35);

  // A detail text replaces the per-cent figure after the title and also moves the bar to the given
  // position.
  SetDetailText(QStringLiteral("script.sql"), 7);
  EXPECT_EQ(detail->value(), 7);
  EXPECT_EQ(detailLabel->text(), QStringLiteral("Деталі: script.sql"));

  // With an empty title the label shows only the per-cent figure.
  SetTotalTitle(QString());
  EXPECT_EQ(totalLabel->text(), QString());
  SetTotalPosition(50);
  EXPECT_EQ(total->value(), 50);
  EXPECT_EQ(totalLabel->text(), QStringLiteral("50%"));
  SetDetailTitle(QStringLiteral("Файл"));
  SetDetailPosition(9);
  EXPECT_EQ(detailLabel->text(), QStringLiteral("Файл: 9%"));
  SetTotalText(QStringLiteral("Версія 1.1"), 60);
  EXPECT_EQ(totalLabel->text(), QStringLiteral("Версія 1.1"));

  // Done clears both labels and resets both bars to zero.
  DoneProgressControler();
  EXPECT_EQ(totalLabel->text(), QString());
  EXPECT_EQ(detailLabel->text(), QString());
  EXPECT_EQ(total->value(), 0);
  EXPECT_EQ(detail->value(), 0);
}

// A text set while its bar is narrow (the wizard's details closed, the bar hidden at its default
// width) is shown whole once the bar is wide enough, and cut again when it narrows.
TEST_F(Bars, ATextIsFittedAgainWhenItsBarIsResized) {
  InitProgressControler(total, detail, totalLabel, QString(), QString(), nullptr, detailLabel);
  const QString item = QStringLiteral("Upd1.1.1.0.0\\010_довга_назва_елемента.sql");
  detail->setFixedWidth(60);
  SetDetailText(item, 0);
  // At 60 pixels the item cannot fit, so it is cut and ends with "...".
  ASSERT_NE(detailLabel->text(), item);
  EXPECT_TRUE(detailLabel->text().endsWith(QStringLiteral("...")));
  detail->setFixedWidth(600);
  // Processing events lets the resize reach the controller, which refits the stored text to the
  // new width.
  QApplication::processEvents();
  EXPECT_EQ(detailLabel->text(), item);
  detail->setFixedWidth(60);
  QApplication::processEvents();
  EXPECT_TRUE(detailLabel->text().endsWith(QStringLiteral("...")))
      << detailLabel->text().toStdString();
  // A new title drops the text: a resize then leaves the title alone.
  SetDetailTitle(QStringLiteral("Файл"));
  detail->setFixedWidth(600);
  QApplication::processEvents();
  EXPECT_EQ(detailLabel->text(), QStringLiteral("Файл"));
}

TEST_F(Bars, MissingControlsAndMissingControlerAreSkipped) {
  // With no controller the routines do nothing instead of failing.
  SetTotalProgress(0, 10, 5); // no controller yet
  EXPECT_EQ(ProgressControler(), nullptr);
  InitProgressControler(nullptr, detail, nullptr, QString(), QStringLiteral("T"), nullptr,
                        detailLabel);
  // A missing total bar or label is skipped. The detail label, having no title, shows just the
  // per-cent figure.
  SetTotalProgress(0, 10, 5);
  SetTotalText(QStringLiteral("x"), 3);
  SetDetailProgress(0, 10, 5);
  EXPECT_EQ(detailLabel->text(), QStringLiteral("5%"));
}

TEST_F(Bars, CancelHandlerReplacesTheButtonsOwnUntilTheControlerGoes) {
  int ownClicks = 0;
  SetOnClick(cancel, [&] { ++ownClicks; });
  // The controller takes over the button's click handler. A click asks a warning question, and
  // only a yes sets Cancelled.
  InitProgressControler(total, detail, totalLabel, QString(), QString(), cancel, detailLabel);
  seam->Answers = {mrNo};
  cancel->click();
  ASSERT_EQ(seam->Shown.size(), 1);
  EXPECT_EQ(seam->Shown.front().Text, QStringLiteral("Ви справді бажаєте зупинити процес?"));
  EXPECT_EQ(seam->Shown.front().DlgType, mdtWarning);
  EXPECT_FALSE(ProgressControler()->Cancelled);
  seam->Answers = {mrYes};
  cancel->click();
  EXPECT_TRUE(ProgressControler()->Cancelled);
  EXPECT_EQ(ownClicks, 0) << "the button's own handler must not run while the controller does";

  // A second controller over the same button keeps the button's own handler, not the first
  // controller's, to give back.
  InitProgressControler(total, detail, totalLabel, QString(), QString(), cancel, detailLabel);
  seam->Shown.clear();
  seam->Answers = {mrNo};
  cancel->click();
  EXPECT_EQ(seam->Shown.size(), 1);
  EXPECT_EQ(ownClicks, 0);

  // A controller without the button: the button has its own handler back.
  InitProgressControler(total, detail, totalLabel, QString(), QString(), nullptr, detailLabel);
  seam->Shown.clear();
  cancel->click();
  EXPECT_TRUE(seam->Shown.isEmpty());
  EXPECT_EQ(ownClicks, 1);
  EXPECT_FALSE(ProgressControler()->Cancelled);

  // A button without a handler of its own has none again afterwards.
  QPushButton bare;
  // A button with no handler gets one from the controller and loses it again when the controller
  // is done.
  InitProgressControler(total, detail, totalLabel, QString(), QString(), &bare, detailLabel);
  EXPECT_TRUE(bool(OnClick(&bare)));
  DoneProgressControler();
  EXPECT_FALSE(bool(OnClick(&bare)));
}

TEST(TfrmProgress, SizeAndControlsFollowTheOptions) {
  const struct {
    bool cancelable, showTotal;
    int width, height;
  } cases[] = {{true, true, 410, 190},
               {true, false, 410, 150},
               {false, true, 320, 190},
               {false, false, 320, 150}};
  for (const auto &c : cases) {
    TfrmProgress form(QStringLiteral("Завантаження"), c.cancelable, c.showTotal, aviCopyFiles,
                      QStringLiteral("Загалом"), QStringLiteral("Файл"));
    form.show();
    EXPECT_EQ(form.size(), QSize(c.width, c.height));
    EXPECT_EQ(form.btnCancel->isVisible(), c.cancelable);
    EXPECT_EQ(form.prgbTotal->isVisible(), c.showTotal);
    EXPECT_EQ(form.lblTotal->isVisible(), c.showTotal);
    EXPECT_EQ(bool(form.windowFlags() & Qt::WindowCloseButtonHint), c.cancelable);
    EXPECT_EQ(form.btnCancel->text(), QStringLiteral("Перервати"));
    EXPECT_EQ(form.lblDetail->text(), QStringLiteral("Файл"));
    // The animation runs for every kind except aviNone.
    EXPECT_TRUE(form.Animate->Active());
    form.hide();
  }
  TfrmProgress still(QStringLiteral("x"), true, true, aviNone, QString(), QString());
  EXPECT_FALSE(still.Animate->Active());
}

TEST(TfrmProgress, EachLabelStaysRightAboveItsBar) {
  for (const bool showTotal : {true, false}) {
    SCOPED_TRACE(showTotal ? "with total" : "without total");
    TfrmProgress form(QStringLiteral("Перевірка"), false, showTotal, aviNone, QStringLiteral("Т"),
                      QStringLiteral("Перевірка даних"));
    form.show();
    QApplication::processEvents();
    // The label's bottom must sit 0 to 8 pixels above its bar's top, and the label may be at most
    // two text lines tall.
    const int gap = form.prgbDetail->geometry().top() - form.lblDetail->geometry().bottom();
    EXPECT_GE(gap, 0);
    EXPECT_LE(gap, 8);
    EXPECT_LE(form.lblDetail->height(), 2 * form.lblDetail->fontMetrics().height());
    form.hide();
  }
}

TEST(TfrmProgress, EmbeddedItStaysShownAndItsBarsFitTheHost) {
  QWidget window;
  window.resize(465, 250);
  auto *host = new QWidget(&window);
  host->setGeometry(10, 10, 440, 220);
  auto *form = new TfrmProgress(QString(), false, true, aviCopyFile, QStringLiteral("Загалом"),
                                QStringLiteral("Деталі"));
  // Once embedded, the form is a child widget of host rather than a window. It is never activated,
  // so Work never runs.
  form->EmbedIn(host);
  int works = 0;
  form->Work = [&] { ++works; };
  window.show();
  for (int i = 0; i < 5; ++i) {
    form->SetProgressText(QStringLiteral("крок %1").arg(i), i, 1);
    QApplication::processEvents();
  }
  QTest::qWait(50);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isWindow());
  EXPECT_FALSE(form->Activated);
  EXPECT_EQ(works, 0);
  EXPECT_EQ(form->prgbDetail->value(), 4);
  for (QProgressBar *bar : {form->prgbTotal, form->prgbDetail}) {
    const QRect onHost(bar->mapTo(host, QPoint(0, 0)), bar->size());
    // Both bars must lie inside the host and be more than half its width.
    EXPECT_TRUE(host->rect().contains(onHost)) << onHost.x() << "," << onHost.width();
    EXPECT_GT(bar->width(), host->width() / 2);
  }
}

TEST(TfrmProgress, ForwardsToItsBarsAndCountsCancel) {
  TfrmProgress form(QStringLiteral("Звіти"), true, true, aviNone, QString(), QString());
  // The last argument picks the bar: 0 the total, 1 the detail. Level 2 changes neither, so their
  // values stay 2 and 3.
  form.SetProgress(0, 4, 2, 0);
  form.SetProgress(0, 8, 3, 1);
  form.SetProgress(0, 9, 9, 2);
  EXPECT_EQ(form.prgbTotal->value(), 2);
  EXPECT_EQ(form.prgbDetail->value(), 3);
  // Level 1 sets the detail bar's position and puts the text in the detail label.
  form.SetProgressText(QStringLiteral("звіт 1"), 1, 1);
  EXPECT_EQ(form.prgbDetail->value(), 1);
  EXPECT_EQ(form.lblDetail->text(), QStringLiteral("звіт 1"));
  form.btnCancel->click();
  EXPECT_TRUE(form.Cancelled);
}

TEST(TfrmProgress, RunsItsWorkWhenShownThenClosesItself) {
  TfrmProgress form(QStringLiteral("Робота"), true, true, aviNone, QString(), QString());
  int runs = 0;
  form.Work = [&] {
    ++runs;
    form.SetProgressText(QStringLiteral("крок"), 1, 0);
  };
  // A safety timer ends a hung loop with -1. A result other than -1 therefore means the form
  // closed itself after Work.
  QTimer::singleShot(5000, &form, [&] { form.done(-1); });
  form.exec();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(form.Activated);
  EXPECT_FALSE(form.Cancelled);
  EXPECT_NE(form.result(), -1);

  TfrmProgress early(QStringLiteral("Робота"), true, true, aviNone, QString(), QString());
  // Closing a cancelable form before it was ever active counts as a cancel. A form without cancel
  // never does.
  early.close(); // closed before it was ever active
  EXPECT_TRUE(early.Cancelled);
  TfrmProgress fixed(QStringLiteral("Робота"), false, true, aviNone, QString(), QString());
  fixed.close();
  EXPECT_FALSE(fixed.Cancelled);
}

TEST(RegisteredProgressForm, RoutinesActOnlyWithARegisteredWindow) {
  // With no registered form the routines do nothing. The text routine returns false and the cancel
  // query reports false.
  RegisterProgressForm(nullptr);
  SetProgressFormRange(0, 10, 5, 0);
  EXPECT_FALSE(SetProgressFormText(QStringLiteral("x"), 1, 0));
  EXPECT_FALSE(IsProgressFormCanceled());

  auto *form = new TfrmProgress(QStringLiteral("Звіти"), true, true, aviNone, {}, {});
  RegisterProgressForm(form);
  SetProgressFormRange(0, 10, 5, 0);
  EXPECT_EQ(form->prgbTotal->value(), 5);
  EXPECT_TRUE(SetProgressFormText(QStringLiteral("звіт"), 2, 1));
  EXPECT_EQ(form->prgbDetail->value(), 2);
  EXPECT_FALSE(IsProgressFormCanceled());
  form->btnCancel->click();
  EXPECT_TRUE(IsProgressFormCanceled());
  RegisterProgressForm(nullptr);
  // Unregistering also leaves no controller behind.
  EXPECT_EQ(ProgressControler(), nullptr);
}
