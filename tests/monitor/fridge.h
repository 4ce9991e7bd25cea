#pragma once
// The quantity the publisher tests speak of: a fridge's thermometer, raw 0
// at -20 °C and raw 100 at 30 °C (0,5 °C a step), with limits 2 and 8 °C.

#include "core/quantity.h"

namespace velmar::test {

inline Quantity celsius() {
  Quantity quantity;
  quantity.unit = QStringLiteral("°C");
  quantity.raw1 = 0;
  quantity.value1 = -20;
  quantity.raw2 = 100;
  quantity.value2 = 30;
  quantity.lower = 2;
  quantity.upper = 8;
  return quantity;
}

}  // namespace velmar::test
