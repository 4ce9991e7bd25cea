#pragma once
// Long work on files (copying a large protocol-data file, reading one for
// the chart) without freezing the window: the work runs on a worker thread
// while the event loop keeps running, so the tick, the link and repaints go
// on; a modal progress dialog appears if it takes a while and can cancel it.
// Small work runs inline, as it always did.

#include <QString>
#include <QWidget>

#include <functional>

namespace velmar {

// Told the bytes done and the bytes in all; returns false once the user has
// cancelled, and the work should then stop.
using ProgressReport = std::function<bool(qint64 done, qint64 total)>;

// Files up to this size are handled inline: a few milliseconds.
constexpr qint64 BackgroundFromBytes = 4 << 20;

// Runs `work` and returns when it is done; true unless it was cancelled.
bool runWithProgress(QWidget* parent, const QString& label, qint64 size,
                     const std::function<void(const ProgressReport&)>& work);

}  // namespace velmar
