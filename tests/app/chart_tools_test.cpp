// Printing, saving the chart as a picture, exporting the samples and the
// chart's tooltips, through the real window.

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include "app/quantity_dialog.h"
#include "tests/app/window_fixture.h"

using namespace velmar;
using namespace velmar::test;

namespace {

// Each test starts with a window over a twelve-byte working file and settings whose only port is
// /dev/velmar-none.
class ChartTools : public WindowTest {
 protected:
  void SetUp() override {
    writeFile(file("velmar.ini"), "[Default]\ncomport=/dev/velmar-none\n");
    // Tuesday 13:05 on the first sample, Wednesday 00:59 on the fourth.
    writeFile(file("Flash.tmp"), bytes({0xE2, 0xCD, 0x85, 40, 0xBC, 41, 42, 0xE3, 0xC0, 0xBB, 43, 44}));
    // The window starts only after both files exist, so it charts this working file at start-up.
    startWindow();
  }
  // Looks only in the menu of the widget named Image1, which holds the chart actions these tests
  // use.
  QAction* menuEntry(const char* text) const { return WindowTest::menuEntry("Image1", text); }
};

}  // namespace

TEST_F(ChartTools, DruckenPrintsTheChartOnOnePage) {
  // A path here makes the print dialog accept and print into that PDF; clearing it makes the
  // dialog cancel.
  printToPdf = file("chart.pdf");
  click("Button1");
  EXPECT_EQ(printDialogs, 1);
  const QByteArray pdf = readFile(file("chart.pdf"));
  ASSERT_TRUE(pdf.startsWith("%PDF-"));
  EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
  // Counts page objects; the lookahead skips "/Type /Pages", the page tree, so one page gives 1.
  EXPECT_EQ(QString::fromLatin1(pdf).count(QRegularExpression("/Type\\s*/Page(?!s)")), 1);
  EXPECT_TRUE(warnings.isEmpty());

  // Removing the PDF first means its absence later proves the cancelled print wrote nothing.
  QFile::remove(file("chart.pdf"));
  printToPdf.clear();  // the user cancels
  click("Button1");
  EXPECT_EQ(printDialogs, 2);
  EXPECT_FALSE(QFile::exists(file("chart.pdf")));
}

TEST_F(ChartTools, SavesTheChartAsAPngOfItsPixels) {
  QAction* save = menuEntry("Diagramm als PNG speichern…");
  ASSERT_NE(save, nullptr);
  fileChoices = {file("chart.png")};
  save->trigger();
  const QImage saved(file("chart.png"));
  ASSERT_FALSE(saved.isNull());
  // Both images go to RGB32 so that only pixels are compared, not the format the PNG loads in.
  EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), form->chartImage().convertToFormat(QImage::Format_RGB32));
}

TEST_F(ChartTools, ExportsEverySampleAsCsv) {
  QAction* exportCsv = menuEntry("Daten als CSV exportieren…");
  ASSERT_NE(exportCsv, nullptr);
  // Two queued choices for two triggers: the second lies below Flash.tmp, a plain file, so it
  // cannot be created.
  fileChoices = {file("samples.csv"), file("Flash.tmp/impossible.csv")};
  exportCsv->trigger();
  // The two stamps are half a day apart over three samples: no logging
  // interval fits, so only the stamped samples get a date (from the file's time).
  const QString csv = QString::fromLatin1(readFile(file("samples.csv")));
  // The date comes from the file's time, so only its form is checked.
  const QString date = QStringLiteral("\\d\\d\\.\\d\\d\\.\\d{4} ");
  // Offset is each sample's byte position, the number the tooltip shows as Byte; the anchors allow
  // exactly five CRLF rows after the header.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Nr;Offset;Wert;Zeit;Datum und Uhrzeit\r\n1;3;40;Di/13:05;") + date +
                                 QStringLiteral("13:05:00\r\n2;5;41;;\r\n3;6;42;;\r\n4;10;43;Mi/00:59;") + date +
                                 QStringLiteral("00:59:00\r\n5;11;44;;\r\n$"))
                  .match(csv)
                  .hasMatch())
      << csv.toStdString();
  exportCsv->trigger();
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].contains("impossible.csv"));
}

