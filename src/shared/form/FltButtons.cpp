/*
 * Draws and drives a push button of its own. The base class turns mouse, hover and focus events
 * into the Down, MouseInControl and Tracking marks, and calls Click on a left-button release
 * inside the button. The derived button adds clicking with the space bar, an accelerator taken
 * from the caption, the Enter and Esc roles, and its painting. Active, which decides the Enter
 * role, follows focus changes across the application: a focused button is active alone, otherwise
 * the default button is. Press runs OnClick and closes the dialog with the modal result, and Click
 * wraps Press in an immediate redraw and the Clicking mark.
 */
#include "shared/form/FltButtons.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcutEvent>
#include <algorithm>

TFlatCustomButton::TFlatCustomButton(QWidget *Parent) : QWidget(Parent) {
  setFocusPolicy(Qt::StrongFocus);
  // The hover attribute makes Qt repaint the widget as the mouse enters and leaves.
  setAttribute(Qt::WA_Hover);
  resize(115, 17);
}

void TFlatCustomButton::SetCaption(const QString &Caption) {
  FCaption = Caption;
  CaptionChanged();
}

void TFlatCustomButton::mousePressEvent(QMouseEvent *Event) {
  if (Event->button() != Qt::LeftButton || !isEnabled())
    return;
  setFocus(Qt::MouseFocusReason);
  // Down draws the pressed look; Tracking lets the move and release handlers follow this press.
  Down = true;
  Tracking = true;
  update();
}

void TFlatCustomButton::mouseMoveEvent(QMouseEvent *Event) {
  if (!Tracking)
    return;
  const QPoint p = Event->position().toPoint();
  const bool inside = p.x() >= 0 && p.x() < width() && p.y() >= 0 && p.y() <= height();
  // Down follows the pointer while the button is held: leaving the button raises it, and coming
  // back presses it again.
  if (inside != Down) {
    Down = inside;
    update();
  }
}

void TFlatCustomButton::mouseReleaseEvent(QMouseEvent *Event) {
  if (!Tracking || Event->button() != Qt::LeftButton)
    return;
  // The marks are cleared before Click, so a release away from the button only redraws it.
  Tracking = false;
  Down = false;
  if (rect().contains(Event->position().toPoint()))
    Click();
  update();
}

// A quick second click arrives as a double click; treating it as a press keeps that click from
// being lost.
void TFlatCustomButton::mouseDoubleClickEvent(QMouseEvent *Event) { mousePressEvent(Event); }

void TFlatCustomButton::enterEvent(QEnterEvent *) {
  MouseInControl = true;
  StateChanged();
  if (OnMouseEnter)
    OnMouseEnter();
}

void TFlatCustomButton::leaveEvent(QEvent *) {
  MouseInControl = false;
  StateChanged();
  if (OnMouseLeave)
    OnMouseLeave();
}

void TFlatCustomButton::focusInEvent(QFocusEvent *) { FocusChanged(); }
void TFlatCustomButton::focusOutEvent(QFocusEvent *) { FocusChanged(); }

void TFlatCustomButton::changeEvent(QEvent *Event) {
  if (Event->type() == QEvent::EnabledChange)
    update();
  QWidget::changeEvent(Event);
}

// ---------------------------------------------------------------------------------------------

TFlatButton::TFlatButton(QWidget *Parent) : TFlatCustomButton(Parent) {
  resize(75, 25);
  // Which button answers Enter follows the focus anywhere in the window.
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget *, QWidget *now) { UpdateActive(now); });
}

TFlatButton::TFlatButton(const QString &Caption, QWidget *Parent) : TFlatButton(Parent) {
  SetCaption(Caption);
}

bool TFlatButton::event(QEvent *Event) {
  if (Event->type() == QEvent::Shortcut) {
    // Every shortcut event is consumed, but only the one grabbed for this caption presses the
    // button.
    if (static_cast<QShortcutEvent *>(Event)->shortcutId() == FShortcutId && CanPress())
      Press();
    return true;
  }
  return TFlatCustomButton::event(Event);
}

