#pragma once
// The window "Archiv": every kept read-out as a row, newest first. The rows
// are there at once with their names; what each file holds is read on a
// worker thread, one file at a time, and filled in as it comes, so that the
// window, the link and the tick go on while a long history is read.
//
//   double-click, Return   load the read-out, as DateiLaden does
//   "Verlauf"              the chosen read-outs (none chosen: all) as one recording
//   "Vergleichen"          the chosen read-outs laid over each other

#include <QLabel>
#include <QProgressBar>
#include <QStringList>
#include <QTableWidget>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "core/quantity.h"
#include "flash/archive_table.h"

namespace velmar {

class ArchiveWindow : public QWidget {
  Q_OBJECT

 public:
  ArchiveWindow(QString folder, QWidget* parent = nullptr);
  ~ArchiveWindow() override;  // stops the reading and waits for it

  // Reads the folder again, with this quantity for the values and limits.
  void refresh(const std::optional<Quantity>& quantity);
  QTableWidget* table() const { return table_; }
  bool reading() const { return worker_.joinable() && !done_; }
  // How a folder is shown; the desktop's file manager unless a test says otherwise.
  std::function<void(const QUrl&)> openUrl;

 signals:
  void loadRequested(const QString& path);
  void longViewRequested(const QStringList& paths);
  void compareRequested(const QStringList& paths);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void stopReading();
  void fillRow(int row, const ArchiveRow& summary);
  QString pathAt(int row) const;
  QStringList chosenPaths() const;  // the selected rows, or all of them
  void loadCurrent();

  QString folder_;
  std::optional<Quantity> quantity_;
  QTableWidget* table_;
  QProgressBar* progress_;
  QLabel* status_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  bool done_ = false;
  int filled_ = 0;
  int generation_ = 0;  // of the reading under way
};

}  // namespace velmar
