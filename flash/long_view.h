#pragma once
// Several read-outs of one logger as one recording on one time axis, each
// dated from its own read-out time. A logger that was not erased between
// two read-outs hands over the earlier samples again at the start of the
// later one: those bytes are taken once. Two read-outs are joined so only
// when the later one begins with the tail of the earlier one and the dates
// of the stamps they share agree; else the later one starts a new stretch,
// with a gap before it, but only where its time begins after the time
// joined so far. One that overlaps that time without sharing its bytes (a
// second logger, or a clock that was wrong) is left out and named: on the
// axis, time never runs backwards.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "flash/archive_record.h"
#include "flash/csv_export.h"
#include "flash/limit_statistics.h"
#include "flash/recording_index.h"
#include "flash/recording_times.h"

namespace velmar {

struct ReadOutFile {
  QString path;
  QDateTime readOut;           // what its samples are dated from
  QuantityInForce quantity{};  // what its values are judged by
};
// A read-out as the archive keeps it: dated by its name (else its
// modification time), judged by its record's quantity (else by `today`).
ReadOutFile readOutFile(const QString& path, const std::optional<Quantity>& today);

struct LongViewPart {
  QString path;
  WallSeconds readOut = 0;
  qint64 streamOffset = 0;  // where its bytes begin in the joined stream
  qint64 fileOffset = 0;    // the bytes at its start the part before already held
  qint64 firstSample = 0;   // in the joined stream
  bool continues = false;   // it carries the part before on, with no gap between them
  QuantityInForce quantity;
};

// A read-out left out: its time overlaps that of a part on the axis, and it
// does not carry that part on.
struct TimeClash {
  QString path;
  QString with;  // the newest part on the axis whose time reaches past its start
};

struct LongView {
  std::shared_ptr<const RecordingIndex> index = std::make_shared<RecordingIndex>();
  RecordingTimes times;
  std::vector<LongViewPart> parts;  // in the order of their samples
  QStringList problems;             // files left out, and why
  std::vector<TimeClash> clashes;   // read-outs left out, as they cannot follow the parts in time
};

// The part a sample belongs to; nullptr without parts.
const LongViewPart* partOf(std::span<const LongViewPart> parts, qint64 sample);
// Where each part's bytes come from, for the CSV export's "Datei" column,
// and what its values mean.
std::vector<CsvSource> csvSources(std::span<const LongViewPart> parts);
// The quantity the CSV's value column is in: the first part's, whose unit
// the others share once partsInOtherUnits() finds none; `whole` for a
// recording of one file, without parts.
std::optional<Quantity> csvQuantity(std::span<const LongViewPart> parts, const std::optional<Quantity>& whole);
// Whether all parts are judged alike: by the same quantity, the same limits.
bool partsAgree(std::span<const LongViewPart> parts);
// The parts whose values one column cannot hold beside the first part's: a
// quantity of another name or unit, or raw values beside values in a unit.
QStringList partsInOtherUnits(std::span<const LongViewPart> parts);
// The stretches of samples each part's limits judge.
std::vector<LimitStretch> limitStretches(std::span<const LongViewPart> parts);

// The bytes a read-out keeps: without the erased flash (0xFF) at its end,
// which a later read-out of the same logger holds as samples.
std::span<const std::uint8_t> withoutErasedTail(std::span<const std::uint8_t> bytes);

// The longest start of `later` that is the end of `earlier`, in bytes.
// Linear in their lengths, whatever they hold; it takes a word of memory
// per byte of the shorter one while it runs.
qint64 overlapBytes(std::span<const std::uint8_t> earlier, std::span<const std::uint8_t> later);

// The bytes at the start of `later` that `earlier` holds, where the dates
// agree: a stamp the overlap holds is dated alike from either read-out.
// 0 when they do not, or when the overlap holds no stamp to tell it by.
qint64 sharedBytes(const RecordingIndex& earlier, WallSeconds earlierReadOut, const RecordingIndex& later,
                   WallSeconds laterReadOut);

// Reads the files one after the other, oldest read-out first, and joins
// them. Throws std::bad_alloc when memory runs out. `progress` is told the
// files done; once it returns false, no more are read, and what is
// returned is only part of the files.
LongView joinReadOuts(std::vector<ReadOutFile> files,
                      const std::function<bool(qint64 done, qint64 total)>& progress = {});

}  // namespace velmar
