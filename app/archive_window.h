#pragma once
// The window "Archiv": every kept read-out as a row, newest first. The rows
// are there at once with their names; what each file holds is read on a
// worker thread, one file at a time, and filled in as it comes, so that the
// window, the link and the tick go on while a long history is read.
//
//   double-click, Return   load the read-out, as DateiLaden does
//   "Verlauf"              the chosen read-outs (none chosen: all) as one recording
//   "Vergleichen"          the chosen read-outs laid over each other

#include <QAbstractTableModel>
#include <QLabel>
#include <QProgressBar>
#include <QStringList>
#include <QTableView>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "core/quantity.h"
#include "flash/archive_table.h"

namespace velmar {

// The rows as text, each with the path of its file. Rows change in place
// as their files are read: a thousand cost no more than one.
class ArchiveModel : public QAbstractTableModel {
 public:
  void reset(const QStringList& paths);  // the rows, with what their names tell
  void fill(int row, const QStringList& cells);
  QString pathAt(int row) const { return row >= 0 && row < int(paths_.size()) ? paths_[row] : QString(); }

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QStringList paths_;
  std::vector<QStringList> rows_;
};

class ArchiveWindow : public QWidget {
  Q_OBJECT

 public:
  ArchiveWindow(QString folder, QWidget* parent = nullptr);
  ~ArchiveWindow() override;  // stops the reading and waits for it

  // Reads the folder again, with this quantity for the values and limits.
  void refresh(const std::optional<Quantity>& quantity);
  QTableView* table() const { return table_; }
  // The text of a cell, as shown.
  QString cell(int row, int column) const { return model_->index(row, column).data().toString(); }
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
  QStringList chosenPaths() const;  // the selected rows, or all of them
  void loadCurrent();

  QString folder_;
  std::optional<Quantity> quantity_;
  QTableView* table_;
  ArchiveModel* model_;  // the table's
  QProgressBar* progress_;
  QLabel* status_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  bool done_ = false;
  int filled_ = 0;
  int generation_ = 0;  // of the reading under way
};

}  // namespace velmar
