#include "shared/util/uKeyboardLayouts.h"

const TKeyboardLayouts &KeyboardLayouts() {
  // Loading a layout has no counterpart here (see the header): recording is all there is.
  static const TKeyboardLayouts layouts{QStringLiteral("00000422"), QStringLiteral("00000409")};
  return layouts;
}
