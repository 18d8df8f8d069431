// The keyboard layouts the program wants available at start-up: Ukrainian, then US English
// as the active one. On this system the desktop session owns the input layouts and a program
// cannot load them, so the unit only records the two identifiers; the message dialog's hot
// keys work in any layout anyway.
#pragma once

#include <QString>

struct TKeyboardLayouts {
  QString Ukrainian; // "00000422"
  QString English;   // "00000409", the one meant to be active
};

// The layouts recorded by the start-up initialisation (made on first call).
const TKeyboardLayouts &KeyboardLayouts();
