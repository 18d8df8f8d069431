/*
 * Builds the memo box: a read-only memo over a fixed-height footer with Ok, laid out so the memo
 * takes all spare height. Each memo given to WatchMemo gets this window as its event filter, so
 * Ctrl+A is handled before the memo sees it. Descendants add widgets through FFormLayout and
 * FFooterLayout. ExecMessageMemo runs the window itself, while ShowMessageMemo leaves it to the
 * seam.
 */
#include "shared/lib/libMessageMemo.h"

#include "shared/lib/uUserInteraction.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmMessageMemo::TfrmMessageMemo(QWidget *Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("frmMessageMemo"));
  // Only resized, not fixed, so the window keeps its ordinary resizing.
  resize(483, 398);
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSize(8);
  setFont(font);

  memDetail = new QPlainTextEdit(this);
  memDetail->setObjectName(QStringLiteral("memDetail"));
  memDetail->setReadOnly(true);
  // Click-only focus keeps Tab from ever landing on the memo.
  memDetail->setFocusPolicy(Qt::ClickFocus);
  memDetail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memDetail->setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; }"));
  WatchMemo(memDetail);

  pnlBottom = new QWidget(this);
  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  pnlBottom->setFixedHeight(41);
  btnOk = new QPushButton(QStringLiteral("Ok"), pnlBottom);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setFixedSize(75, 25);
  btnOk->setDefault(true);
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });

  FFooterLayout = new QHBoxLayout(pnlBottom);
  FFooterLayout->setContentsMargins(8, 8, 8, 8);
  FFooterLayout->addStretch(1);
  FFooterLayout->addWidget(btnOk);

  FFormLayout = new QVBoxLayout(this);
  FFormLayout->setContentsMargins(0, 0, 0, 0);
  FFormLayout->setSpacing(0);
  FFormLayout->addWidget(memDetail, 1);
  FFormLayout->addWidget(pnlBottom);
}

void TfrmMessageMemo::WatchMemo(QPlainTextEdit *Memo) { Memo->installEventFilter(this); }

void TfrmMessageMemo::btnOkClick() { accept(); }

bool TfrmMessageMemo::memErrorKeyDown(QObject *Sender, int Key, Qt::KeyboardModifiers Shift) {
  const Qt::KeyboardModifiers mods =
      Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  // The masked modifiers must be Ctrl alone, so Ctrl+Shift+A and Ctrl+Alt+A are not taken.
  if (Key != Qt::Key_A || mods != Qt::ControlModifier)
    return false;
  auto *memo = qobject_cast<QPlainTextEdit *>(Sender);
  if (!memo)
    memo = memDetail;
  memo->selectAll();
  return true;
}

bool TfrmMessageMemo::eventFilter(QObject *Watched, QEvent *Event) {
  // Returning true stops the memo from receiving the key; every other event passes on unchanged.
  if (Event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(Event);
    if (memErrorKeyDown(Watched, key->key(), key->modifiers()))
      return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

void ExecMessageMemo(const QString &Caption, const QString &Text) {
  TfrmMessageMemo form;
  form.memDetail->setPlainText(Text);
  form.setWindowTitle(Caption);
  form.exec();
}

void ShowMessageMemo(const QString &Caption, const QString &Text) {
  UserInteraction().ShowText(Caption, Text);
}
