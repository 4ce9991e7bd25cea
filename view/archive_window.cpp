/*
 * ArchiveModel backs the archive table, and a worker thread fills it. refresh() resets the model
 * to one row per archive file, then starts a std::jthread that reads each file through readRow and
 * posts the row's cells to fromReaders_. Those posts run on the window's thread, where they fill
 * the model, widen columns and advance the progress bar. After the last file the same thread
 * checks the archive and posts the "geprüft" column. Each refresh bumps generation_, so posts from
 * a superseded reading change nothing, and that reading's thread waits in stopping_ until its
 * final post calls ended() to join it.
 */
#include "view/archive_window.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

#include "core/archive.h"
#include "core/time_text.h"
#include "flash/archive_record.h"

namespace velmar::view {

namespace {
const QStringList Header = archiveHeader();
const QStringList HeaderTips = archiveHeaderTips();
// Counted from the end of the shared header: with 10 header entries the name sits in column 7, the
// note in 9 and the window's check column, one past the header, in 10.
const int NameColumn = int(Header.size()) - 3;  // "Datei"
const int NoteColumn = int(Header.size()) - 1;  // "Hinweis"
// The window's own last column: the check against the records, which the
// table's other forms (CSV, velmar-cli archive) leave to velmar-cli verify.
const int CheckedColumn = int(Header.size());
}  // namespace

// Every row starts with as many empty cells as the header has columns, then gets the read-out time
// parsed from its file name (empty when the name carries none), the bare file name and a note that
// it is being read; unread rows keep exactly these cells, also in csv().
void ArchiveModel::reset(const QStringList& paths) {
  beginResetModel();
  paths_ = paths;
  rows_.assign(std::size_t(paths.size()), QStringList(Header.size(), QString()));
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    const auto readOut = timeInFileName(paths_[qsizetype(row)]);
    rows_[row][0] = readOut ? dateTimeText(*readOut) : QString();
    rows_[row][NameColumn] = QFileInfo(paths_[qsizetype(row)]).fileName();
    rows_[row][NoteColumn] = QStringLiteral("wird gelesen…");
  }
  csvRows_ = rows_;  // the read-out time's form is the same in both
  checked_ = QStringList(paths.size(), QString());
  endResetModel();
}

void ArchiveModel::setChecked(int row, const QString& checked) {
  if (row < 0 || row >= rowCount()) return;
  checked_[row] = checked;
  emit dataChanged(index(row, CheckedColumn), index(row, CheckedColumn));
}

void ArchiveModel::fill(int row, const QStringList& cells, const QStringList& csvCells) {
  if (row < 0 || row >= rowCount()) return;
  // Replaces the whole row; cells beyond those supplied read as empty because data() uses value(),
  // and the change is announced across every column including the check column.
  rows_[std::size_t(row)] = cells;
  csvRows_[std::size_t(row)] = csvCells;
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int ArchiveModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(Header.size()) + 1; }

QVariant ArchiveModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // The check column is read from checked_ rather than rows_, whose lists stop at the header's
  // last column.
  if (role == Qt::DisplayRole && index.column() == CheckedColumn) return checked_.value(index.row());
  if (role == Qt::DisplayRole) return rows_[std::size_t(index.row())].value(index.column());
  // Columns between the read-out time and the file name are right-aligned; the time, the name and
  // the columns after it keep the default alignment.
  if (role == Qt::TextAlignmentRole && index.column() > 0 && index.column() < NameColumn)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant ArchiveModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (section == CheckedColumn) {
    if (role == Qt::DisplayRole) return QStringLiteral("geprüft");
    if (role == Qt::ToolTipRole)
      return QStringLiteral(
          "geprüft: ✓, wenn die Datei zu ihrem Eintrag passt und die Kette der Einträge "
          "ganz ist, sonst was nicht stimmt");
    return {};
  }
  if (role == Qt::DisplayRole) return Header.value(section);
  if (role == Qt::ToolTipRole) return HeaderTips.value(section);
  return {};
}