void TFlatButton::CaptionChanged() {
  // The accelerator ("&" before a letter) follows the caption.
  if (FShortcutId)
    releaseShortcut(FShortcutId);
  const QKeySequence mnemonic = QKeySequence::mnemonic(FCaption);
  // Example: "&Save" grabs Alt+S; a caption without & grabs nothing and leaves the id at 0.
  FShortcutId = mnemonic.isEmpty() ? 0 : grabShortcut(mnemonic);
  updateGeometry();
  update();
}

void TFlatButton::UpdateActive(QWidget *NowFocused) {
  // Focus moving in another window leaves this button's role unchanged. A null focus still counts
  // and falls back to the default mark.
  if (NowFocused && NowFocused->window() != window())
    return;
  const bool wasActive = Active;
  // Example: with OK as the default, focus on a text box makes OK active; focus on Cancel makes
  // Cancel active and OK inactive.
  if (qobject_cast<QPushButton *>(NowFocused) || dynamic_cast<TFlatButton *>(NowFocused))
    Active = NowFocused == this;
  else
    Active = FDefault;
  if (Active != wasActive)
    update();
}

void TFlatButton::SetDefault(bool Value) {
  FDefault = Value;
  // Every button of the window recomputes its role for the control that has the focus now.
  QWidget *focused = window()->focusWidget();
  for (TFlatButton *b : window()->findChildren<TFlatButton *>())
    b->UpdateActive(focused);
  UpdateActive(focused);
}

void TFlatButton::SetFlat(bool Value) {
  if (Flat != Value) {
    Flat = Value;
    update();
  }
}

void TFlatButton::SetAlignment(Qt::Alignment Value) {
  if (Alignment != Value) {
    Alignment = Value;
    update();
  }
}

bool TFlatButton::CanPress() const {
  return isEnabled() && isVisible() && focusPolicy() != Qt::NoFocus;
}

void TFlatButton::Press() {
  // The result is only proposed before the handler runs: the handler may take it back
  // (setResult(mrNone)) to keep the dialog open, and a handler that fails leaves it open.
  QPointer<QDialog> dialog = ModalResult != 0 ? qobject_cast<QDialog *>(window()) : nullptr;
  if (dialog)
    dialog->setResult(ModalResult);
  try {
    if (OnClick)
      OnClick();
  } catch (...) {
    if (dialog)
      dialog->setResult(0);
    throw; // to the application's handler, which shows it
  }
  // Nothing closes when the dialog is already hidden or the handler left its result at 0.
  if (dialog && dialog->isVisible() && dialog->result() != 0)
    dialog->done(dialog->result());
}

void TFlatButton::Click() {
  // repaint draws at once, so the pressed frame shows before a slow handler starts.
  repaint();
  Clicking = true;
  // The guard clears Clicking even when Press throws.
  const auto clicked = qScopeGuard([this] { Clicking = false; });
  Press();
}