TEST_F(ChartTools, TheTooltipTellsTheBytePositionValueAndTheSamplesOwnTime) {
  // No logging interval fits these stamps: the stamped samples have their
  // own date and time, the others the last stamp.
  const std::pair<int, const char*> cases[] = {
      {20, "^Byte: 3\nWert: 40\nZeit: \\d\\d\\.\\d\\d\\.\\d{4} 13:05:00$"},
      {22, "^Byte: 6\nWert: 42\nZeit: Di/13:05$"},
      {23, "^Byte: 10\nWert: 43\nZeit: \\d\\d\\.\\d\\d\\.\\d{4} 00:59:00$"},
      {24, "^Byte: 11\nWert: 44\nZeit: Mi/00:59$"},
      {19, "^$"},  // the scale
      {25, "^$"},  // past the last sample
  };
  for (const auto& [x, tip] : cases) {
    // Only x picks the sample: x 20 is the first of the five, 24 the last, 19 the scale and 25
    // lies past the data.
    const QString shown = form->chartToolTip({x, 50});
    EXPECT_TRUE(QRegularExpression(QString::fromUtf8(tip)).match(shown).hasMatch()) << x << shown.toStdString();
  }
}

TEST_F(ChartTools, TheTooltipAddsTheValueInTheUsersUnit) {
  // The range -20 to 107 over raw 0 to 127 puts raw 40 at -20 + 40·127/127 = 20,0 °C.
  writeFile(file("velmar.ini"),
            "[Default]\ncomport=/dev/velmar-none\n[Messgroesse]\neinheit=°C\nwert1=-20\nwert2=107\n");
  // The old window goes first, so the new one reads the rewritten settings.
  form.reset();
  startWindow();
  EXPECT_TRUE(form->chartToolTip({20, 50}).startsWith(QString::fromUtf8("Byte: 3\nWert: 40 (20,0 °C)\nZeit: ")));
}

TEST_F(ChartTools, TheTooltipFindsAStampPagesBack) {
  QByteArray flash = bytes({0xE5, 0xC8, 0x80});
  flash += QByteArray(400, char(30));
  writeFile(file("friday.pda"), flash);
  fileChoices = {file("friday.pda")};
  click("DateiLaden");
  // After "AnDenAnfang" and one "Weiter", the page starts 150 bytes in, so x 20 shows byte 150,
  // far past the only group at bytes 0–2.
  click("AnDenAnfang");
  click("Weiter");
  EXPECT_EQ(form->chartToolTip({20, 50}), "Byte: 150\nWert: 30\nZeit: Fr/08:00");
  // Known from the redraw: a hover reads no file, however large it is.
  QFile::remove(file("Flash.tmp"));
  EXPECT_EQ(form->chartToolTip({21, 50}), "Byte: 151\nWert: 30\nZeit: Fr/08:00");
}

