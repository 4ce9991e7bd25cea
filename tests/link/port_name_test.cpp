/*
 * Checks how a port name from the settings becomes a device path. A name that is already a path
 * stays as it is, and a bare name gets "/dev/" in front. A blank or whitespace-only name gives an
 * empty path. On Linux a COM name in any letter case maps to the serial device numbered one lower,
 * and COM0 is kept as a bare name.
 */
#include <gtest/gtest.h>

#include "link/port_name.h"

TEST(DevicePathForPortName, MapsSettingsToDevices) {
  // Pairs of setting and expected path; the Linux-only rows are compiled in only where Q_OS_LINUX
  // is defined.
  const std::pair<const char*, const char*> cases[] = {
    {"/dev/ttyUSB0", "/dev/ttyUSB0"},
    {"ttyACM1", "/dev/ttyACM1"},
    {"", ""},
    {"  ", ""},
#if defined(Q_OS_LINUX)
    {"COM1", "/dev/ttyS0"},
    {"COM2", "/dev/ttyS1"},
    {"com10", "/dev/ttyS9"},
    {"COM0", "/dev/COM0"},  // there is no COM0; it names no device
#endif
  };
  // The setting is streamed into each failure message, so a failing row names itself.
  for (const auto& [name, path] : cases)
    EXPECT_EQ(velmar::devicePathForPortName(QString::fromLatin1(name)), QString::fromLatin1(path)) << name;
}
