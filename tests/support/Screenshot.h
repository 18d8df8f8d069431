// Writes a window to a PNG file as a user would see it on the desktop: a title bar with the
// window's caption and its close box (where it has one) above the window's contents, since the
// offscreen platform draws no title bars; none for a frameless window.
#pragma once

#include <QString>

class QWidget;

// Renders Window (shown, events processed) into Folder/Name.png; False when the file cannot be
// written.
bool SaveWindowShot(QWidget *Window, const QString &Folder, const QString &Name);
