/*
 * Builds the archive window: a table with one row per archived file, buttons mirrored as
 * context-menu actions, and a background reading that fills the rows in. refresh() stops any
 * earlier reading and lays down placeholder rows from the file names. It then starts one worker
 * thread that summarises the files in order and hands each row back to the window's thread for
 * fillRow(). Each row carries its file's path in the first cell, where the load, long-view and
 * compare requests find it.
 */
#include "app/archive_window.h"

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

#include "core/archive.h"

namespace velmar {

namespace {
// These are the last two columns of archiveHeader(). With eight headings, for instance, Datei is
// column 6 and Hinweis column 7.
const int NameColumn = int(archiveHeader().size()) - 2;  // "Datei"
const int NoteColumn = int(archiveHeader().size()) - 1;  // "Hinweis"
}  // namespace

ArchiveWindow::ArchiveWindow(QString folder, QWidget* parent)
    : QWidget(parent, Qt::Window), folder_(std::move(folder)) {
  setObjectName(QStringLiteral("Archiv"));
  setWindowTitle(QStringLiteral("Archiv – %1").arg(QDir::toNativeSeparators(folder_)));
  resize(1100, 480);
  // Can be replaced after construction; Im Ordner zeigen calls whatever is set at the time.
  openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

  table_ = new QTableWidget;
  table_->setColumnCount(int(archiveHeader().size()));
  table_->setHorizontalHeaderLabels(archiveHeader());
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->installEventFilter(this);
  progress_ = new QProgressBar;
  status_ = new QLabel;

  // Each button is backed by a QAction on the table. The same handler therefore runs from the
  // button and from the table's context menu, where the & mnemonic marker is stripped.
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
  buttons->addWidget(button(QStringLiteral("&Alle"), QStringLiteral("Alle Auslesungen wählen"),
                            [this] { table_->selectAll(); }));
  buttons->addWidget(button(QStringLiteral("Im &Ordner zeigen"), QStringLiteral("Den Archivordner im Dateimanager öffnen"),
                            [this] { openUrl(QUrl::fromLocalFile(folder_)); }));
  buttons->addStretch();
  buttons->addWidget(status_);
  buttons->addWidget(progress_);
  table_->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_, 1);
  layout->addLayout(buttons);

  connect(table_, &QTableWidget::cellDoubleClicked, this, &ArchiveWindow::loadCurrent);
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
}

ArchiveWindow::~ArchiveWindow() { stopReading(); }

void ArchiveWindow::stopReading() {
  // The worker checks stop_ before each file, so it ends after the file it is reading. stop_ is
  // reset so the next reading can run.
  stop_ = true;
  if (worker_.joinable()) worker_.join();
  stop_ = false;
}

void ArchiveWindow::refresh(const std::optional<Quantity>& quantity) {
  // Joins worker_ first, because assigning a new thread to a joinable std::thread calls
  // std::terminate.
  stopReading();
  quantity_ = quantity;
  const QStringList files = archiveFiles(folder_);
  // The rows at once, with what their names tell; the rest as it is read.
  table_->clearContents();
  table_->setRowCount(int(files.size()));
  for (int row = 0; row < files.size(); ++row) {
    ArchiveRow named;
    named.path = files[row];
    named.readOut = readOutTimeFromName(named.path);
    named.error = QStringLiteral("wird gelesen…");
    // A negative sample count marks the row as not read yet for fillRow().
    named.samples = -1;
    fillRow(row, named);
  }
  filled_ = 0;
  ++generation_;  // rows of an earlier reading still on their way are dropped
  done_ = files.isEmpty();
  progress_->setRange(0, int(files.size()));
  progress_->setValue(0);
  progress_->setVisible(!files.isEmpty());
  status_->setText(files.isEmpty() ? QStringLiteral("Keine Auslesungen im Archiv") : QString());
  if (files.isEmpty()) return;
  // The worker gets its own copies of the file list, quantity and generation, so later refreshes
  // can change the members meanwhile.
  worker_ = std::thread([this, files, quantity, generation = generation_] {
    for (int row = 0; row < files.size() && !stop_; ++row) {
      ArchiveRow summary = archiveRow(files[row], quantity);
      // Dropped with the window, should it close before the row arrives.
      QMetaObject::invokeMethod(this, [this, row, generation, summary = std::move(summary)] {
        // This runs on the window's thread, because invokeMethod queues the functor to the thread
        // of this; only there are generation_, filled_ and the widgets touched.
        if (generation != generation_) return;
        fillRow(row, summary);
        progress_->setValue(++filled_);
        status_->setText(QStringLiteral("%1 von %2 gelesen").arg(filled_).arg(table_->rowCount()));
        // For example, with 3 files the third row to arrive makes filled_ 3, which hides the
        // progress bar and shows 3 Auslesungen.
        if (filled_ == table_->rowCount()) {
          done_ = true;
          progress_->hide();
          status_->setText(QStringLiteral("%1 Auslesungen").arg(filled_));
        }
      });
    }
  });
}

void ArchiveWindow::fillRow(int row, const ArchiveRow& summary) {
  // An unread row starts from one blank cell per heading; a read one gets its text from
  // archiveCells with the quantity of its reading.
  QStringList cells = summary.samples < 0 ? QStringList(archiveHeader().size(), QString())
                                          : archiveCells(summary, quantity_);
  if (summary.samples < 0) {  // not read yet: what the name tells
    cells[0] = summary.readOut ? summary.readOut->toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QString();
    cells[NameColumn] = QFileInfo(summary.path).fileName();
    cells[NoteColumn] = summary.error;
  }
  for (int column = 0; column < cells.size(); ++column) {
    auto* item = new QTableWidgetItem(cells[column]);
    // The path sits in column 0 under UserRole for pathAt(). Columns after the first and before
    // Datei are right-aligned.
    if (column == 0) item->setData(Qt::UserRole, summary.path);
    if (column > 0 && column < NameColumn) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table_->setItem(row, column, item);
  }
}

QString ArchiveWindow::pathAt(int row) const {
  const QTableWidgetItem* item = table_->item(row, 0);
  return item ? item->data(Qt::UserRole).toString() : QString();
}

QStringList ArchiveWindow::chosenPaths() const {
  QList<int> rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows << index.row();
  if (rows.isEmpty())
    for (int row = 0; row < table_->rowCount(); ++row) rows << row;
  // Sorted, so the paths follow the table's row order whatever order the rows were selected in.
  std::sort(rows.begin(), rows.end());
  QStringList paths;
  for (const int row : rows) paths << pathAt(row);
  return paths;
}

void ArchiveWindow::loadCurrent() {
  const int row = table_->currentRow();
  // currentRow() is -1 when no row is current, and then nothing is requested.
  if (row >= 0) emit loadRequested(pathAt(row));
}

bool ArchiveWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Return and Enter on the table load the current row and are consumed; every other key goes on
    // to the table.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      loadCurrent();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace velmar
