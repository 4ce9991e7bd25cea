#pragma once
// The window "Archiv": every kept read-out as a row, newest first. The rows
// are there at once with their names; what each file holds is read on a
// worker thread, one file at a time, and filled in as it comes, so that the
// window, the link and the tick go on while a long history is read. Reading
// again never waits for the reading before: that one is told to stop (it
// looks between files and every few megabytes of one), what it still
// delivers is dropped, and its thread is joined once it has ended.
//
//   double-click, Return   load the read-out, as DateiLaden does
//   "Verlauf"              the chosen read-outs (none chosen: all) as one recording
//   "Vergleichen"          the chosen read-outs laid over each other
//   "CSV exportieren…"     the table for a spreadsheet: numbers only, the units in the header
//
// Its columns are as wide as their headers and contents, the table scrolls
// sideways where they do not fit, and each header's tooltip names it in full.

#include <QAbstractTableModel>
#include <QLabel>
#include <QProgressBar>
#include <QStringList>
#include <QTableView>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/quantity.h"
#include "core/thread_mailbox.h"
#include "flash/archive_table.h"

namespace velmar::view {

// The rows as text, each with the path of its file and its cells for a
// spreadsheet. Rows change in place as their files are read: a thousand
// cost no more than one.
class ArchiveModel : public QAbstractTableModel {
 public:
  void reset(const QStringList& paths);  // the rows, with what their names tell
  void fill(int row, const QStringList& cells, const QStringList& csvCells);
  // "geprüft": ✓, or what does not match the read-out's record.
  void setChecked(int row, const QString& checked);
  QString pathAt(int row) const { return row >= 0 && row < int(paths_.size()) ? paths_[row] : QString(); }
  const QStringList& csvCells(int row) const { return csvRows_[std::size_t(row)]; }

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QStringList paths_;
  std::vector<QStringList> rows_, csvRows_;
  QStringList checked_;
};

class ArchiveWindow : public QWidget {
  Q_OBJECT

 public:
  ArchiveWindow(QString folder, QWidget* parent = nullptr);
  ~ArchiveWindow() override;  // stops the readings and waits for them

  // Reads the folder again, with this quantity for the values and limits.
  void refresh(const std::optional<Quantity>& quantity);
  QTableView* table() const { return table_; }
  // The text of a cell, as shown.
  QString cell(int row, int column) const { return model_->index(row, column).data().toString(); }
  bool reading() const { return reader_.joinable() && !done_; }
  // The table as CSV, as "CSV exportieren…" writes it: the rows read so far.
  QByteArray csv() const;
  // Readings told to stop that have not ended yet.
  std::size_t stoppingReadings() const { return stopping_.size(); }
  // How a folder is shown; the desktop's file manager unless a test says otherwise.
  std::function<void(const QUrl&)> openUrl;
  // How one file is read, on the worker thread; archiveRow() unless a test says otherwise.
  std::function<ArchiveRow(const QString&, const std::optional<Quantity>&, const std::stop_token&)> readRow;

 signals:
  void loadRequested(const QString& path);
  void longViewRequested(const QStringList& paths);
  void compareRequested(const QStringList& paths);
  void csvRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ended(std::thread::id reader);  // joins a reading that has ended
  QStringList chosenPaths() const;     // the selected rows, or all of them
  void loadCurrent();
  void fitColumns(int row);             // widens the columns that row's cells do not fit
  void fitColumn(int row, int column);  // widens the column that cell does not fit

  QString folder_;
  std::optional<Quantity> quantity_;
  QTableView* table_;
  ArchiveModel* model_;  // the table's
  QProgressBar* progress_;
  QLabel* status_;
  ThreadMailbox fromReaders_;           // what the readings deliver, run on this window's thread
  std::jthread reader_;                 // the reading under way
  std::vector<std::jthread> stopping_;  // readings told to stop, until they have ended
  bool done_ = false;
  int filled_ = 0;
  int generation_ = 0;  // of the reading under way
};

}  // namespace velmar::view
