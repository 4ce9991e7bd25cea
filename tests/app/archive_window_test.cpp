// The archive as a history, through the real window: the table of kept
// read-outs, the long view of several, and their comparison.

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "flash/archive_record.h"
#include "tests/app/window_fixture.h"
#include "view/archive_window.h"
#include "view/compare_chart.h"
#include "view/recording_window.h"

using namespace velmar;
using namespace velmar::test;

namespace {

// What the logger writes at 1 min from `first` on: a stamp before every
// sample, the values counting up from `value`.
QByteArray logged(const QDateTime& first, int samples, int value = 0) {
  // Four bytes a sample: a stamp of weekday, hour and minute, each added to a fixed base, then the
  // value.
  QByteArray stream;
  for (int i = 0; i < samples; ++i) {
    const QDateTime time = first.addSecs(60 * i);
    // Sample i falls i minutes after first, so 100 samples from 08:00 end at 09:39; values wrap at
    // 100, so 150 from 0 run 0 to 99 and then 0 to 49.
    stream += bytes(
        {0xE0 + time.date().dayOfWeek(), 0xC0 + time.time().hour(), 0x80 + time.time().minute(), (value + i) % 100});
  }
  return stream;
}

class ArchiveHistory : public WindowTest {
 protected:
  void SetUp() override {
    // Only a port is set and no quantity; the CSV test rewrites this file to add one.
    writeFile(file("velmar.ini"), "[Default]\ncomport=/dev/velmar-none\n");
    ASSERT_TRUE(QDir(dir.path()).mkdir("Archiv"));
    const QDateTime monday(QDate(2026, 12, 7), QTime(8, 0));
    // Both December 7 read-outs start at 08:00 with the same values, so the one of 150 begins with
    // the bytes of the one of 100; the 15.12. one has 20 values from 50, from 09:00.
    writeFile(file("Archiv/2026-12-07_09-40-00.pda"), logged(monday, 100));
    writeFile(file("Archiv/2026-12-07_10-30-00.pda"), logged(monday, 150));  // not erased in between
    writeFile(file("Archiv/2026-12-15_09-20-00.pda"), logged(QDateTime(QDate(2026, 12, 15), QTime(9, 0)), 20, 50));
    startWindow();
  }
  // The archive as Ctrl+Shift+O opens it, read to the end.
  view::ArchiveWindow* openArchive() {
    pressOpenKeys();
    auto* archive = form->findChild<view::ArchiveWindow*>("Archiv");
    // Returns nullptr when no archive window opened, otherwise only once its reading has finished,
    // so the table is complete.
    if (archive) waitUntil([&] { return !archive->reading(); });
    return archive;
  }
  void pressOpenKeys() {
    QApplication::setActiveWindow(form.get());
    // The shortcut goes where a real key press would: to the focused widget, or to the main window
    // when nothing has focus.
    QWidget* focused = QApplication::focusWidget();  // where a keyboard sends it
    QTest::keyClick(focused ? focused : form.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
  }
  static void press(view::ArchiveWindow* archive, const char* text) {
    // Matches the whole text, the '&' mnemonic marker included, and clicks only the first button
    // that matches.
    for (QPushButton* button : archive->findChildren<QPushButton*>())
      if (button->text() == QString::fromUtf8(text)) return QTest::mouseClick(button, Qt::LeftButton);
    // A missing button fails the test, which still goes on.
    ADD_FAILURE() << "no button " << text;
  }
};

}  // namespace

TEST_F(ArchiveHistory, TheTableListsTheReadOutsNewestFirstAndReturnLoadsOne) {
  view::ArchiveWindow* archive = openArchive();
  ASSERT_NE(archive, nullptr);
  QTableView* table = archive->table();
  ASSERT_EQ(table->model()->rowCount(), 3);
  const auto cell = [&](int row, int column) { return archive->cell(row, column); };
  // Newest read-out first: row 0 is the 15.12. file, read at 09:20 with its first value at 09:00.
  EXPECT_EQ(cell(0, 0), "15.12.2026 09:20:00");
  EXPECT_EQ(cell(0, 1), "15.12.2026 09:00:00");
  // Column 3 counts the values, 150 in the 10:30 read-out.
  EXPECT_EQ(cell(1, 3), "150");
  EXPECT_EQ(cell(2, 4), "1 min");
  EXPECT_EQ(cell(2, 11), "2026-12-07_09-40-00.pda");

  // Return where the keyboard sends it loads the row, as DateiLaden would.
  archive->activateWindow();
  table->setFocus();
  table->setCurrentIndex(table->model()->index(1, 0));
  // Makes sure Return reaches the table and not another widget.
  ASSERT_EQ(QApplication::focusWidget(), table);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  // Loading shows the file's absolute path as the main window's title and leaves Flash.tmp with
  // the same bytes as the file.
  EXPECT_EQ(form->windowTitle(), QFileInfo(file("Archiv/2026-12-07_10-30-00.pda")).absoluteFilePath());
  EXPECT_EQ(readFile(file("Flash.tmp")), readFile(file("Archiv/2026-12-07_10-30-00.pda")));

  QList<QUrl> opened;
  // Replacing openUrl records the URL instead of opening the folder on the desktop.
  archive->openUrl = [&](const QUrl& url) { opened << url; };
  press(archive, "Im &Ordner zeigen");
  EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(file("Archiv"))});
}

