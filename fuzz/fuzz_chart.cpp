// Any file at any offset: scanned and drawn without a crash, the image kept
// at its size. The first four bytes are the offset, the rest is the file.
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "flash/chart.h"
#include "flash/value_range.h"

namespace {
// Kept to the end of the process on purpose: destroyed during exit, after
// Qt's own globals, the application would crash the run it just passed.
QTemporaryDir* directory = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  new QGuiApplication(*argc, *argv);
  directory = new QTemporaryDir;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::int32_t offset = 0;
  if (size >= sizeof offset) {
    std::memcpy(&offset, data, sizeof offset);
    data += sizeof offset;
    size -= sizeof offset;
  }
  const QString path = directory->filePath(QStringLiteral("Flash.tmp"));
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) std::abort();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  const std::int32_t minValue = velmar::scanValueRange(path).value_or(0);
  QImage image = velmar::chart::blankImage();
  velmar::chart::drawFlashChart(image, path, offset, minValue, QFont());
  if (image.size() != QSize(velmar::chart::Width, velmar::chart::Height)) std::abort();
  return 0;
}
