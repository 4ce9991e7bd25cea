// A long view of read-outs taken under different limits: each part judged
// by its own, today's drawn, and the difference named in the window, the
// report's lines and the comparison's legend.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>

#include "flash/archive_record.h"
#include "flash/long_view.h"
#include "tests/test_support.h"
#include "view/compare_chart.h"
#include "view/recording.h"
#include "view/recording_window.h"

using namespace velmar;

namespace {

Quantity celsius(double upper) {
  Quantity quantity;
  quantity.name = QStringLiteral("Temperatur");
  quantity.unit = QString::fromUtf8("°C");
  quantity.upper = upper;
  return quantity;
}

// A read-out of 100 samples at 1 min from 08:00 of its day, valued 0 to 99
// (or 99 down to 0), read out at 09:40, with a record that keeps
// `quantity` where one is given.
class Archive {
 public:
  QString readOut(const char* day, std::optional<Quantity> quantity, bool falling = false) {
    const QDateTime start = QDateTime::fromString(QString::fromLatin1(day) + " 08:00", "yyyy-MM-dd HH:mm");
    QByteArray content;
    for (int i = 0; i < 100; ++i) {
      const QDateTime time = start.addSecs(60 * i);
      content += test::bytes({0xE0 + time.date().dayOfWeek(), 0xC0 + time.time().hour(), 0x80 + time.time().minute(),
                              falling ? 99 - i : i});
    }
    const QString path = dir_.filePath(QString::fromLatin1(day) + "_09-40-00.pda");
    test::writeFile(path, content);
    if (!quantity) return path;
    EXPECT_FALSE(writeArchiveRecord(path, {content.constData(), std::size_t(content.size())},
                                    {.readOut = start.addSecs(100 * 60), .quantity = quantity})
                     .error);
    return path;
  }
  view::Recording longView(const QStringList& paths, const std::optional<Quantity>& today) {
    std::vector<ReadOutFile> files;
    for (const QString& path : paths) files.push_back(readOutFile(path, today));
    LongView joined = joinReadOuts(files);
    view::Recording recording;
    recording.index = joined.index;
    recording.times = std::move(joined.times);
    recording.parts = std::move(joined.parts);
    view::judgeByParts(recording, today);
    return recording;
  }

 private:
  QTemporaryDir dir_;
};

}  // namespace

TEST(PartLimits, EachReadOutOfALongViewIsJudgedByTheLimitsItWasReadOutUnder) {
  Archive archive;
  const QStringList paths{archive.readOut("2026-12-07", celsius(80)), archive.readOut("2026-12-14", celsius(90)),
                          archive.readOut("2026-12-21", std::nullopt)};
  view::Recording recording = archive.longView(paths, celsius(95));
  EXPECT_EQ(recording.quantity, celsius(95));  // drawn: today's
  EXPECT_TRUE(recording.todaysLimits);
  const QStringList lines = view::limitLines(recording);
  EXPECT_EQ(lines.mid(1, 4),
            QStringList({QString::fromUtf8("Die Auslesungen haben verschiedene Messgrößen oder Grenzen; jede ist nach "
                                           "ihren eigenen beurteilt:"),
                         QString::fromUtf8("  Auslesung 07.12.2026 09:40: Temperatur [°C]; Obergrenze 80,0 °C"),
                         QString::fromUtf8("  Auslesung 14.12.2026 09:40: Temperatur [°C]; Obergrenze 90,0 °C"),
                         QString::fromUtf8("  Auslesung 21.12.2026 09:40: Temperatur [°C]; Obergrenze 95,0 °C (von "
                                           "heute)")}))
      << lines.join('\n').toStdString();
  // 81..99, 91..99 and 96..99 above their own limits: three excursions apart.
  EXPECT_TRUE(lines.last().startsWith(QString::fromUtf8("Über der Obergrenze: 32 min in 3 Abweichung(en)")))
      << lines.last().toStdString();

  // The window draws today's limits and says that each part keeps its own.
  view::RecordingWindow window;
  window.setRecording(recording);
  const auto* note = window.findChild<QLabel*>("GrenzenJeAuslesung");
  ASSERT_TRUE(note);
  EXPECT_TRUE(note->isVisibleTo(&window));
  EXPECT_TRUE(note->text().contains(QString::fromUtf8("Auslesung 14.12.2026 09:40: Temperatur [°C]; Obergrenze 90,0")))
      << note->text().toStdString();

  // New limits of today's judge only the read-out that has no record.
  view::judgeByParts(recording, celsius(97));
  EXPECT_TRUE(view::limitLines(recording).last().startsWith(QString::fromUtf8("Über der Obergrenze: 30 min in 3")));

  // The comparison names the limits of each read-out that differ from those drawn.
  std::vector<view::CompareWindow::ReadOut> readOuts;
  for (const LongViewPart& part : recording.parts)
    readOuts.push_back({QFileInfo(part.path).baseName(), recording.index, recording.times, part.quantity});
  const view::CompareWindow compare(std::move(readOuts), celsius(97));
  ASSERT_EQ(compare.traces().size(), 3u);
  EXPECT_EQ(compare.traces()[0].name, QString::fromUtf8("2026-12-07_09-40-00 (Temperatur [°C]; Obergrenze 80,0 °C)"));
  EXPECT_EQ(compare.traces()[2].name, "2026-12-21_09-40-00");
}

TEST(PartLimits, ReadOutsUnderTheSameLimitsAreJudgedAndDrawnByThem) {
  Archive archive;
  const QStringList paths{archive.readOut("2026-12-07", celsius(80)), archive.readOut("2026-12-14", celsius(80))};
  const view::Recording recording = archive.longView(paths, celsius(95));
  EXPECT_EQ(recording.quantity, celsius(80));
  EXPECT_FALSE(recording.todaysLimits);
  EXPECT_EQ(view::limitLines(recording),
            QStringList({QString::fromUtf8("Messgröße: Temperatur [°C]; Obergrenze 80,0 °C"),
                         QString::fromUtf8("Über der Obergrenze: 38 min in 2 Abweichung(en), die längste von "
                                           "07.12.2026 09:21:00 bis 07.12.2026 09:39:00")}));
  view::RecordingWindow window;
  window.setRecording(recording);
  EXPECT_FALSE(window.findChild<QLabel*>("GrenzenJeAuslesung")->isVisibleTo(&window));
}

// Erased between them, the logger's two read-outs are apart in time: an
// excursion at the end of one and one at the start of the next are two.
TEST(PartLimits, AnExcursionEndsWhereTheTimeBetweenTwoReadOutsBegins) {
  Archive archive;
  const QStringList paths{archive.readOut("2026-12-07", celsius(80)),
                          archive.readOut("2026-12-14", celsius(80), /*falling=*/true)};
  const view::Recording recording = archive.longView(paths, celsius(80));
  ASSERT_EQ(recording.parts.size(), 2u);
  ASSERT_FALSE(recording.parts[1].continues);
  EXPECT_EQ(view::limitLines(recording).last(),
            QString::fromUtf8("Über der Obergrenze: 38 min in 2 Abweichung(en), die längste von 07.12.2026 09:21:00 "
                              "bis 07.12.2026 09:39:00"));
}