TEST_F(ArchiveHistory, VerlaufShowsAllReadOutsAsOneRecordingWithSharedSamplesOnceAndTheGapKept) {
  view::ArchiveWindow* archive = openArchive();
  ASSERT_NE(archive, nullptr);
  press(archive, "&Verlauf");  // nothing chosen: all of them
  auto* longView = form->findChild<view::RecordingWindow*>("Verlauf");
  ASSERT_NE(longView, nullptr);
  const view::Recording& recording = longView->recording();
  EXPECT_EQ(recording.samples(), 170);  // 150 once, then 20 after the erase
  // The read-out of 100 adds nothing, its samples being the first 100 of the one of 150; the gap
  // sits before index 150, where the 15.12. read-out begins.
  EXPECT_EQ(recording.gapsBefore(), std::vector<qint64>{150});
  // Index 169 is the 20th sample of the 15.12. file: 09:00 plus 19 minutes.
  EXPECT_EQ(fullDateTimeText(*recording.times.timeOf(169)), "15.12.2026 09:19:00");
  // Index 150 is that file's first sample; its value follows three stamp bytes, hence offset 3.
  const QString hover = longView->plot()->describe(150);
  EXPECT_TRUE(hover.contains("Offset 3 ")) << hover.toStdString();
  EXPECT_TRUE(hover.contains("2026-12-15_09-20-00.pda")) << hover.toStdString();

  // The gap is shaded where no bar reaches.
  longView->resize(900, 420);
  const QImage image = longView->plot()->grab().toImage();
  const QRectF plot = longView->plot()->plotArea();
  // Looks for the shading colour in the top ten pixel rows of the plot, above any bar.
  const auto shadeAt = [&](double x) {
    for (int y = int(plot.top()) + 2; y < int(plot.top()) + 12; ++y)
      if (image.pixelColor(int(x), y) == QColor(0xD8, 0xD8, 0xD8)) return true;
    return false;
  };
  // Just left of 150/170 of the width, where the gap is drawn; 75/170 lies inside the first
  // read-out, where no shade may be.
  EXPECT_TRUE(shadeAt(plot.left() + plot.width() * 150 / 170 - 2));
  EXPECT_FALSE(shadeAt(plot.left() + plot.width() * 75 / 170));

  // The CSV names each sample's file; it is offered under the read-outs' dates.
  fileChoices = {file("verlauf.csv")};
  for (QPushButton* button : longView->findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("CSV exportieren…")) QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(QFileInfo(proposedFiles.value(0)).fileName(), "Verlauf_2026-12-07_bis_2026-12-15.csv");
  const QList<QByteArray> lines = readFile(file("verlauf.csv")).split('\n');
  // 172 pieces: the header, 170 samples and the empty piece after the last line break.
  ASSERT_EQ(lines.size(), 172);
  EXPECT_EQ(lines[0], "Nr;Offset;Wert;Zeit;Datum und Uhrzeit;Datei\r");
  // Nr 101 is index 100: value (0 + 100) % 100 = 0 at 08:00 plus 100 minutes, 09:40, its value
  // byte at 4 × 100 + 3 = 403.
  EXPECT_EQ(lines[101], "101;403;0;Mo/09:40;07.12.2026 09:40:00;2026-12-07_10-30-00.pda\r");
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(ArchiveHistory, VerlaufLeavesOutASecondLoggersReadOutNamesItAndOffersVergleichen) {
  // Another logger, read into the same folder five minutes after the first.
  writeFile(file("Archiv/2026-12-07_09-45-00.pda"), logged(QDateTime(QDate(2026, 12, 7), QTime(8, 3)), 100, 50));
  view::ArchiveWindow* archive = openArchive();
  ASSERT_NE(archive, nullptr);
  press(archive, "&Verlauf");
  auto* longView = form->findChild<view::RecordingWindow*>("Verlauf");
  ASSERT_NE(longView, nullptr);
  EXPECT_EQ(longView->recording().samples(), 170);  // the first logger's, as without the other
  // The overlap is told once, as one offer naming both files with one action.
  ASSERT_EQ(offers.size(), 1);
  EXPECT_TRUE(offers[0].contains("2026-12-07_09-45-00.pda – überschneidet 2026-12-07_09-40-00.pda"))
      << offers[0].toStdString();
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].first, "Vergleichen");
  // Runs the offered action, which opens the comparison of the two read-outs.
  offered[0].second();
  auto* compare = form->findChild<view::CompareWindow*>("Vergleichen");
  ASSERT_NE(compare, nullptr);
  ASSERT_EQ(compare->traces().size(), 2u);
  // Traces are named by read-out time to the minute, oldest first.
  EXPECT_EQ(compare->traces()[0].name, "07.12.2026 09:40");
  EXPECT_EQ(compare->traces()[1].name, "07.12.2026 09:45");
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(ArchiveHistory, VergleichenLaysTheChosenReadOutsOverEachOtherByTimeOfDayOrWeekday) {
  view::ArchiveWindow* archive = openArchive();
  ASSERT_NE(archive, nullptr);
  QTableView* table = archive->table();
  // MultiSelection makes each selectRow add to the selection instead of replacing it.
  table->setSelectionMode(QAbstractItemView::MultiSelection);  // a click on each row, as Ctrl+click would
  // Row 0 is the 15.12. read-out and row 2 the 09:40 one of December 7.
  table->selectRow(0);
  table->selectRow(2);
  press(archive, "Ver&gleichen");
  auto* compare = form->findChild<view::CompareWindow*>("Vergleichen");
  ASSERT_NE(compare, nullptr);
  ASSERT_EQ(compare->traces().size(), 2u);
  // Oldest first: the colours follow the weeks.
  EXPECT_EQ(compare->traces()[0].name, "07.12.2026 09:40");
  EXPECT_EQ(compare->traces()[1].name, "15.12.2026 09:20");
  // Point times are seconds since midnight: first samples at 08:00 and 09:00.
  EXPECT_EQ(compare->traces()[0].points.front().at, 8 * 3600);
  EXPECT_EQ(compare->traces()[1].points.front().at, 9 * 3600);
  // Under a minute a bucket of the day: a point per sample, each drawn on from the one before.
  EXPECT_EQ(compare->traces()[0].points.size(), 100u);
  EXPECT_TRUE(compare->traces()[0].points.back().joined);
  compare->findChild<QComboBox*>("Ausrichtung")->setCurrentIndex(1);    // by weekday
  EXPECT_EQ(compare->traces()[0].points.front().at, 8 * 3600);          // Monday
  EXPECT_EQ(compare->traces()[1].points.front().at, 86400 + 9 * 3600);  // Tuesday
}

