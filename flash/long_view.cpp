#include "flash/long_view.h"

#include <QFileInfo>

#include <algorithm>

#include "core/archive.h"
#include "core/name_bytes.h"
#include "core/regular_file.h"

namespace velmar {

namespace {

constexpr std::uint8_t Erased = 0xFF;

struct ReadFile {
  QByteArray bytes;
  std::shared_ptr<const RecordingIndex> index;
  WallSeconds readOut = 0;
};

// The first and the last time of a read-out, dated on its own; nothing
// when it holds no stamp.
struct TimeSpan {
  WallSeconds first, last;
};
std::optional<TimeSpan> timeSpanOf(const ReadFile& file) {
  const auto firstStamp = file.index->nextStamp(-1);
  if (!firstStamp) return std::nullopt;
  const RecordingTimes times(file.index, file.readOut);
  const auto first = times.timeOf(firstStamp->sample);
  if (!first) return std::nullopt;
  // Past its last stamp a sample has a time only where the interval is known.
  auto last = times.timeOf(file.index->sampleCount() - 1);
  if (const auto lastStamp = file.index->stampBefore(file.index->spanCount()); !last && lastStamp)
    last = times.timeOf(lastStamp->sample);
  return TimeSpan{*first, std::max(*first, last.value_or(*first))};
}

std::span<const std::uint8_t> spanOf(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

}  // namespace

const LongViewPart* partOf(std::span<const LongViewPart> parts, qint64 sample) {
  const auto after = std::upper_bound(parts.begin(), parts.end(), sample,
                                      [](qint64 s, const LongViewPart& part) { return s < part.firstSample; });
  return after == parts.begin() ? nullptr : &*std::prev(after);
}

ReadOutFile readOutFile(const QString& path, const std::optional<Quantity>& today) {
  return {path, readOutTimeOfFile(path), quantityInForce(path, today)};
}

std::vector<CsvSource> csvSources(std::span<const LongViewPart> parts) {
  std::vector<CsvSource> sources;
  for (const LongViewPart& part : parts)
    sources.push_back({part.streamOffset, part.fileOffset, QFileInfo(part.path).fileName(), part.quantity.quantity});
  return sources;
}

std::optional<Quantity> csvQuantity(std::span<const LongViewPart> parts, const std::optional<Quantity>& whole) {
  return parts.empty() ? whole : parts.front().quantity.quantity;
}

bool partsAgree(std::span<const LongViewPart> parts) {
  return std::all_of(parts.begin(), parts.end(), [&](const LongViewPart& part) {
    return part.quantity.quantity == parts.front().quantity.quantity;
  });
}

QStringList partsInOtherUnits(std::span<const LongViewPart> parts) {
  const auto titleOf = [](const LongViewPart& part) {
    return part.quantity.quantity ? part.quantity.quantity->title() : QString();
  };
  QStringList others;
  for (const LongViewPart& part : parts)
    if (titleOf(part) != titleOf(parts.front())) others << part.path;
  return others;
}

std::vector<LimitStretch> limitStretches(std::span<const LongViewPart> parts) {
  std::vector<LimitStretch> stretches;
  for (const LongViewPart& part : parts)
    stretches.push_back(
        {part.firstSample, part.quantity.quantity ? &*part.quantity.quantity : nullptr, part.continues});
  return stretches;
}

std::span<const std::uint8_t> withoutErasedTail(std::span<const std::uint8_t> bytes) {
  std::size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == Erased) --end;
  return bytes.first(end);
}

qint64 overlapBytes(std::span<const std::uint8_t> earlier, std::span<const std::uint8_t> later) {
  // Knuth-Morris-Pratt: the start of `later` is matched along the end of
  // `earlier`; what is matched when that end is reached is the overlap.
  // Linear whatever the bytes, crafted ones too.
  const std::size_t most = std::min(earlier.size(), later.size());
  if (most == 0) return 0;
  const std::span<const std::uint8_t> pattern = later.first(most), text = earlier.last(most);
  std::vector<std::size_t> fallback(most, 0);  // the longest proper border of each start of the pattern
  for (std::size_t i = 1, border = 0; i < most; ++i) {
    while (border > 0 && pattern[i] != pattern[border]) border = fallback[border - 1];
    if (pattern[i] == pattern[border]) ++border;
    fallback[i] = border;
  }
  std::size_t matched = 0;
  for (const std::uint8_t byte : text) {
    while (matched > 0 && (matched == most || byte != pattern[matched])) matched = fallback[matched - 1];
    if (byte == pattern[matched]) ++matched;
  }
  return qint64(matched);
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

LongView joinReadOuts(std::vector<ReadOutFile> files, const std::function<bool(qint64, qint64)>& progress) {
  std::stable_sort(files.begin(), files.end(),
                   [](const ReadOutFile& a, const ReadOutFile& b) { return a.readOut < b.readOut; });
  LongView view;
  QByteArray joined;
  std::vector<ReadOutAnchor> anchors;
  std::optional<ReadFile> previous;  // the newest read-out on the axis
  struct PartEnd {
    QString path;
    WallSeconds last;
  };
  std::vector<PartEnd> partEnds;  // of the read-outs on the axis, in their order
  qint64 samples = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (progress && !progress(qint64(i), qint64(files.size()))) break;
    // Only a regular file: a FIFO would block, a device never end.
    ReadableFile file = openRegularFile(bytesOfName(files[i].path));
    ReadFile current;
    if (const auto error = file.error ? file.error : readWhole(file, current.bytes)) {
      view.problems << QStringLiteral("%1: %2").arg(files[i].path, *error);
      continue;
    }
    current.index = std::make_shared<const RecordingIndex>(spanOf(current.bytes));
    current.readOut = toWallSeconds(files[i].readOut);
    const qint64 shared =
        previous ? sharedBytes(*previous->index, previous->readOut, *current.index, current.readOut) : 0;
    const std::optional<TimeSpan> span = timeSpanOf(current);
    if (shared == 0 && span) {
      // A new stretch begins after the time joined so far, or not at all.
      const auto reaching =
          std::find_if(partEnds.rbegin(), partEnds.rend(), [&](const PartEnd& end) { return end.last > span->first; });
      if (reaching != partEnds.rend()) {
        view.clashes.push_back({files[i].path, reaching->path});
        continue;
      }
    }
    if (span) partEnds.push_back({files[i].path, span->last});
    const std::span<const std::uint8_t> kept = withoutErasedTail(spanOf(current.bytes));
    if (qint64(kept.size()) > shared) {
      LongViewPart part;
      part.path = files[i].path;
      part.readOut = current.readOut;
      part.streamOffset = joined.size();
      part.fileOffset = shared;
      part.firstSample = samples;
      part.continues = shared > 0;
      part.quantity = files[i].quantity;
      const auto added = kept.subspan(std::size_t(shared));
      joined.append(reinterpret_cast<const char*>(added.data()), qsizetype(added.size()));
      samples += qint64(std::count_if(added.begin(), added.end(), isSample));
      anchors.push_back({part.firstSample, part.readOut, part.continues});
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
