// Any file at any offset: scanned and drawn without a crash, the image kept
// at its size. The first four bytes are the offset, the rest is the file.
#include <QBuffer>
#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "flash/value_range.h"
#include "view/page_chart.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Kept to the end of the process on purpose: destroyed during exit, after
  // Qt's own globals, the application would crash the run it just passed.
  new QGuiApplication(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::int32_t offset = 0;
  if (size >= sizeof offset) {
    std::memcpy(&offset, data, sizeof offset);
    data += sizeof offset;
    size -= sizeof offset;
  }
  QBuffer flash;
  flash.setData(reinterpret_cast<const char*>(data), qsizetype(size));
  flash.open(QIODevice::ReadOnly);
  const std::int32_t minValue = velmar::scanValueRange(flash);
  QImage image = velmar::chart::blankImage();
  velmar::chart::drawFlashChart(image, &flash, offset, minValue, QFont());
  if (image.size() != QSize(velmar::chart::Width, velmar::chart::Height)) std::abort();
  return 0;
}
