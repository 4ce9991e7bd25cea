/*
 * Checks that scanValueRange returns the smallest sample value, or NoSampleValue for an empty
 * input and for the other case that expects it, reading the same bytes once from a QBuffer and
 * once from an unbuffered QFile.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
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
      {QByteArray(1200000, char(0x90)) + test::bytes({0x00}), 0},  // beyond one read chunk
  };
  for (const auto& [content, expected] : cases) {
    SCOPED_TRACE(content.left(8).toHex().toStdString());
    // A copy, because QBuffer takes a pointer to a non-const QByteArray.
    QByteArray bytes = content;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(scanValueRange(buffer), expected);
    // As the window reads the working file: unbuffered.
    test::writeFile(path, content);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    EXPECT_EQ(scanValueRange(file), expected);
  }
}