TEST_F(ChartTools, EverySaveDialogOffersTheWorkingDirectoryAndANameFromTheRecording) {
  QTemporaryDir elsewhere;
  writeFile(elsewhere.filePath("2026-12-10_07-00-00.pda"), bytes({0xE2, 0xCD, 0x85, 40, 41}));
  startWindow();
  struct Case {
    const char* what;
    std::function<void()> open;
    QString offered;
  };
  const auto chartAction = [&](const char* text) { chooseMenuEntry("Image1", text); };
  const Case cases[] = {
      {"PNG", [&] { chartAction("Diagramm als PNG speichern…"); }, file("2026-12-10_07-00-00.png")},
      {"CSV", [&] { chartAction("Daten als CSV exportieren…"); }, file("2026-12-10_07-00-00.csv")},
      {"the report's PDF", [&] { click("Button1"); }, file("2026-12-10_07-00-00.pdf")},
  };
  // Loaded from another folder, yet every proposal below lies in the working folder and takes only
  // the recording's base name.
  form->loadDataFile(elsewhere.filePath("2026-12-10_07-00-00.pda"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared per case, so the list holds only the proposal of the dialog that case opens.
    proposedFiles.clear();
    c.open();
    EXPECT_EQ(proposedFiles, QStringList{c.offered});
  }
  EXPECT_EQ(printDocName, "2026-12-10_07-00-00");  // a base name, never a path
}

TEST_F(ChartTools, TheQuantityDialogPreviewsRefusesWhatCannotWorkAndSavesBesideTheRest) {
  writeFile(file("velmar.ini"), "; Labor 3\n[Default]\ncomport=/dev/velmar-none\nbaud=9600\n");
  form.reset();
  startWindow();
  struct Case {
    const char* what;
    std::map<const char*, const char*> typed;
    const char* refusedField;  // nullptr: it works
    const char* message;       // beside that field, or the preview
  };
  const Case cases[] = {
      {"the same raw value twice", {{"roh2", "0"}}, "roh2", "verschieden"},
      {"text where a number belongs", {{"wert1", "kalt"}}, "wert1", "keine Zahl"},
      {"a dead band below zero", {{"hysterese", "-0,5"}}, "hysterese", "nicht negativ"},
      {"a temperature, alarmed after five minutes outside",
       {{"name", "Temperatur"},
        {"einheit", "°C"},
        {"wert1", "-20"},
        {"wert2", "107"},
        {"obergrenze", "60,5"},
        {"hysterese", ""},
        {"verzoegerung", "300"}},
       nullptr,
       "Rohwert 0 ist -20,0 °C, Rohwert 127 ist 107,0 °C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool okOffered = false;
    QString shown;
    // The script types the case's fields, records whether OK is enabled and returns that, so only
    // a case with no refusal is accepted and saved.
    dialogScript = [&](QDialog& dialog) {
      auto& quantity = static_cast<QuantityDialog&>(dialog);
      for (const auto& [key, text] : c.typed) quantity.field(key)->setText(QString::fromUtf8(text));
      for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == "OK" || button->text() == "&OK") okOffered = button->isEnabled();
      QLabel* beside = nullptr;
      for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->styleSheet().contains("color") && !label->text().isEmpty()) beside = label;
      // With no coloured message, the preview's text is checked instead.
      shown = beside ? beside->text() : dialog.findChild<QLabel*>("Vorschau")->text();
      return okOffered;
    };
    menuEntry("Messgröße…")->trigger();
    EXPECT_EQ(okOffered, c.refusedField == nullptr);
    EXPECT_TRUE(shown.contains(QString::fromUtf8(c.message))) << shown.toStdString();
  }
  // Saved beside the rest of the file, and shown at once.
  const QByteArray settings = readFile(file("velmar.ini"));
  // The saved quantity must keep the comment and the other lines before it exactly.
  EXPECT_TRUE(settings.startsWith("; Labor 3\n[Default]\ncomport=/dev/velmar-none\nbaud=9600\n"))
      << settings.toStdString();
  EXPECT_TRUE(
      settings.contains("[Messgroesse]\nname=Temperatur\neinheit=\xC2\xB0"
                        "C\n"));
  EXPECT_TRUE(settings.contains("obergrenze=60,5\n"));
  // The delay is written; the dead band, still 0, is not.
  EXPECT_TRUE(settings.endsWith("[Alarm]\nverzoegerung=300\n")) << settings.toStdString();
  // The new quantity is in force at once in the tooltip, with no restart: raw 40 is again 20,0 °C.
  EXPECT_TRUE(form->chartToolTip({20, 50}).startsWith(QString::fromUtf8("Byte: 3\nWert: 40 (20,0 °C)\nZeit: ")));
}
