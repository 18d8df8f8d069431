// The message dialog, the memo box, the error dialog, the debug-query window and the base
// dialog with its flat buttons in every mode, each handed to Save (window, file name).
#pragma once

#include <QString>
#include <functional>

class QWidget;

void SaveDialogScreenshots(const std::function<void(QWidget *, const QString &)> &Save);