ArchiveWindow::ArchiveWindow(QString folder, QWidget* parent)
    : QWidget(parent, Qt::Window), folder_(std::move(folder)) {
  setObjectName(QStringLiteral("Archiv"));
  setWindowTitle(QStringLiteral("Archiv – %1").arg(QDir::toNativeSeparators(folder_)));
  resize(1100, 480);
  // Both hooks are plain members that a caller may replace after construction; refresh() copies
  // readRow at the moment it starts a reading.
  openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  readRow = [](const QString& path, const std::optional<Quantity>& quantity, const std::stop_token& stop) {
    return archiveRow(path, quantity, stop);
  };

  table_ = new QTableView;
  model_ = new ArchiveModel;
  model_->setParent(table_);
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  // Wider than the window, the columns scroll sideways rather than cut their texts.
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->setResizeContentsPrecision(0);
  table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table_->installEventFilter(this);
  progress_ = new QProgressBar;
  status_ = new QLabel;

  // Makes each command once as a QAction on the table, its text without the '&' mnemonic marker,
  // and once as a push button that triggers that action, so the button and the right-click menu
  // run the same handler.
  const auto button = [this](const QString& text, const QString& tip, auto handler) {
    auto* action = new QAction(QString(text).remove(u'&'), table_);
    action->setToolTip(tip);
    connect(action, &QAction::triggered, this, handler);
    table_->addAction(action);
    auto* push = new QPushButton(text);
    push->setToolTip(tip);
    connect(push, &QPushButton::clicked, action, &QAction::trigger);
    return push;
  };
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(button(QStringLiteral("&Laden"), QStringLiteral("Die Auslesung laden, wie „Datei laden“"),
                            &ArchiveWindow::loadCurrent));
  buttons->addWidget(button(QStringLiteral("&Verlauf"),
                            QStringLiteral("Die gewählten Auslesungen (ohne Wahl: alle) als eine Aufzeichnung"),
                            [this] { emit longViewRequested(chosenPaths()); }));
  buttons->addWidget(button(QStringLiteral("Ver&gleichen"),
                            QStringLiteral("Die gewählten Auslesungen (ohne Wahl: alle) übereinander"),
                            [this] { emit compareRequested(chosenPaths()); }));
  buttons->addWidget(
      button(QStringLiteral("&Alle"), QStringLiteral("Alle Auslesungen wählen"), [this] { table_->selectAll(); }));
  buttons->addWidget(button(QStringLiteral("&CSV exportieren…"),
                            QStringLiteral("Die Tabelle für eine Tabellenkalkulation speichern: nur Zahlen in den "
                                           "Zellen, die Einheiten in der Kopfzeile"),
                            [this] { emit csvRequested(); }));
  buttons->addWidget(button(QStringLiteral("Im &Ordner zeigen"),
                            QStringLiteral("Den Archivordner im Dateimanager öffnen"),
                            [this] { openUrl(QUrl::fromLocalFile(folder_)); }));
  buttons->addStretch();
  buttons->addWidget(status_);
  buttons->addWidget(progress_);
  table_->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_, 1);
  layout->addLayout(buttons);

  connect(table_, &QTableView::doubleClicked, this, &ArchiveWindow::loadCurrent);
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
}

ArchiveWindow::~ArchiveWindow() {
  // At the end only may the window wait: each reading stops within a few megabytes.
  reader_.request_stop();
  for (std::jthread& reading : stopping_) reading.request_stop();
  if (reader_.joinable()) reader_.join();
  for (std::jthread& reading : stopping_) reading.join();
}

void ArchiveWindow::ended(std::thread::id reader) {
  // It has posted its last word and is returning: the join takes no time.
  if (reader_.get_id() == reader) reader_.join();
  const auto stopped = std::find_if(stopping_.begin(), stopping_.end(),
                                    [&](const std::jthread& reading) { return reading.get_id() == reader; });
  if (stopped == stopping_.end()) return;
  stopped->join();
  stopping_.erase(stopped);
}

