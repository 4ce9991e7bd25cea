#pragma once
// Long work on files (copying a large protocol-data file, reading one for
// the chart) without freezing the window: the work runs on a worker thread
// while the event loop keeps running, so the tick, the link and repaints go
// on; a modal progress dialog keeps the user from starting other file work
// meanwhile and can ask the work to stop. Small work runs inline.

#include <QString>
#include <QWidget>

#include <functional>

namespace velmar {

// Told the bytes done and the bytes in all; returns false once the user has
// cancelled, and the work should then stop.
using ProgressReport = std::function<bool(qint64 done, qint64 total)>;

// Files up to this size are handled inline: a few milliseconds.
constexpr qint64 BackgroundFromBytes = 4 << 20;

// Runs `work` and returns when it is done. True when the user asked it to
// stop; whether it did, the work itself tells (it may have been finished).
bool runWithProgress(QWidget* parent, const QString& label, qint64 size,
                     const std::function<void(const ProgressReport&)>& work);

class LoggerLink;

// The window's file work: while a large file is copied or read off the
// window's thread, the tick runs on but the link holds completed blocks
// back, so that a read-out is never stored while a load writes the same
// working file.
class FileWork {
 public:
  FileWork(QWidget* window, LoggerLink& link) : window_(window), link_(link) {}
  // As runWithProgress; true when the user asked the work to stop.
  bool run(const QString& label, qint64 size, const std::function<void(const ProgressReport&)>& work);

 private:
  QWidget* window_;
  LoggerLink& link_;
  bool running_ = false;  // work inside work keeps the hold until the outer ends
};

}  // namespace velmar
