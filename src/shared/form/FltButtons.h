// The system's push button: drawn by the program itself, flat until the mouse is over it when
// Flat is set, with the default (Enter) and cancel (Esc) roles of a dialog button and a modal
// result handed to its dialog on click.
#pragma once

#include <QWidget>
#include <functional>

class QKeyEvent;

class TFlatCustomButton : public QWidget {
  Q_OBJECT

public:
  explicit TFlatCustomButton(QWidget *Parent = nullptr);

  std::function<void()> OnMouseEnter, OnMouseLeave;
  bool Tracking = false;
  bool MouseInControl = false;
  bool Down = false;

  QString Caption() const { return FCaption; }
  void SetCaption(const QString &Caption);

  virtual void Click() = 0;

protected:
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void mouseDoubleClickEvent(QMouseEvent *Event) override;
  void enterEvent(QEnterEvent *Event) override;
  void leaveEvent(QEvent *Event) override;
  void focusInEvent(QFocusEvent *Event) override;
  void focusOutEvent(QFocusEvent *Event) override;
  void changeEvent(QEvent *Event) override;
  virtual void FocusChanged() { update(); }
  virtual void StateChanged() {}
  virtual void CaptionChanged() { update(); }

  QString FCaption;
};

class TFlatButton : public TFlatCustomButton {
  Q_OBJECT

public:
  explicit TFlatButton(QWidget *Parent = nullptr);
  TFlatButton(const QString &Caption, QWidget *Parent);

  std::function<void()> OnClick;
  bool Active = false;
  Qt::Alignment Alignment = Qt::AlignHCenter;
  bool Cancel = false;
  bool Clicking = false;
  bool Flat = false;
  bool SpacePressed = false;
  int ModalResult = 0;

  bool Default() const { return FDefault; }
  void SetDefault(bool Value);
  void SetFlat(bool Value);
  void SetAlignment(Qt::Alignment Value);

  // A click: OnClick runs first, then a button with a modal result closes its dialog with
  // the dialog's result as the handler left it (the button's result unless the handler set
  // the dialog's result to 0, which keeps the dialog open). A handler that raises leaves the
  // dialog open.
  void Click() override;
  // Enter, Esc and the accelerator press the button the same way, without the click's redraw
  // and mark.
  void Press();
  // Offers a dialog key (Enter, Esc, without Shift, Ctrl or Alt) to the flat buttons of Form:
  // Enter presses the active one, Esc the cancel one. True when a button took it.
  static bool DialogKey(QWidget *Form, QKeyEvent *Event);
  // 75 by 25, wider when the caption needs it in the font at hand.
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;
  void keyReleaseEvent(QKeyEvent *Event) override;
  void focusOutEvent(QFocusEvent *Event) override;
  bool event(QEvent *Event) override;
  void StateChanged() override { update(); }
  void CaptionChanged() override;
  QRect GetCaptionRect() const;
  void DrawButtonCaption(QPainter &Painter);

private:
  bool CanPress() const;
  void UpdateActive(QWidget *NowFocused);
  bool FDefault = false;
  int FShortcutId = 0;
};
