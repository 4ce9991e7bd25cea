#include "app/background_work.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <thread>
#include <utility>

#include "link/logger_link.h"

namespace velmar {

bool runWithProgress(QWidget* parent, const QString& label, qint64 size,
                     const std::function<void(const ProgressReport&)>& work) {
  std::atomic<qint64> done{0}, total{1};
  std::atomic<bool> cancelled{false};
  const ProgressReport report = [&](qint64 doneNow, qint64 totalNow) {
    done = doneNow;
    total = std::max<qint64>(totalNow, 1);
    return !cancelled;
  };
  if (size < BackgroundFromBytes) {
    work(report);
    return false;
  }

  QProgressDialog dialog(label, QStringLiteral("Abbrechen"), 0, 1000, parent);
  dialog.setWindowModality(Qt::WindowModal);  // no second load or save meanwhile
  dialog.setMinimumDuration(0);               // modal from the start
  dialog.setAutoReset(false);
  dialog.setAutoClose(false);
  QObject::connect(&dialog, &QProgressDialog::canceled, [&] { cancelled = true; });
  QTimer update;
  update.setInterval(50);
  QObject::connect(&update, &QTimer::timeout, [&] { dialog.setValue(int(done * 1000 / total)); });

  QEventLoop loop;
  std::thread worker([&] {
    work(report);
    // By the slot's name, so that nothing of ours crosses in Qt's event queue.
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  update.start();
  loop.exec();
  // Joined, not waited for through Qt: what the work wrote is then plainly
  // this thread's to read, also for ThreadSanitizer, which sees a join but
  // not Qt's own locks.
  worker.join();
  return cancelled;
}

bool FileWork::run(const QString& label, qint64 size, const std::function<void(const ProgressReport&)>& work) {
  const bool wasRunning = std::exchange(running_, true);
  link_.holdDispatch(true);
  const bool cancelled = runWithProgress(window_, label, size, work);
  running_ = wasRunning;
  link_.holdDispatch(wasRunning);
  return cancelled;
}

}  // namespace velmar
