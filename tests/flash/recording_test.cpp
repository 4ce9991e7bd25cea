/*
 * Tests RecordingIndex, RecordingTimes, the date labels and limitStatistics on raw flash bytes.
 * Bytes below 0x80 are samples; higher ones are markers and count as no sample. The index answers
 * queries for value, offset, minimum, maximum and sum, and finds completed weekday, hour and
 * minute stamps. It is checked against brute-force scans, against a SampleReader pass from the
 * start, for memory use, and for refusing a file on a failed allocation or a stop request.
 * RecordingTimes dates samples from those stamps and the read-out time. limitStatistics counts
 * runs beyond a quantity's limits, per stretch when read-outs are joined.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QDateTime>
#include <QTemporaryDir>

#include <fstream>
#include <new>
#include <random>
#include <stop_token>

#include "flash/limit_statistics.h"
#include "flash/recording_index.h"
#include "flash/recording_times.h"
#include "tests/test_support.h"

using namespace velmar;
using test::span;

namespace {

QByteArray stamp(int weekday, int hour, int minute) {
  // Three marker bytes: weekday (one test uses 0 for an unknown weekday), hour, minute.
  return test::bytes({0xE0 + weekday, 0xC0 + hour, 0x80 + minute});
}

std::vector<StampedSample> allStamps(const RecordingIndex& index) {
  std::vector<StampedSample> stamps;
  // nextStamp(-1) gives the first stamp. Each later call asks for the next stamp past the last
  // sample found, until none is left.
  for (auto stamped = index.nextStamp(-1); stamped; stamped = index.nextStamp(stamped->sample))
    stamps.push_back(*stamped);
  return stamps;
}

// A stream with these stamps before their samples, `samples` in all, and
// `filler` meaningless bytes after each sample, so that the stamps fall
// into different spans of the index.
QByteArray streamOf(const std::vector<StampedSample>& stamps, qint64 samples, int filler) {
  // stamps must be sorted by sample, at most one per sample. next only moves on a match, so any
  // other stamp, and all stamps after it, are dropped. Values stay below 100, and the 0xFF filler
  // bytes are not samples.
  QByteArray stream;
  auto next = stamps.begin();
  for (qint64 sample = 0; sample < samples; ++sample) {
    if (next != stamps.end() && next->sample == sample) {
      stream += stamp(next->stamp.weekday, next->stamp.hour, next->stamp.minute);
      ++next;
    }
    stream += char(sample % 100);
    stream += QByteArray(filler, char(0xFF));
  }
  return stream;
}

// Values that wander up and down by a few steps, with a marker byte here and there.
std::vector<std::uint8_t> randomWalk(unsigned seed, int bytes) {
  // Each step moves by -3 to +3 within 0 to 127. About one byte in 40 is a marker in place of the
  // sample, while the walk goes on beneath it.
  std::mt19937 random(seed);
  std::vector<std::uint8_t> walk;
  for (int value = 64, i = 0; i < bytes; ++i) {
    value = std::clamp(value + int(random() % 7) - 3, 0, 127);
    walk.push_back(random() % 40 == 0 ? std::uint8_t(0x80 + random() % 128) : std::uint8_t(value));
  }
  return walk;
}

WallSeconds wall(const char* text) {
  return toWallSeconds(QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("dd.MM.yyyy HH:mm:ss")));
}

}  // namespace

TEST(RecordingIndex, MinimumAndMaximumOfAnyRangeMatchABruteForceScan) {
  std::mt19937 random(7);
  QByteArray stream;
  std::vector<int> samples;
  for (int i = 0; i < 50000; ++i) {
    // About one sample in 50 is preceded by a marker from 0x80 to 0xFF, which the index must not
    // count.
    if (random() % 50 == 0) stream += char(0x80 + random() % 128);  // markers of every kind
    const int value = int(random() % 128);
    stream += char(value);
    samples.push_back(value);
  }
  stream += QByteArray(127, char(0xFF));
  const RecordingIndex index(span(stream));
  ASSERT_EQ(index.sampleCount(), qint64(samples.size()));
  for (int run = 0; run < 2000; ++run) {
    // Ranges are half-open: to may equal the count, and from > to is swapped.
    qint64 from = random() % samples.size(), to = random() % (samples.size() + 1);
    if (run % 3 == 0) to = std::min<qint64>(from + random() % 40, qint64(samples.size()));  // short ranges too
    if (from > to) std::swap(from, to);
    // A default SampleRange is what an empty range must give, since from == to leaves it
    // unchanged.
    SampleRange expected;
    for (qint64 i = from; i < to; ++i) {
      expected.min = std::min(expected.min, samples[std::size_t(i)]);
      expected.max = std::max(expected.max, samples[std::size_t(i)]);
    }
    const SampleRange got = index.range(from, to);
    ASSERT_EQ(got.min, expected.min) << from << ".." << to;
    ASSERT_EQ(got.max, expected.max) << from << ".." << to;
  }
  for (qint64 sample : {qint64(0), qint64(1), qint64(12345), qint64(samples.size() - 1)}) {
    EXPECT_EQ(index.value(sample), samples[std::size_t(sample)]);
    EXPECT_EQ(index.sampleAtOffset(index.offsetOf(sample)), sample);
  }
}

TEST(RecordingIndex, FindsEveryCompleteStampWithTheSampleItStamps) {
  // A stamp without its minute stays pending until the minute comes, as on the chart.
  const QByteArray stream = stamp(2, 13, 5) + test::bytes({40, 41, 0xE3, 0xC0, 42}) + QByteArray(300, char(7)) +
                            test::bytes({0x81, 43, 0xBC, 44});
  const RecordingIndex index(span(stream));
  // 40 is sample 0 under the first stamp. 0xE3 and 0xC0 wait until 0x81 completes them on 43,
  // which follows 40, 41, 42 and 300 sevens, so it is sample 303. 0xBC is skipped, and 44 brings
  // the count to 305.
  EXPECT_EQ(allStamps(index), (std::vector<StampedSample>{{0, {2, 13, 5}}, {303, {3, 0, 1}}}));
  EXPECT_EQ(index.sampleCount(), 305);
}

TEST(RecordingIndex, TheStampInForceAtAnyByteMatchesAReadFromTheStart) {
  // Stamps at every 37th sample, their parts spread so that blocks begin
  // between the markers of one stamp.
  QByteArray stream;
  for (int i = 0; i < 20000; ++i) {
    // Weekday, hour and minute markers come before samples 37k, 37k+1 and 37k+5. So each stamp
    // completes on sample 37k+5, and offsets between its parts still see the previous stamp.
    if (i % 37 == 0) stream += char(0xE1 + i % 7);
    if (i % 37 == 1) stream += char(0xC0 + i % 24);
    if (i % 37 == 5) stream += char(0x80 + i % 60);
    stream += char(i % 128);
  }
  const RecordingIndex index(span(stream));
  QBuffer device(&stream);
  device.open(QIODevice::ReadOnly);
  SampleReader reader(device);
  std::optional<TimeStamp> inForce;
  std::vector<StampedSample> read;
  std::optional<Sample> next = reader.next();
  // For each offset from before the first byte to past the end, the stamp in force is that of the
  // last sample at or before the offset.
  for (qint64 offset = -1, sample = 0; offset < stream.size() + 3; ++offset) {
    while (next && next->offset <= offset) {
      if (next->stamp) {
        inForce = next->stamp;
        read.push_back({sample, *next->stamp});
      }
      ++sample;
      next = reader.next();
    }
    ASSERT_EQ(index.lastStampUpTo(offset), inForce) << offset;
  }
  EXPECT_EQ(allStamps(index), read);
}

TEST(RecordingIndex, TakesAtMostAnEighthOfTheFileWhateverItHolds) {
  // 64 MB each: a stamp before every sample (four bytes a stamp), and noise.
  std::mt19937 random(3);
  // In everySample, each four bytes are a full Monday 08:00 stamp and a sample, so there are as
  // many stamps as samples.
  QByteArray everySample, noise;
  while (everySample.size() < (64 << 20)) everySample += test::bytes({0xE1, 0xC8, 0x80, 0x20});
  noise.resize(64 << 20);
  for (char& byte : noise) byte = char(random());
  for (const QByteArray* stream : {&everySample, &noise}) {
    const auto index = std::make_shared<const RecordingIndex>(span(*stream));
    const RecordingTimes times(index, wall("15.12.2026 13:10:00"));
    EXPECT_LE(index->memoryBytes() + times.memoryBytes(), std::size_t(stream->size() / 8));
    if (stream == &everySample) {  // every sample is stamped, so every one has its time
      // Read out on Tuesday 15.12 at 13:10, a Monday 08:00 stamp falls on the day before.
      EXPECT_EQ(times.timeOf(index->sampleCount() - 1), wall("14.12.2026 08:00:00"));
    }
  }
}

TEST(RecordingIndex, AFileLargerThanTheMemoryLeftIsRefusedWithoutAborting) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit would leave";
#endif
  QTemporaryDir dir;
  const QString path = dir.filePath("large.pda");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(256 << 20));  // sparse: no disk needed
  file.close();
  // In a child whose address space ends 64 MB beyond what it uses now.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    // The first field of /proc/self/statm is the process's total size in pages.
    std::ifstream("/proc/self/statm") >> pages;
    // The soft limit is the current size in bytes plus 64 MB; the hard limit stays open.
    const rlimit limit{rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (64u << 20), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    // The child answers by exit code: 0 when ofFile throws bad_alloc, 1 when it returns. _exit
    // skips the exit handlers inherited from the test process.
    try {
      (void)RecordingIndex::ofFile(path);
      _exit(1);  // it fitted after all: the test proves nothing
    } catch (const std::bad_alloc&) {
      _exit(0);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A crash or abort ends the child by signal and fails here instead of passing.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RecordingIndex, AFileReadToldToStopEndsSoonWithNothing) {
  QTemporaryDir dir;
  const QString path = dir.filePath("large.pda");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(64 << 20));  // sparse: 64 MB of samples of 0
  file.close();
  std::stop_source beforeTheRead;
  beforeTheRead.request_stop();
  EXPECT_FALSE(RecordingIndex::ofFile(path, {}, beforeTheRead.get_token()));
  std::stop_source whileIndexing;
  qint64 indexed = 0;
  // The callback requests a stop on its first progress report. The read must then end with
  // nothing, before 8 MB of the 64 MB are indexed.
  const auto progress = [&](qint64 done, qint64) {
    indexed = done;
    if (done > 0) whileIndexing.request_stop();
  };
  EXPECT_FALSE(RecordingIndex::ofFile(path, progress, whileIndexing.get_token()));
  EXPECT_LT(indexed, 8 << 20);
  // Without a stop the same file indexes fully, since every zero byte is a sample.
  EXPECT_EQ(RecordingIndex::ofFile(path)->sampleCount(), 64 << 20);
}

TEST(RecordingIndex, SumsAnyRangeLikeABruteForceScan) {
  QByteArray stream;
  std::vector<int> samples;
  for (int i = 0; i < 3000; ++i) {
    // The 0xFF before every seventh value is no sample and adds nothing.
    if (i % 7 == 0) stream += char(0xFF);
    samples.push_back(i * 13 % 128);
    stream += char(samples.back());
  }
  const RecordingIndex index(span(stream));
  for (const auto& [from, to] :
       std::vector<std::pair<qint64, qint64>>{{0, 3000}, {5, 6}, {250, 2801}, {7, 7}, {2990, 5000}}) {
    qint64 expected = 0;
    for (qint64 i = from; i < std::min<qint64>(to, 3000); ++i) expected += samples[std::size_t(i)];
    EXPECT_EQ(index.sum(from, to), expected) << from << ".." << to;
  }
}

TEST(RecordingTimes, DatesStampsBackFromTheReadOutAndStepsSamplesByTheInterval) {
  struct Case {
    const char* what;
    std::vector<StampedSample> stamps;
    const char* readOut;
    std::optional<int> interval;
    qint64 sample;
    const char* time;  // of `sample`; nullptr: cannot be told
  };
  const auto every = [](int samplesApart, std::vector<TimeStamp> stamps) {
    std::vector<StampedSample> result;
    for (std::size_t i = 0; i < stamps.size(); ++i) result.push_back({qint64(i) * samplesApart, stamps[i]});
    return result;
  };
  // First case: read out on Tuesday 15.12 at 10:00, the last stamp, Monday 01:00, is 14.12 01:00.
  // The earlier stamps step back to Sunday 13.12 at 23:00 and 22:00. Stamps 60 samples and one
  // hour apart give 60 s a sample, so sample 61 is one step past 23:00, at 23:01. In the 6 s case,
  // ten samples a minute give 6 s, and sample 13 is three steps past 23:59, at 23:59:18.
  const Case cases[] = {
      {"1 min, across a weekday wrap Sunday to Monday", every(60, {{7, 22, 0}, {7, 23, 0}, {1, 0, 0}, {1, 1, 0}}),
       "15.12.2026 10:00:00", 60, 61, "13.12.2026 23:01:00"},
      {"6 s, across midnight", every(10, {{1, 23, 58}, {1, 23, 59}, {2, 0, 0}}), "15.12.2026 00:30:00", 6, 13,
       "14.12.2026 23:59:18"},
      {"1 s", every(60, {{2, 13, 4}, {2, 13, 5}, {2, 13, 6}}), "15.12.2026 13:10:00", 1, 150, "15.12.2026 13:06:30"},
      {"the last stamp a few minutes after the read-out (clocks apart) keeps its date",
       every(60, {{2, 13, 11}, {2, 13, 12}}), "15.12.2026 13:10:00", 1, 1, "15.12.2026 13:11:01"},
      {"a read-out at 07:00 cannot end at 09:02 the same day", every(60, {{2, 9, 1}, {2, 9, 2}}), "15.12.2026 07:00:00",
       1, 60, "08.12.2026 09:02:00"},
      {"the last stamp's weekday lies days back", every(60, {{5, 8, 0}, {5, 9, 0}}), "15.12.2026 10:00:00", 60, 0,
       "11.12.2026 08:00:00"},
      {"a stamp without a weekday (\"??\") takes the nearest day", every(60, {{0, 9, 0}, {2, 10, 0}}),
       "15.12.2026 10:00:00", 60, 0, "15.12.2026 09:00:00"},
      {"one stamp only: its own time, no interval", every(60, {{2, 13, 5}}), "15.12.2026 13:10:00", std::nullopt, 0,
       "15.12.2026 13:05:00"},
      {"one stamp only: nothing after it", every(60, {{2, 13, 5}}), "15.12.2026 13:10:00", std::nullopt, 1, nullptr},
      {"no stamps", {}, "15.12.2026 13:10:00", std::nullopt, 0, nullptr},
      {"a run at 1 min, then one at 1 s: each stretch keeps its own",
       {{0, {2, 8, 0}}, {60, {2, 9, 0}}, {120, {2, 10, 0}}, {180, {2, 10, 1}}, {240, {2, 10, 2}}, {300, {2, 10, 3}}},
       "15.12.2026 13:10:00",
       1,
       90,
       "15.12.2026 09:30:00"},
      {"no time runs past the next stamp",
       {{0, {2, 10, 0}}, {60, {2, 10, 1}}, {120, {2, 10, 2}}, {180, {2, 10, 2}}},
       "15.12.2026 13:10:00",
       1,
       150,
       "15.12.2026 10:02:00"},
      {"before the first stamp", {{5, {2, 13, 5}}, {65, {2, 13, 6}}}, "15.12.2026 13:10:00", 1, 4, nullptr},
  };
  for (const Case& c : cases)
    for (const int filler : {0, 37}) {  // all in one span of the index, or spread over many
      SCOPED_TRACE(std::string(c.what) + (filler ? ", spread" : ""));
      // The stream runs two samples past both the asked sample and the last stamp.
      const qint64 samples = std::max(c.sample, c.stamps.empty() ? 0 : c.stamps.back().sample) + 2;
      const QByteArray stream = streamOf(c.stamps, samples, filler);
      const auto index = std::make_shared<const RecordingIndex>(span(stream));
      const RecordingTimes times(index, wall(c.readOut));
      EXPECT_EQ(times.intervalSeconds(), c.interval);
      const auto time = times.timeOf(c.sample);
      if (!c.time) {
        EXPECT_FALSE(time.has_value());
        continue;
      }
      ASSERT_TRUE(time.has_value());
      EXPECT_EQ(fullDateTimeText(*time), QString::fromLatin1(c.time));
      // And back: the first sample at that time.
      EXPECT_LE(times.sampleAt(*time), c.sample);
      EXPECT_EQ(times.timeOf(times.sampleAt(*time)), time);
    }
}

TEST(RecordingTimes, LabelsReadLikeAGermanCalendar) {
  // The short label leads with the German weekday abbreviation and drops the year and the seconds.
  EXPECT_EQ(shortDateTimeLabel(wall("15.12.2026 13:05:06")), "Di 15.12. 13:05");
  EXPECT_EQ(fullDateTimeText(wall("15.12.2026 13:05:06")), "15.12.2026 13:05:06");
}

TEST(LimitStatistics, CountsTheRunsBeyondEachLimit) {
  // Raw values are the unit here (identity scaling); limits 10 and 20.
  Quantity quantity;
  quantity.lower = 10;
  quantity.upper = 20;
  struct Case {
    const char* what;
    std::vector<int> samples;
    qint64 belowOutside, belowRuns, belowLongestFirst, belowLongestLast;
    qint64 aboveOutside, aboveRuns;
  };
  // Runs longer than a block of the index, which are taken a block at a time.
  const auto runs = [](std::vector<std::pair<int, int>> valueAndCount) {
    std::vector<int> samples;
    for (const auto& [value, count] : valueAndCount) samples.insert(samples.end(), std::size_t(count), value);
    return samples;
  };
  // Runs are marked by sample numbers, not byte offsets: in the marker case the run is samples 0
  // and 1. In the last case the 9s on either side of the 700 markers form one run. So there are
  // 600 + 100 + 3 = 703 samples below in two runs, the longest 0 to 599, and 900 samples above in
  // one run.
  const Case cases[] = {
      {"all inside, the limits themselves included", {10, 15, 20, 10}, 0, 0, -1, -1, 0, 0},
      {"an excursion at the start and one at the end", {5, 6, 15, 25, 15, 9}, 3, 2, 0, 1, 1, 1},
      {"the longest of several", {9, 15, 8, 7, 6, 15, 9, 9}, 6, 3, 2, 4, 0, 0},
      {"a marker does not end an excursion", {5, 0xE2, 5, 15}, 2, 1, 0, 1, 0, 0},
      {"blocks all below, all inside, crossing, and markers only",
       runs({{5, 600}, {15, 300}, {9, 100}, {0xE2, 700}, {9, 3}, {15, 1}, {25, 900}}), 703, 2, 0, 599, 900, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes(c.samples.begin(), c.samples.end());
    const RecordingIndex index(bytes);
    const LimitReport report = limitStatistics(index, quantity);
    ASSERT_TRUE(report.lower && report.upper);
    EXPECT_EQ(report.lower->samplesOutside, c.belowOutside);
    EXPECT_EQ(report.lower->excursions, c.belowRuns);
    EXPECT_EQ(report.lower->longest ? report.lower->longest->first : -1, c.belowLongestFirst);
    EXPECT_EQ(report.lower->longest ? report.lower->longest->last : -1, c.belowLongestLast);
    EXPECT_EQ(report.upper->samplesOutside, c.aboveOutside);
    EXPECT_EQ(report.upper->excursions, c.aboveRuns);
  }
  // A random walk with markers here and there, against a plain count.
  const std::vector<std::uint8_t> walk = randomWalk(11, 40000);
  const RecordingIndex walked(walk);
  for (const int limit : {50, 64, 80}) {
    qint64 outside = 0, excursions = 0, run = 0, longest = 0;
    for (const std::uint8_t byte : walk) {
      if (byte >= 0x80) continue;
      // A run counts consecutive samples strictly above the limit; markers neither extend nor end
      // it.
      run = byte > limit ? run + 1 : 0;
      outside += run > 0;
      excursions += run == 1;
      longest = std::max(longest, run);
    }
    Quantity upper;
    upper.upper = limit;
    const LimitReport report = limitStatistics(walked, upper);
    ASSERT_TRUE(report.upper);
    EXPECT_EQ(report.upper->samplesOutside, outside) << limit;
    EXPECT_EQ(report.upper->excursions, excursions) << limit;
    // longest->samples() is the length of the longest run; the reference takes 0 when there is
    // none.
    EXPECT_EQ(report.upper->longest ? report.upper->longest->samples() : 0, longest) << limit;
  }
  // Without limits there is nothing to report.
  const std::vector<std::uint8_t> some{1, 2, 3};
  const LimitReport none = limitStatistics(RecordingIndex(some), Quantity{});
  // A side with no limit gives no statistics at all, not zeros.
  EXPECT_FALSE(none.lower || none.upper);
}

// Read-outs joined into one recording are each judged by their own limits:
// stretches that begin anywhere in a block, some without a limit, against
// a plain count sample by sample.
TEST(LimitStatistics, EachStretchIsJudgedByItsOwnLimits) {
  std::mt19937 random(5);
  const std::vector<std::uint8_t> walk = randomWalk(5, 20000);
  const RecordingIndex index(walk);
  std::vector<Quantity> quantities(3);
  quantities[0].upper = 60;
  quantities[1].upper = 75;
  quantities[2].lower = 40;  // and no upper limit
  struct Case {
    const char* what;
    bool continues;
  };
  for (const Case& c : {Case{"one read-out carrying the other on", true}, Case{"gaps between them", false}}) {
    SCOPED_TRACE(c.what);
    std::vector<LimitStretch> stretches;
    // Stretches start every 777 to 3776 samples, so they fall anywhere in a block, and they cycle
    // through the three quantities. The first stretch never continues.
    for (qint64 first = 0, i = 0; first < index.sampleCount(); first += 777 + qint64(random() % 3000), ++i)
      stretches.push_back({first, &quantities[std::size_t(i % 3)], first > 0 && c.continues});
    qint64 outside = 0, excursions = 0, run = 0, longest = 0, sample = 0;
    std::size_t stretch = 0;
    for (const std::uint8_t byte : walk) {
      if (byte >= 0x80) continue;
      // The reference switches stretch when the sample count reaches the next stretch's first
      // sample. A stretch that does not continue ends any run in progress; a continuing one lets
      // the run carry over, even when the limit changes.
      if (stretch + 1 < stretches.size() && stretches[stretch + 1].firstSample == sample) {
        ++stretch;
        if (!stretches[stretch].continues) run = 0;
      }
      const auto& upper = stretches[stretch].quantity->upper;
      // Under quantities[2], which has no upper limit, every sample counts as inside on the upper
      // side.
      run = upper && byte > *upper ? run + 1 : 0;
      outside += run > 0;
      excursions += run == 1;
      longest = std::max(longest, run);
      ++sample;
    }
    const LimitReport report = limitStatistics(index, stretches);
    ASSERT_TRUE(report.upper && report.lower);
    EXPECT_EQ(report.upper->samplesOutside, outside);
    EXPECT_EQ(report.upper->excursions, excursions);
    EXPECT_EQ(report.upper->longest ? report.upper->longest->samples() : 0, longest);
  }
  // A side no stretch sets a limit for has no statistics.
  const LimitStretch upperOnly{0, &quantities[0], false};
  // This single stretch sets only an upper limit, so lower stays empty.
  EXPECT_FALSE(limitStatistics(index, std::span(&upperOnly, 1)).lower);
}
