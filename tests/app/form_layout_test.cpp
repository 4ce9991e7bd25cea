// The window against its layout: every control, written out here once more
// from the layout description rather than read back from the form's table.

#include <QGroupBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTableWidget>

#include <map>

#include "app/chart_view.h"
#include "app/form_layout.h"
#include "tests/app/window_fixture.h"

using namespace velmar;
using namespace velmar::test;

namespace {

struct Expected {
  const char* name;
  const char* className;
  const char* parent;
  QRect geometry;  // empty for pages, which the page control places
  const char* caption;
  int tabOrder;  // -1: not in the tab order
};

const Expected ExpectedControls[] = {
    {"RAMlesen", "QPushButton", "MainForm", {6, 4, 63, 25}, "RAM lesen", 10},
    {"FlashLoeschen", "QPushButton", "MainForm", {69, 4, 77, 25}, "FlashLoeschen", 5},
    {"FlashLesen", "QPushButton", "MainForm", {147, 4, 61, 25}, "FlashLesen", 2},
    {"SofortMessung", "QPushButton", "MainForm", {210, 4, 75, 25}, "SofortMessung", 3},
    {"SetzteZeit", "QPushButton", "MainForm", {287, 4, 55, 25}, "SetzteZeit", 1},
    {"datastop", "QPushButton", "MainForm", {344, 4, 115, 25}, "Datenverkehr Stoppen", 9},
    {"DateiLaden", "QPushButton", "MainForm", {462, 4, 75, 25}, "DateiLaden", 0},
    {"p1sek", "QPushButton", "MainForm", {6, 30, 99, 25}, "Start: 1s (70h)", 12},
    {"p6sek", "QPushButton", "MainForm", {106, 30, 99, 25}, "Start: 6s (18T)", 13},
    {"p1min", "QPushButton", "MainForm", {207, 30, 99, 25}, "Start: 1min (180T)", 4},
    {"Button1", "QPushButton", "MainForm", {384, 32, 75, 25}, "Drucken", 14},
    {"DateiSpeichern", "QPushButton", "MainForm", {462, 30, 75, 25}, "DateiSpeichern", 11},
    {"GroupBox1", "QGroupBox", "MainForm", {4, 66, 361, 117}, "RAM lesen", 6},
    {"Label3", "QLabel", "GroupBox1", {29, 16, 76, 13}, "Datum und Zeit:", -1},
    {"LDatumZeit", "QLabel", "GroupBox1", {112, 16, 209, 13}, "LDatumZeit", -1},
    {"Label2", "QLabel", "GroupBox1", {17, 32, 88, 13}, "Arbeitsverzeichnis:", -1},
    {"LArbeitsverzeichnis", "QLabel", "GroupBox1", {112, 32, 209, 13}, nullptr, -1},
    {"Label11", "QLabel", "GroupBox1", {51, 54, 54, 13}, "Velmar->PC", -1},
    {"LR", "QLabel", "GroupBox1", {112, 54, 37, 13}, "LR", -1},
    {"W", "QLabel", "GroupBox1", {51, 70, 54, 13}, "PC->Velmar", -1},
    {"LW", "QLabel", "GroupBox1", {112, 70, 37, 13}, "LW", -1},
    {"LSendbytes", "QLabel", "GroupBox1", {54, 86, 97, 13}, "LSendbytes", -1},
    {"GroupBox2", "QGroupBox", "MainForm", {368, 66, 159, 117}, " VelMar ", 7},
    {"Label5", "QLabel", "GroupBox2", {2, 12, 19, 13}, "Tag", -1},
    {"LTag", "QLabel", "GroupBox2", {26, 12, 17, 13}, "Mo", -1},
    {"Label10", "QLabel", "GroupBox2", {51, 12, 18, 13}, "Zeit", -1},
    {"LStu", "QLabel", "GroupBox2", {72, 12, 17, 13}, "00", -1},
    {"LMin", "QLabel", "GroupBox2", {92, 12, 17, 13}, "00", -1},
    {"GroupBox3", "QGroupBox", "GroupBox2", {8, 32, 101, 29}, "", 0},
    {"Level", "QLabel", "GroupBox3", {6, 10, 53, 15}, "25", -1},
    {"LMessValue", "QTabWidget", "MainForm", {4, 186, 521, 297}, nullptr, 8},
    {"TabSheet1", "QWidget", "LMessValue", {}, "RAM", -1},
    {"TabSheet2", "QWidget", "LMessValue", {}, "FLASH", -1},
    {"TabSheet3", "QWidget", "LMessValue", {}, "EEPROM", -1},
    {"Label6", "QLabel", "TabSheet1", {56, 4, 16, 13}, "I/O", -1},
    {"Label7", "QLabel", "TabSheet1", {152, 4, 39, 13}, "Register", -1},
    {"Label8", "QLabel", "TabSheet1", {236, 4, 71, 13}, "RAM-Variablen", -1},
    {"Label9", "QLabel", "TabSheet1", {372, 4, 28, 13}, "Stack", -1},
    {"StringGrid1", "QTableWidget", "TabSheet1", {4, 20, 105, 229}, nullptr, 0},
    {"StringGrid2", "QTableWidget", "TabSheet1", {116, 20, 101, 229}, nullptr, 1},
    {"StringGrid3", "QTableWidget", "TabSheet1", {220, 20, 105, 229}, nullptr, 2},
    {"StringGrid4", "QTableWidget", "TabSheet1", {332, 20, 101, 229}, nullptr, 3},
    {"Image1", "velmar::ChartView", "TabSheet2", {32, 6, 481, 160}, nullptr, -1},
    {"AnDenAnfang", "QPushButton", "TabSheet2", {232, 200, 81, 25}, "An den Anfang", 3},
    {"Zurueck", "QPushButton", "TabSheet2", {322, 200, 49, 25}, "Zurueck", 1},
    {"Weiter", "QPushButton", "TabSheet2", {372, 200, 49, 25}, "Weiter", 0},
    {"AnsEnde", "QPushButton", "TabSheet2", {454, 200, 55, 25}, "Ans Ende", 2},
};

QString captionOf(QWidget* widget) {
  if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
  return {};
}

// The nearest ancestor that is one of the layout's controls (or the window):
// the page control puts its pages inside a stack of its own.
QString layoutParentOf(QWidget* widget) {
  for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
    const QString name = parent->objectName();
    if (name == "MainForm") return name;
    for (const Expected& e : ExpectedControls)
      if (name == QLatin1String(e.name)) return name;
  }
  return {};
}