TEST_F(ArchiveHistory, ReopenedWhileAFileIsReadItStopsThatReadingWithoutWaitingAndShowsOnlyTheNewOne) {
  view::ArchiveWindow* archive = openArchive();
  ASSERT_NE(archive, nullptr);
  // A reader held inside its first file, as in a long read, deaf to being
  // told to stop; the readings after it read for real.
  struct Held {
    std::mutex mutex;
    std::condition_variable released;
    bool free = false;
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
    void release() {
      const std::lock_guard lock(mutex);
      free = true;
      released.notify_all();
    }
  };
  // Shared, so the state outlives this test body while the reader thread may still use it.
  const auto held = std::make_shared<Held>();
  // Its deleter releases the held reader when the test returns, after a failed assertion too, so
  // no thread waits out its 10 s.
  const std::shared_ptr<void> releaseAtEnd(nullptr, [held](void*) { held->release(); });
  archive->readRow = [held](const QString& path, const std::optional<Quantity>& quantity, const std::stop_token& stop) {
    // Only the first call is held; later calls read the file with the real archiveRow.
    if (held->calls++ > 0) return archiveRow(path, quantity, stop);
    held->inside = true;
    std::unique_lock lock(held->mutex);
    // Waits for release, at most 10 s, then returns a stale row whose error is "alt".
    held->released.wait_for(lock, std::chrono::seconds(10), [&] { return held->free; });
    held->inside = false;
    ArchiveRow stale;
    stale.path = path;
    stale.error = QStringLiteral("alt");
    return stale;
  };
  // Escape closes the archive; the open keys start a new reading, whose first file holds the
  // reader.
  QTest::keyClick(archive, Qt::Key_Escape);
  pressOpenKeys();
  ASSERT_TRUE(waitUntil([&] { return held->inside.load(); }));
  // A second close and reopen while that reader is still held.
  QTest::keyClick(archive, Qt::Key_Escape);
  pressOpenKeys();
  EXPECT_TRUE(held->inside) << "the window waited for the reading before";
  // The new reading finishes on its own while the old one is still held.
  ASSERT_TRUE(waitUntil([&] { return !archive->reading(); }));
  held->release();
  // Once released, the stopped reading winds down and none is left stopping.
  ASSERT_TRUE(waitUntil([&] { return archive->stoppingReadings() == 0; }));
  QCoreApplication::processEvents();
  // The table is the new reading's: three rows, the newest with its 20 values, and column 12 left
  // empty in every row.
  ASSERT_EQ(archive->table()->model()->rowCount(), 3);
  EXPECT_EQ(archive->cell(0, 3), "20");
  for (int row = 0; row < 3; ++row) EXPECT_EQ(archive->cell(row, 12), "") << row;
}

