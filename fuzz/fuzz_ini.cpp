// Any settings file: read without a crash, and after the program writes its
// two keys, both read back as written while another section's key keeps the
// value it had.
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

#include "core/ini_file.h"

namespace {
QTemporaryDir* directory = nullptr;  // lives to the end of the process, like the chart target's
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!directory) directory = new QTemporaryDir;
  const QString path = directory->filePath(QStringLiteral("velmar.ini"));
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) std::abort();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  velmar::IniFile ini(path);
  ini.readString("Default", "comport", "COM2");
  ini.readInteger("Default", "baud", 9600);
  const QString other = ini.readString("Other", "x", "unset");

  if (!ini.writeString("Default", "comport", "COM7") || !ini.writeInteger("Default", "baud", 4800)) std::abort();
  if (ini.readString("Default", "comport", "COM2") != "COM7") std::abort();
  if (ini.readInteger("Default", "baud", 9600) != 4800) std::abort();
  if (ini.readString("Other", "x", "unset") != other) std::abort();
  return 0;
}
