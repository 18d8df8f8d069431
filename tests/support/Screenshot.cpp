#include "Screenshot.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace {

constexpr int titleHeight = 24;
constexpr int border = 1;

// The shown top-level Window as an image: a title bar with its caption, then its contents.
QImage framedGrab(QWidget *Window) {
  const QPixmap contents = Window->grab();
  const Qt::WindowFlags flags = Window->windowFlags();
  // A frameless window (the wait window) gets only a thin line to set it off the page.
  const int title = (flags & Qt::FramelessWindowHint) ? 0 : titleHeight;
  // Drawn in the window's own pixels: on a scaled screen the picture has the screen's.
  const QSize logical = contents.deviceIndependentSize().toSize();
  const QSize size(logical.width() + 2 * border, logical.height() + title + 2 * border);
  QImage image(size * contents.devicePixelRatio(), QImage::Format_ARGB32);
  image.setDevicePixelRatio(contents.devicePixelRatio());
  image.fill(title ? QColor(0x3a, 0x5a, 0x8c) : QColor(Qt::darkGray));
  QPainter p(&image);
  p.drawPixmap(border, title + border, contents);
  if (!title)
    return image;

  // The close box at the right when the window has one (a window that customises its
  // decorations names it), the caption in the rest (elided as a desktop would do).
  const bool closeBox = !(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowCloseButtonHint);
  int captionRight = size.width() - border - 8;
  p.setPen(Qt::white);
  if (closeBox) {
    const QRect close(size.width() - border - titleHeight + 3, 3, titleHeight - 6, titleHeight - 6);
    p.drawRect(close.adjusted(0, 0, -1, -1));
    p.drawLine(close.topLeft() + QPoint(5, 5), close.bottomRight() - QPoint(5, 5));
    p.drawLine(close.topRight() + QPoint(-5, 5), close.bottomLeft() + QPoint(5, -5));
    captionRight = close.left() - 8;
  }
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(13);
  font.setBold(true);
  p.setFont(font);
  const QRect caption(border + 8, 0, captionRight - border - 8, titleHeight);
  p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(font).elidedText(Window->windowTitle(), Qt::ElideRight, caption.width()));
  return image;
}

} // namespace

bool SaveWindowShot(QWidget *Window, const QString &Folder, const QString &Name) {
  Window->show();
  for (int i = 0; i < 5; ++i)
    QApplication::processEvents();
  return framedGrab(Window).save(Folder + QLatin1Char('/') + Name + QStringLiteral(".png"));
}