TEST_F(ArchiveHistory, ANameThatIsNotUtf8IsListedShownWithTheReplacementCharacterAndLoads) {
  // A name whose bytes are not UTF-8, written through fopen on the raw bytes rather than through a
  // QString.
  const QByteArray path = QFile::encodeName(file("Archiv")) + "/alt_\xFF\xFE.pda";
  const QByteArray content = logged(QDateTime(QDate(2026, 12, 1), QTime(7, 0)), 5, 30);
  std::FILE* out = std::fopen(path.constData(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(content.constData(), 1, std::size_t(content.size()), out), std::size_t(content.size()));
  ASSERT_EQ(std::fclose(out), 0);
  view::ArchiveWindow* archive = openArchive();
  ASSERT_NE(archive, nullptr);
  QTableView* table = archive->table();
  ASSERT_EQ(table->model()->rowCount(), 4);
  // Each of the two bytes shows as one replacement character.
  EXPECT_EQ(archive->cell(3, 11), QString::fromUtf8("alt_\xEF\xBF\xBD\xEF\xBF\xBD.pda"));  // undated: last
  EXPECT_EQ(archive->cell(3, 3), "5");

  archive->activateWindow();
  table->setFocus();
  table->setCurrentIndex(table->model()->index(3, 0));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  // Loading copies the file byte for byte although its name could not be decoded.
  EXPECT_EQ(readFile(file("Flash.tmp")), content);
  ::unlink(path.constData());  // Qt could not find it to remove it
}

// "geprüft": each read-out against its record, filled in by the reader
// once the figures are there.
TEST_F(ArchiveHistory, GeprueftSaysWhetherEachReadOutMatchesItsRecord) {
  // Older than the fixture's three, which have no record.
  const QStringList names{"2026-12-01_10-00-00.pda", "2026-12-02_10-00-00.pda", "2026-12-03_10-00-00.pda"};
  for (const QString& name : names) {
    // One stamp followed by three values.
    const QByteArray content = test::bytes({0xE2, 0xCA, 0x80, 20, 21, 22});
    writeFile(file(("Archiv/" + name).toUtf8().constData()), content);
    if (name.startsWith("2026-12-03")) continue;  // from elsewhere: no record
    // Only the December 1 and 2 files get a record, made from the bytes as written here.
    ASSERT_FALSE(writeArchiveRecord(dir.filePath("Archiv/" + name), {content.constData(), std::size_t(content.size())},
                                    {"Labor", "/dev/ttyUSB0", QDateTime::currentDateTime(), {}})
                     .error);
  }
  // Rewritten after its record was made, with the last value changed.
  writeFile(file("Archiv/2026-12-02_10-00-00.pda"), test::bytes({0xE2, 0xCA, 0x80, 20, 21, 99}));  // changed since
  view::ArchiveWindow* archive = openArchive();
  const QAbstractItemModel* model = archive->table()->model();
  ASSERT_EQ(model->rowCount(), 6);
  // The check is the last column.
  const int checked = model->columnCount() - 1;
  EXPECT_EQ(model->headerData(checked, Qt::Horizontal).toString(), QString::fromUtf8("geprüft"));
  // Waits for the last row, as the reader fills this column in later.
  ASSERT_TRUE(waitUntil([&] { return !model->index(5, checked).data().toString().isEmpty(); }));
  // Newest first: the files without a record, the changed one, the whole one.
  for (int row = 0; row < 4; ++row) EXPECT_EQ(model->index(row, checked).data().toString(), "ohne Eintrag") << row;
  EXPECT_TRUE(model->index(4, checked).data().toString().startsWith(QString::fromUtf8("Datei geändert")))
      << model->index(4, checked).data().toString().toStdString();
  EXPECT_EQ(model->index(5, checked).data().toString(), QString::fromUtf8("✓"));
}

TEST_F(ArchiveHistory, ColumnsFitTheirHeadersAndCellsScrollSidewaysAndTheirTooltipsNameThemInFull) {
  view::ArchiveWindow* archive = openArchive();
  ASSERT_NE(archive, nullptr);
  // Narrower than all columns together, so the table must scroll sideways.
  archive->resize(600, 400);  // far narrower than the columns
  QCoreApplication::processEvents();
  QTableView* table = archive->table();
  QHeaderView* header = table->horizontalHeader();
  const QAbstractItemModel* model = table->model();
  ASSERT_EQ(model->columnCount(), 15);
  for (int column = 0; column < model->columnCount(); ++column) {
    const QString title = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const QString tip = model->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString();
    // In full: more than the header says, and the header's last word in it.
    EXPECT_GT(tip.size(), title.size()) << title.toStdString();
    EXPECT_TRUE(tip.contains(title.section(u' ', -1), Qt::CaseInsensitive)) << tip.toStdString();
    // Each column is at least as wide as its header's text and as every cell's text.
    EXPECT_GE(header->sectionSize(column), header->fontMetrics().horizontalAdvance(title)) << title.toStdString();
    for (int row = 0; row < model->rowCount(); ++row)
      EXPECT_GE(header->sectionSize(column), table->fontMetrics().horizontalAdvance(archive->cell(row, column)))
          << title.toStdString() << ": " << archive->cell(row, column).toStdString();
  }
  // A horizontal scroll range shows the columns did not shrink to fit 600 pixels.
  EXPECT_GT(table->horizontalScrollBar()->maximum(), 0);
  // Scrolled to the end, the last columns are in view.
  table->scrollTo(model->index(0, 12));
  QCoreApplication::processEvents();
  EXPECT_LE(header->sectionViewportPosition(11) + header->sectionSize(11), table->viewport()->width());
  EXPECT_GE(header->sectionViewportPosition(11), 0);
}

TEST_F(ArchiveHistory, ItsCsvIsReadByPythonsCsvModuleWithNumbersOnlyInTheNumericColumns) {
  // Values below 0 in the unit, both limits; a read-out without samples and
  // a name that looks like a formula and holds the separator.
  writeFile(file("velmar.ini"),
            "[Default]\ncomport=/dev/velmar-none\n[Messgroesse]\nname=Temperatur\neinheit=\xC2\xB0"
            "C\n"
            "roh1=0\nwert1=-20\nroh2=100\nwert2=30\nuntergrenze=-15\nobergrenze=10\n");
  // A read-out with no samples at all.
  writeFile(file("Archiv/2026-12-08_10-00-00.pda"), {});
  writeFile(file("Archiv/=SUM(1;2).pda"), logged(QDateTime(QDate(2026, 12, 1), QTime(7, 0)), 5, 30));
  // The window starts again so it reads the new settings.
  form.reset();
  startWindow();
  view::ArchiveWindow* archive = openArchive();
  ASSERT_NE(archive, nullptr);
  fileChoices = {file("archiv.csv")};
  press(archive, "&CSV exportieren…");
  ASSERT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
  EXPECT_TRUE(QFileInfo(proposedFiles.value(0)).fileName().startsWith("Archiv_"))
      << proposedFiles.value(0).toStdString();
  const QByteArray csv = readFile(file("archiv.csv"));
  // Opens with a UTF-8 byte order mark.
  EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF")) << csv.left(20).toStdString();
  EXPECT_EQ(csv.count("\r\n"), 6);  // the header and five read-outs

  // The numeric columns: from "Werte" to "Überschreitungen".
  static const char* const Reader = R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    rows = list(csv.reader(f, delimiter=';'))
bad = []
for row in rows[1:]:
    for cell in row[3:11]:
        if cell:
            try:
                float(cell.replace(',', '.'))
            except ValueError:
                bad.append(cell)
print(json.dumps({'rows': rows, 'notNumbers': bad}))
)";
  QProcess python;
  // The script reads the file with Python's csv module, ';' as separator, and checks that columns
  // 3 to 10 parse as numbers once ',' becomes '.'; empty cells pass.
  python.start("python3", {"-c", QString::fromLatin1(Reader), file("archiv.csv")});
  ASSERT_TRUE(python.waitForFinished(20000)) << "python3 is needed";
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QJsonObject read = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
  // No cell of the numeric columns failed to parse.
  EXPECT_EQ(read["notNumbers"].toArray(), QJsonArray());
  QList<QStringList> rows;
  for (const QJsonValue& row : read["rows"].toArray()) {
    QStringList cells;
    for (const QJsonValue& cell : row.toArray()) cells << cell.toString();
    rows << cells;
  }
  ASSERT_EQ(rows.size(), 6);
  EXPECT_EQ(rows[0], QStringList({"Auslesezeit", "Erster Wert", "Letzter Wert", "Werte", "Intervall (s)",
                                  QString::fromUtf8("Minimum (°C)"), QString::fromUtf8("Maximum (°C)"),
                                  QString::fromUtf8("Mittel (°C)"), "unter Untergrenze (h)",
                                  QString::fromUtf8("über Obergrenze (h)"), QString::fromUtf8("Überschreitungen"),
                                  "Datei", "Logger", "Hinweis"}));
  // The first three columns hold a date and time, or nothing.
  const QRegularExpression time(QStringLiteral("^(\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d)?$"));
  for (const QStringList& row : rows.mid(1)) {
    ASSERT_EQ(row.size(), 14) << row.join(u'|').toStdString();
    for (int column = 0; column < 3; ++column)
      EXPECT_TRUE(time.match(row[column]).hasMatch()) << row[column].toStdString();
  }
  // Newest first: 15.12., the empty one, 07.12. twice, then the undated one.
  EXPECT_EQ(rows[2].mid(3), QStringList({"0", "", "", "", "", "", "", "", "2026-12-08_10-00-00.pda", "", ""}));
  // 0..99: 10 min below -15 °C, 39 min above 10 °C, in hours.
  EXPECT_EQ(rows[4].mid(0, 7), QStringList({"07.12.2026 09:40:00", "07.12.2026 08:00:00", "07.12.2026 09:39:00", "100",
                                            "60", "-20,0", "29,5"}));
  // Raw 0 to 9 are below -15 °C, 10 minutes or 0,166667 h; raw 61 to 99 above 10 °C, 39 minutes or
  // 0,65 h; two excursions, one on each side.
  EXPECT_EQ(rows[4].mid(8), QStringList({"0,166667", "0,65", "2", "2026-12-07_09-40-00.pda", "", "Grenzen von heute"}));
  // The formula-like name starts with an apostrophe, so a spreadsheet shows it as text, and its
  // ';' stays inside the one cell.
  EXPECT_EQ(rows[5][11], "'=SUM(1;2).pda");
}
