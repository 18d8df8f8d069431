#include "Screenshot.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace {

constexpr int TitleHeight = 22;

// The classic active title bar: a blue gradient with the caption in white bold letters.
void paintTitleBar(QPainter &Painter, int Width, const QString &Caption) {
  QLinearGradient gradient(0, 0, Width, 0);
  gradient.setColorAt(0, QColor(0x0A, 0x24, 0x6A));
  gradient.setColorAt(1, QColor(0xA6, 0xCA, 0xF0));
  Painter.fillRect(0, 0, Width, TitleHeight, gradient);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  font.setBold(true);
  Painter.setFont(font);
  Painter.setPen(Qt::white);
  // Not elided: a caption that does not fit shows up cut, as it would on the desktop.
  Painter.drawText(QRect(6, 0, Width - 6, TitleHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   QString(Caption).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

} // namespace

bool SaveWindowShot(QWidget *Window, const QString &Folder, const QString &Name) {
  Window->show();
  for (int i = 0; i < 5; ++i)
    QApplication::processEvents();
  const QPixmap client = Window->grab();
  // A window without a frame (the wait window) has no title bar on the desktop either.
  const int title = Window->windowFlags() & Qt::FramelessWindowHint ? 0 : TitleHeight;
  QImage image(client.width(), client.height() + title, QImage::Format_RGB32);
  image.fill(Qt::darkGray);
  QPainter painter(&image);
  if (title)
    paintTitleBar(painter, image.width(), Window->windowTitle());
  painter.drawPixmap(0, title, client);
  painter.end();
  return image.save(Folder + QLatin1Char('/') + Name + QStringLiteral(".png"));
}