class FormLayout : public WindowTest {
 protected:
  void SetUp() override {
    writeFile(file("velmar.ini"), "[Default]\ncomport=/dev/velmar-none\n");
    startWindow();
  }
  QWidget* control(const char* name) const { return form->findChild<QWidget*>(QLatin1String(name)); }
};

}  // namespace

TEST_F(FormLayout, EveryControlHasItsClassParentGeometryAndCaption) {
  for (const Expected& e : ExpectedControls) {
    SCOPED_TRACE(e.name);
    QWidget* widget = control(e.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(widget->metaObject()->className(), e.className);
    EXPECT_EQ(layoutParentOf(widget), QLatin1String(e.parent));
    if (!e.geometry.isEmpty()) {
      EXPECT_EQ(widget->geometry(), e.geometry);
    }
    if (e.caption && qstrcmp(e.className, "QWidget") != 0) {
      EXPECT_EQ(captionOf(widget), QString::fromUtf8(e.caption));
    }
  }
  const auto* pages = form->findChild<QTabWidget*>("LMessValue");
  ASSERT_EQ(pages->count(), 3);
  const std::pair<const char*, const char*> tabs[] = {
      {"TabSheet1", "RAM"}, {"TabSheet2", "FLASH"}, {"TabSheet3", "EEPROM"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pages->widget(i)->objectName(), QLatin1String(tabs[i].first));
    EXPECT_EQ(pages->tabText(i), QLatin1String(tabs[i].second));
  }
  EXPECT_EQ(pages->currentIndex(), 1);
  EXPECT_EQ(control("TabSheet3")->children().size(), 0);  // "EEPROM" is empty
}

TEST_F(FormLayout, SiblingsFollowTheirTabOrder) {
  // Walk the focus chain once round from the window and note where each control stands.
  std::map<QString, int> position;
  int step = 0;
  for (QWidget* w = form->nextInFocusChain(); w != form.get(); w = w->nextInFocusChain())
    position.emplace(w->objectName(), step++);

  std::map<QString, std::vector<const Expected*>> byParent;
  for (const Expected& e : ExpectedControls)
    if (e.tabOrder >= 0) byParent[QLatin1String(e.parent)].push_back(&e);
  for (auto& [parent, siblings] : byParent) {
    std::sort(siblings.begin(), siblings.end(), [](auto* a, auto* b) { return a->tabOrder < b->tabOrder; });
    // The chain is a ring: in tab order the positions rise, wrapping round at most once.
    int wraps = 0;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
      const auto* next = siblings[(i + 1) % siblings.size()];
      if (position.at(siblings[i]->name) > position.at(next->name)) ++wraps;
    }
    EXPECT_LE(wraps, 1) << parent.toStdString();
  }
}