bool TFlatButton::DialogKey(QWidget *Form, QKeyEvent *Event) {
  // With Shift, Ctrl or Alt held, the key is left to the form.
  if (Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
    return false;
  const bool enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
  const bool esc = Event->key() == Qt::Key_Escape;
  if (!enter && !esc)
    return false;
  // The first suitable button found among the form's children takes the key; buttons inside a
  // nested window are skipped.
  for (TFlatButton *b : Form->findChildren<TFlatButton *>())
    if (b->window() == Form->window() && b->CanPress() &&
        ((enter && b->Active) || (esc && b->Cancel))) {
      b->Press();
      return true;
    }
  return false;
}

void TFlatButton::keyPressEvent(QKeyEvent *Event) {
  // Alt+Space is passed on. An auto-repeated space only keeps the button down without starting a
  // new press.
  if (Event->key() == Qt::Key_Space && !(Event->modifiers() & Qt::AltModifier) && isEnabled()) {
    if (!Event->isAutoRepeat()) {
      SpacePressed = true;
      Down = true;
      update();
    }
    return;
  }
  TFlatCustomButton::keyPressEvent(Event);
}

void TFlatButton::keyReleaseEvent(QKeyEvent *Event) {
  if (Event->key() == Qt::Key_Space && isEnabled()) {
    if (Event->isAutoRepeat())
      return;
    Down = false;
    // Forgotten at once, so a later stray key-up (space pressed on another control) does not
    // click this button.
    const bool click = SpacePressed;
    SpacePressed = false;
    if (click)
      Click();
    update();
    return;
  }
  TFlatCustomButton::keyReleaseEvent(Event);
}

void TFlatButton::focusOutEvent(QFocusEvent *Event) {
  // A space pressed here and released after the focus has left must not click, so the pending
  // press is dropped.
  if (SpacePressed) {
    SpacePressed = false;
    Down = false;
  }
  TFlatCustomButton::focusOutEvent(Event);
}

QSize TFlatButton::sizeHint() const {
  QString plain = FCaption;
  plain.remove(QLatin1Char('&'));
  // The caption is inset 5 pixels and the focus rectangle 4: keep a few pixels of air between
  // the dotted line and the letters on each side.
  return {std::max(75, fontMetrics().horizontalAdvance(plain) + 24), 25};
}

QRect TFlatButton::GetCaptionRect() const {
  QRect r = rect().adjusted(5, 5, -5, -5);
  // Shifted one pixel down and right while pressed, so the caption moves with the bevel.
  if (Down)
    r.translate(1, 1);
  return r;
}

void TFlatButton::DrawButtonCaption(QPainter &Painter) {
  const QRect r = GetCaptionRect();
  const int flags = int(Alignment | Qt::AlignVCenter) | Qt::TextWordWrap | Qt::TextExpandTabs |
                    Qt::TextShowMnemonic;
  Painter.setFont(font());
  // A disabled caption is drawn twice for an engraved look: a light copy one pixel lower right,
  // then the disabled colour over it.
  if (!isEnabled()) {
    Painter.setPen(palette().color(QPalette::Light));
    Painter.drawText(r.translated(1, 1), flags, FCaption);
    Painter.setPen(palette().color(QPalette::Disabled, QPalette::ButtonText));
  } else {
    Painter.setPen(palette().color(QPalette::ButtonText));
  }
  Painter.drawText(r, flags, FCaption);
}

namespace {

// One frame step: top-left colour on the left and top edges, bottom-right colour on the right
// and bottom edges; the rectangle shrinks by one pixel.
void frameStep(QPainter &P, QRect &R, const QColor &TopLeft, const QColor &BottomRight) {
  P.setPen(TopLeft);
  P.drawLine(R.left(), R.bottom(), R.left(), R.top());
  P.drawLine(R.left(), R.top(), R.right(), R.top());
  P.setPen(BottomRight);
  P.drawLine(R.right(), R.top(), R.right(), R.bottom());
  P.drawLine(R.left(), R.bottom(), R.right(), R.bottom());
  R.adjust(1, 1, -1, -1);
}

} // namespace

void TFlatButton::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const QPalette &pal = palette();
  p.fillRect(rect(), pal.color(QPalette::Button));
  QRect work = rect();
  // The outer frame marks the button Enter would press, or one being clicked, but not while it is
  // held down.
  if (((Active || hasFocus()) && !Down) || Clicking)
    frameStep(p, work, pal.color(QPalette::Light), pal.color(QPalette::Mid));
  if (!Flat || MouseInControl) {
    // A flat button under the mouse draws its bevel inside the outer frame; a raised button's
    // bevel starts from its edge.
    QRect bevel = Flat ? work : rect();
    // Pressed: a dark frame, then a mid one, for a sunken look. Otherwise light over shadow, then
    // midlight over mid, for a raised look.
    if (Down) {
      frameStep(p, bevel, pal.color(QPalette::ButtonText), pal.color(QPalette::ButtonText));
      frameStep(p, bevel, pal.color(QPalette::Mid), pal.color(QPalette::Mid));
    } else {
      frameStep(p, bevel, pal.color(QPalette::Light), pal.color(QPalette::Shadow));
      frameStep(p, bevel, pal.color(QPalette::Midlight), pal.color(QPalette::Mid));
    }
  } else {
    // A flat button without the mouse over it shows one thin frame.
    frameStep(p, work, pal.color(QPalette::Light), pal.color(QPalette::Mid));
  }
  DrawButtonCaption(p);
  if (hasFocus()) {
    p.setPen(QPen(pal.color(QPalette::WindowText), 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // The inset is 4 on the left and top but 5 on the right and bottom, because drawRect with a
    // one-pixel pen reaches one pixel past the width and height.
    p.drawRect(rect().adjusted(4, 4, -5, -5));
  }
}
