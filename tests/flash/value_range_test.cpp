#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "flash/value_range.h"
#include "tests/test_support.h"

using namespace velmar;

TEST(ScanValueRange, FindsTheSmallestSample) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Flash.tmp");
  const std::pair<QByteArray, std::int32_t> cases[] = {
      {test::bytes({7, 3, 9}), 3},
      {test::bytes({0xE2, 0xCD, 0x85, 0xFF, 0x80}), NoSampleValue},
      {QByteArray(), NoSampleValue},
      {test::bytes({0x7F, 0xFF, 0x80, 0x7F}), 127},
      {QByteArray(200000, char(0x90)) + test::bytes({0x00}), 0},  // beyond one read chunk
  };
  for (const auto& [content, expected] : cases) {
    test::writeFile(path, content);
    EXPECT_EQ(scanValueRange(path), expected) << content.left(8).toHex().toStdString();
  }
}

TEST(ScanValueRange, GivesNothingForAFileItCannotRead) {
  QTemporaryDir dir;
  EXPECT_EQ(scanValueRange(dir.filePath("missing")), std::nullopt);
  EXPECT_EQ(scanValueRange(dir.path()), std::nullopt);
}
