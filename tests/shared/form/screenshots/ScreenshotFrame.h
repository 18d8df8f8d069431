// Offscreen windows have no frame of their own: this draws the title bar a desktop would put
// around a window (its caption, the close box) above the window's contents, so that a
// screenshot shows the caption the user sees.
#pragma once

#include <QImage>

class QWidget;

// The shown top-level Window as an image: a title bar with its caption, then its contents.
QImage FramedGrab(QWidget *Window);
