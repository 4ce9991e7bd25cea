#include <gtest/gtest.h>

#include <QBuffer>

#include "flash/sample_stream.h"

using namespace velmar;

TEST(StampIndex, AnswersLikeAReadFromTheStartWherePendingStampsCrossItsCheckpoints) {
  // Stamps at every 37th sample, their parts spread so that checkpoints fall
  // between the markers of one stamp.
  QByteArray stream;
  for (int i = 0; i < 200000; ++i) {
    if (i % 37 == 0) stream += char(0xE1 + i % 7);
    if (i % 37 == 1) stream += char(0xC0 + i % 24);
    if (i % 37 == 5) stream += char(0x80 + i % 60);
    stream += char(i % 128);
  }
  QBuffer device(&stream);
  device.open(QIODevice::ReadOnly);
  const StampIndex index = StampIndex::build(device);
  for (qint64 offset = -1; offset < stream.size() + 10; offset += 997) {
    SCOPED_TRACE(offset);
    device.seek(0);
    const auto expected = lastStampUpTo(device, offset);
    EXPECT_EQ(index.lastStampUpTo(device, offset), expected);
  }
}
