/*
 * Builds an image of a top-level window as a desktop would frame it. The widget's own grab is
 * copied below a 24-pixel bar, inside a 1-pixel border filled with the same blue. A white close
 * box is drawn at the right end of the bar, and the window title is drawn in bold, elided to the
 * width left before the close box.
 */
#include "ScreenshotFrame.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace {

constexpr int titleHeight = 24;
constexpr int border = 1;

} // namespace

QImage FramedGrab(QWidget *Window) {
  const QPixmap contents = Window->grab();
  // The bar and both borders are added to the grab's size, so a 300×200 grab gives a 302×226
  // image.
  const QSize size(contents.width() + 2 * border, contents.height() + titleHeight + 2 * border);
  QImage image(size, QImage::Format_ARGB32);
  image.fill(QColor(0x3a, 0x5a, 0x8c));
  QPainter p(&image);
  p.drawPixmap(border, titleHeight + border, contents);

  // The close box at the right, the caption in the rest (elided as a desktop would do).
  const QRect close(size.width() - border - titleHeight + 3, 3, titleHeight - 6, titleHeight - 6);
  p.setPen(Qt::white);
  p.drawRect(close.adjusted(0, 0, -1, -1));
  p.drawLine(close.topLeft() + QPoint(5, 5), close.bottomRight() - QPoint(5, 5));
  p.drawLine(close.topRight() + QPoint(-5, 5), close.bottomLeft() + QPoint(5, -5));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(13);
  font.setBold(true);
  p.setFont(font);
  // The caption keeps 8 pixels clear at each end: it starts 8 pixels past the border and stops 8
  // pixels before the close box.
  const QRect caption(border + 8, 0, close.left() - border - 16, titleHeight);
  p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(font).elidedText(Window->windowTitle(), Qt::ElideRight, caption.width()));
  return image;
}