void ArchiveWindow::refresh(const std::optional<Quantity>& quantity) {
  // A reading still under way is told to stop and parked, not waited for, so refresh() returns at
  // once; ended() joins its thread later.
  if (reader_.joinable()) {
    reader_.request_stop();
    stopping_.push_back(std::move(reader_));
  }
  quantity_ = quantity;
  const QStringList files = archiveFiles(folder_);
  // The rows at once, with what their names tell; the rest as it is read.
  model_->reset(files);
  // What the names of the rows in sight tell and the headers; each row
  // widens them as it is read. Measuring every row's name would hold the
  // window up for as long as a thousand rows take.
  table_->resizeColumnsToContents();
  filled_ = 0;
  ++generation_;  // rows of an earlier reading still on their way are dropped
  done_ = files.isEmpty();
  progress_->setRange(0, int(files.size()));
  progress_->setValue(0);
  progress_->setVisible(!files.isEmpty());
  status_->setText(files.isEmpty() ? QStringLiteral("Keine Auslesungen im Archiv") : QString());
  if (files.isEmpty()) return;
  reader_ = std::jthread(
      [this, files, quantity, readRow = readRow, generation = generation_, folder = folder_](std::stop_token stop) {
        for (int row = 0; row < files.size() && !stop.stop_requested(); ++row) {
          ArchiveRow summary = readRow(files[row], quantity, stop);
          // A row read while stopping may have been cut short, so it is not posted.
          if (stop.stop_requested()) break;
          // Dropped with the window, should it close before the row arrives.
          fromReaders_.post([this, row, generation, summary = std::move(summary)] {
            // Posts of a superseded reading return here, so they never write into the model that
            // the newer reset() built.
            if (generation != generation_) return;
            model_->fill(row, archiveCells(summary, quantity_), archiveCsvCells(summary, quantity_));
            fitColumns(row);
            progress_->setValue(++filled_);
            status_->setText(QStringLiteral("%1 von %2 gelesen").arg(filled_).arg(model_->rowCount()));
            // Each row posts once per generation, so the count reaching the row count means every
            // row is filled.
            if (filled_ == model_->rowCount()) {
              done_ = true;
              progress_->hide();
              status_->setText(QStringLiteral("%1 Auslesungen").arg(filled_));
            }
          });
        }
        // Then each file against its record, once the figures are all there.
        if (!stop.stop_requested()) {
          QMap<QString, QStringList> problems;  // by file name; the row names the file already
          for (const ArchiveProblem& problem : verifyArchive(folder, files, stop)) {
            const QString name = QFileInfo(problem.path).fileName();
            // A text that begins with the file's own name and ": " loses that prefix, so "x.dat:
            // some fault" shows as "some fault" in x.dat's row.
            problems[name] << (problem.text.startsWith(name + QStringLiteral(": ")) ? problem.text.mid(name.size() + 2)
                                                                                    : problem.text);
          }
          if (!stop.stop_requested())
            fromReaders_.post([this, files, generation, problems] {
              if (generation != generation_) return;
              for (int row = 0; row < files.size(); ++row) {
                const QStringList found = problems.value(QFileInfo(files[row]).fileName());
                model_->setChecked(row, found.isEmpty() ? QStringLiteral("✓") : found.join(QStringLiteral("; ")));
                fitColumn(row, CheckedColumn);
              }
            });
        }
        // Posted whether or not the reading was stopped, so ended() can join this thread on the
        // window's thread, whether it is still reader_ or has moved to stopping_.
        fromReaders_.post([this, reader = std::this_thread::get_id()] { ended(reader); });
      });
}

void ArchiveWindow::fitColumns(int row) {
  for (int column = 0; column < model_->columnCount(); ++column) fitColumn(row, column);
}

void ArchiveWindow::fitColumn(int row, int column) {
  QHeaderView* header = table_->horizontalHeader();
  // Only widens, never narrows, so each column grows to the widest cell seen; it adds one pixel
  // when the grid is drawn.
  const int needed = table_->sizeHintForIndex(model_->index(row, column)).width() + (table_->showGrid() ? 1 : 0);
  if (header->sectionSize(column) < needed) header->resizeSection(column, needed);
}

QByteArray ArchiveWindow::csv() const {
  // Rows still unread go out with the cells reset() gave them, so the CSV can be written while a
  // reading is under way.
  QByteArray csv = archiveCsvStart(quantity_);
  for (int row = 0; row < model_->rowCount(); ++row) csv += archiveCsvLine(model_->csvCells(row));
  return csv;
}

QStringList ArchiveWindow::chosenPaths() const {
  QList<int> rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows << index.row();
  if (rows.isEmpty())
    for (int row = 0; row < model_->rowCount(); ++row) rows << row;
  // Sorted so the paths follow the table's order rather than the order of selection.
  std::sort(rows.begin(), rows.end());
  QStringList paths;
  for (const int row : rows) paths << model_->pathAt(row);
  return paths;
}

void ArchiveWindow::loadCurrent() {
  const int row = table_->currentIndex().row();
  if (row >= 0) emit loadRequested(model_->pathAt(row));
}

bool ArchiveWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Return and Enter are consumed here so the view does not act on them as well; every other
    // event goes to the base filter.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      loadCurrent();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace velmar::view