TEST_F(FormLayout, ColoursAndGridsAreAsDesigned) {
  const QColor lightGreen(0x80, 0xFF, 0x80);
  for (const char* name : {"LDatumZeit", "LArbeitsverzeichnis", "LR", "LW", "LSendbytes", "LTag", "LStu", "LMin"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(control(name)->autoFillBackground());
    EXPECT_EQ(control(name)->palette().color(QPalette::Window), lightGreen);
  }
  EXPECT_EQ(control("Level")->palette().color(QPalette::Window), QColor(0x01, 0xA9, 0x0A));
  for (const char* name : {"Label3", "Label2", "Label11", "W", "Label5", "Label10"})
    EXPECT_TRUE(qobject_cast<QLabel*>(control(name))->alignment() & Qt::AlignRight) << name;
  for (const char* name : {"Label6", "Label7", "Label8", "Label9"})
    EXPECT_EQ(control(name)->palette().color(QPalette::WindowText), QColor(Qt::red)) << name;

  const std::tuple<const char*, int, int> grids[] = {
      {"StringGrid1", 22, 14}, {"StringGrid2", 21, 15}, {"StringGrid3", 22, 15}, {"StringGrid4", 21, 15}};
  for (const auto& [name, secondColumn, row3] : grids) {
    SCOPED_TRACE(name);
    auto* grid = qobject_cast<QTableWidget*>(control(name));
    ASSERT_EQ(grid->rowCount(), 22);
    ASSERT_EQ(grid->columnCount(), 2);
    EXPECT_EQ(grid->columnWidth(0), 58);
    EXPECT_EQ(grid->columnWidth(1), secondColumn);
    EXPECT_EQ(grid->rowHeight(0), 16);
    EXPECT_EQ(grid->rowHeight(3), row3);
    EXPECT_EQ(grid->rowHeight(4), 15);
    EXPECT_EQ(grid->rowHeight(21), 16);
    EXPECT_EQ(grid->palette().color(QPalette::Base), QColor(0x00, 0xFF, 0x80));
    EXPECT_EQ(grid->palette().color(QPalette::Button), QColor(0xD7, 0xD7, 0xD7));
    EXPECT_EQ(grid->palette().color(QPalette::Text), QColor(0, 0, 0x80));
  }
}

TEST_F(FormLayout, EveryCaptionFitsItsControl) {
  for (const Expected& e : ExpectedControls) {
    if (!e.caption || e.geometry.isEmpty() || !*e.caption) continue;
    SCOPED_TRACE(e.name);
    QWidget* widget = control(e.name);
    const QFontMetrics metrics(widget->font());
    const QSize text(metrics.horizontalAdvance(QString::fromUtf8(e.caption)), metrics.height());
    QSize needed = text;
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      QStyleOptionButton option;
      option.initFrom(button);
      option.text = button->text();
      // What the style needs around the text, without its preferred minimum width.
      needed = button->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, button);
      needed.setWidth(text.width() + 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button));
    } else if (qobject_cast<QGroupBox*>(widget)) {
      needed.setWidth(text.width() + 16);
    }
    EXPECT_LE(needed.width(), widget->width());
    EXPECT_LE(text.height(), widget->height());
  }
}

TEST_F(FormLayout, TheWindowIsAResizableTopLevelWindowWithItsIcon) {
  EXPECT_TRUE(form->isWindow());
  EXPECT_EQ(form->size(), QSize(form::WindowClientWidth, form::WindowClientHeight));
  EXPECT_FALSE(form->windowIcon().isNull());
  EXPECT_EQ(form->windowIcon().pixmap(32, 32).size(), QSize(32, 32));
  EXPECT_EQ(form->layout(), nullptr);  // fixed positions, nothing anchored
  form->resize(300, 200);
  EXPECT_EQ(control("LMessValue")->geometry(), QRect(4, 186, 521, 297));
}
