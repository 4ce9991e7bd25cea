#include "flash/long_view.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/regular_file.h"

namespace velmar {

namespace {

constexpr std::uint8_t Erased = 0xFF;

struct ReadFile {
  QByteArray bytes;
  std::shared_ptr<const RecordingIndex> index;
  WallSeconds readOut = 0;
};

std::span<const std::uint8_t> spanOf(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

}  // namespace

const LongViewPart* partOf(std::span<const LongViewPart> parts, qint64 sample) {
  const auto after = std::upper_bound(parts.begin(), parts.end(), sample,
                                      [](qint64 s, const LongViewPart& part) { return s < part.firstSample; });
  return after == parts.begin() ? nullptr : &*std::prev(after);
}

std::vector<CsvSource> csvSources(std::span<const LongViewPart> parts) {
  std::vector<CsvSource> sources;
  for (const LongViewPart& part : parts)
    sources.push_back({part.streamOffset, part.fileOffset, QFileInfo(part.path).fileName()});
  return sources;
}

std::span<const std::uint8_t> withoutErasedTail(std::span<const std::uint8_t> bytes) {
  std::size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == Erased) --end;
  return bytes.first(end);
}

qint64 overlapBytes(std::span<const std::uint8_t> earlier, std::span<const std::uint8_t> later) {
  // A rolling hash of the start of `later` and one of the end of `earlier`,
  // of the same length, from the longest length down; the first length
  // whose hashes match and whose bytes compare equal wins. Hashes that
  // match by chance cost a comparison, never a wrong answer. The hashes
  // count modulo 2^64 with an odd base, so a step down divides by it.
  const std::size_t most = std::min(earlier.size(), later.size());
  constexpr std::uint64_t Base = 0x100000001B3ULL;
  std::uint64_t inverse = Base;  // Newton's steps, each doubling the bits that are right
  for (int step = 0; step < 5; ++step) inverse *= 2 - Base * inverse;
  std::uint64_t start = 0, end = 0, power = 1;  // power: Base^length
  for (std::size_t length = 1; length <= most; ++length) {
    start = start * Base + later[length - 1];
    end += earlier[earlier.size() - length] * power;
    power *= Base;
  }
  for (std::size_t length = most; length > 0; --length) {
    if (start == end && std::memcmp(earlier.data() + earlier.size() - length, later.data(), length) == 0)
      return qint64(length);
    start = (start - later[length - 1]) * inverse;
    power *= inverse;
    end -= earlier[earlier.size() - length] * power;
  }
  return 0;
}

qint64 sharedBytes(const RecordingIndex& earlier, WallSeconds earlierReadOut, const RecordingIndex& later,
                   WallSeconds laterReadOut) {
  const qint64 overlap = overlapBytes(withoutErasedTail(earlier.bytes()), later.bytes());
  if (overlap == 0) return 0;
  // The overlap's first stamp in the later read-out, and the same byte in the earlier one.
  const auto stamped = later.nextStamp(-1);
  if (!stamped || later.offsetOf(stamped->sample) >= overlap) return 0;
  const qint64 shift = qint64(withoutErasedTail(earlier.bytes()).size()) - overlap;
  const qint64 earlierSample = earlier.sampleAtOffset(later.offsetOf(stamped->sample) + shift);
  // Dated each by its own read-out; the index is not copied, only shared for the moment.
  const std::shared_ptr<const RecordingIndex> earlierIndex(&earlier, [](const RecordingIndex*) {});
  const std::shared_ptr<const RecordingIndex> laterIndex(&later, [](const RecordingIndex*) {});
  const auto before = RecordingTimes(earlierIndex, earlierReadOut).timeOf(earlierSample);
  const auto after = RecordingTimes(laterIndex, laterReadOut).timeOf(stamped->sample);
  return before && after && *before == *after ? overlap : 0;
}

LongView joinReadOuts(std::vector<ReadOutFile> files, const std::function<void(qint64, qint64)>& progress) {
  std::stable_sort(files.begin(), files.end(),
                   [](const ReadOutFile& a, const ReadOutFile& b) { return a.readOut < b.readOut; });
  LongView view;
  QByteArray joined;
  std::vector<ReadOutAnchor> anchors;
  std::optional<ReadFile> previous;
  qint64 samples = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (progress) progress(qint64(i), qint64(files.size()));
    // Only a regular file: a FIFO would block, a device never end.
    ReadableFile file = openRegularFile(QFile::encodeName(files[i].path));
    ReadFile current;
    if (const auto error = file.error ? file.error : readWhole(file, current.bytes)) {
      view.problems << QStringLiteral("%1: %2").arg(files[i].path, *error);
      continue;
    }
    current.index = std::make_shared<const RecordingIndex>(spanOf(current.bytes));
    current.readOut = toWallSeconds(files[i].readOut);
    const qint64 shared =
        previous ? sharedBytes(*previous->index, previous->readOut, *current.index, current.readOut) : 0;
    const std::span<const std::uint8_t> kept = withoutErasedTail(spanOf(current.bytes));
    if (qint64(kept.size()) > shared) {
      LongViewPart part;
      part.path = files[i].path;
      part.readOut = current.readOut;
      part.streamOffset = joined.size();
      part.fileOffset = shared;
      part.firstSample = samples;
      part.continues = shared > 0;
      const auto added = kept.subspan(std::size_t(shared));
      joined.append(reinterpret_cast<const char*>(added.data()), qsizetype(added.size()));
      samples += qint64(std::count_if(added.begin(), added.end(), isSample));
      anchors.push_back({part.firstSample, part.readOut});
      view.parts.push_back(std::move(part));
    }
    previous = std::move(current);
  }
  if (progress) progress(qint64(files.size()), qint64(files.size()));
  previous.reset();
  view.index = RecordingIndex::ofBytes(std::move(joined));
  if (!anchors.empty()) view.times = RecordingTimes(view.index, std::move(anchors));
  return view;
}

}  // namespace velmar
