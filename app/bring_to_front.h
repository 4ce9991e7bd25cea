#pragma once

#include <QWidget>

namespace velmar {

// A window the user asked for: shown, above the others and active, also
// when it was open already behind the main window.
inline void bringToFront(QWidget& window) {
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace velmar
