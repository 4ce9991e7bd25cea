#include "app/form_layout.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <vector>

#include "app/chart_view.h"

namespace velmar::form {

namespace {

using K = Kind;

const Control Table[] = {
    // Command and file buttons directly on the window
    {K::Button, "RAMlesen", "", 6, 4, 63, 25, "RAM lesen", 10},
    {K::Button, "FlashLoeschen", "", 69, 4, 77, 25, "FlashLoeschen", 5},
    {K::Button, "FlashLesen", "", 147, 4, 61, 25, "FlashLesen", 2},
    {K::Button, "SofortMessung", "", 210, 4, 75, 25, "SofortMessung", 3},
    {K::Button, "SetzteZeit", "", 287, 4, 55, 25, "SetzteZeit", 1},
    {K::Button, "datastop", "", 344, 4, 115, 25, "Datenverkehr Stoppen", 9},
    {K::Button, "DateiLaden", "", 462, 4, 75, 25, "DateiLaden", 0},
    {K::Button, "p1sek", "", 6, 30, 99, 25, "Start: 1s (70h)", 12},
    {K::Button, "p6sek", "", 106, 30, 99, 25, "Start: 6s (18T)", 13},
    {K::Button, "p1min", "", 207, 30, 99, 25, "Start: 1min (180T)", 4},
    {K::Button, "Button1", "", 384, 32, 75, 25, "Drucken", 14},
    {K::Button, "DateiSpeichern", "", 462, 30, 75, 25, "DateiSpeichern", 11},

    // Link status
    {K::GroupBox, "GroupBox1", "", 4, 66, 361, 117, "RAM lesen", 6},
    {K::Label, "Label3", "GroupBox1", 29, 16, 76, 13, "Datum und Zeit:", -1, Right},
    {K::ValueLabel, "LDatumZeit", "GroupBox1", 112, 16, 209, 13, "LDatumZeit"},
    {K::Label, "Label2", "GroupBox1", 17, 32, 88, 13, "Arbeitsverzeichnis:", -1, Right},
    {K::ValueLabel, "LArbeitsverzeichnis", "GroupBox1", 112, 32, 209, 13, "LArbeitsverzeichnis"},
    {K::Label, "Label11", "GroupBox1", 51, 54, 54, 13, "Velmar->PC", -1, Right},
    {K::ValueLabel, "LR", "GroupBox1", 112, 54, 37, 13, "LR"},
    {K::Label, "W", "GroupBox1", 51, 70, 54, 13, "PC->Velmar", -1, Right},
    {K::ValueLabel, "LW", "GroupBox1", 112, 70, 37, 13, "LW"},
    {K::ValueLabel, "LSendbytes", "GroupBox1", 54, 86, 97, 13, "LSendbytes"},
    // What the logger was last told (a start, an erase, the clock, a stop), from the log, so that it holds
    // across starts: the bottom line of the link status, under the command last written.
    {K::Label, "lastTold", "GroupBox1", 8, 101, 345, 13, ""},

    // Logger status
    {K::GroupBox, "GroupBox2", "", 368, 66, 159, 117, " VelMar ", 7},
    {K::Label, "Label5", "GroupBox2", 2, 12, 19, 13, "Tag", -1, Right},
    {K::ValueLabel, "LTag", "GroupBox2", 26, 12, 17, 13, "Mo"},
    {K::Label, "Label10", "GroupBox2", 51, 12, 18, 13, "Zeit", -1, Right},
    {K::ValueLabel, "LStu", "GroupBox2", 72, 12, 17, 13, "00"},
    {K::ValueLabel, "LMin", "GroupBox2", 92, 12, 17, 13, "00"},
    {K::GroupBox, "GroupBox3", "GroupBox2", 8, 32, 101, 29, "", 0},
    {K::ValueLabel, "Level", "GroupBox3", 6, 10, 53, 15, "25"},
    // Shown only while the logger's clock is wrong: by how much, and a link that sets it (SetzteZeit);
    // under the logger's day and time, which turn red with it.
    {K::Label, "clockHint", "GroupBox2", 4, 64, 151, 48, ""},

    // Pages
    {K::PageControl, "LMessValue", "", 4, 186, 521, 297, "", 8},
    {K::Page, "TabSheet1", "LMessValue", 0, 0, 0, 0, "RAM"},
    {K::Page, "TabSheet2", "LMessValue", 0, 0, 0, 0, "FLASH"},
    {K::Page, "TabSheet3", "LMessValue", 0, 0, 0, 0, "EEPROM"},

    {K::Heading, "Label6", "TabSheet1", 56, 4, 16, 13, "I/O"},
    {K::Heading, "Label7", "TabSheet1", 152, 4, 39, 13, "Register"},
    {K::Heading, "Label8", "TabSheet1", 236, 4, 71, 13, "RAM-Variablen"},
    {K::Heading, "Label9", "TabSheet1", 372, 4, 28, 13, "Stack"},
    {K::Grid, "StringGrid1", "TabSheet1", 4, 20, 105, 229, "", 0},
    {K::Grid, "StringGrid2", "TabSheet1", 116, 20, 101, 229, "", 1},
    {K::Grid, "StringGrid3", "TabSheet1", 220, 20, 105, 229, "", 2},
    {K::Grid, "StringGrid4", "TabSheet1", 332, 20, 101, 229, "", 3},

    {K::Image, "Image1", "TabSheet2", 32, 6, 481, 160, ""},
    // How a read-out goes (bytes, speed, time) and where the last one was stored; between the chart the
    // read-out fills and the buttons that page through it.
    {K::Label, "readOutStatus", "TabSheet2", 32, 176, 481, 13, ""},
    {K::Button, "AnDenAnfang", "TabSheet2", 232, 200, 81, 25, "An den Anfang", 3},
    {K::Button, "Zurueck", "TabSheet2", 322, 200, 49, 25, "Zurueck", 1},
    {K::Button, "Weiter", "TabSheet2", 372, 200, 49, 25, "Weiter", 0},
    {K::Button, "AnsEnde", "TabSheet2", 454, 200, 55, 25, "Ans Ende", 2},
};

// The four RAM grids differ only in their second column and their row 3.
struct GridShape {
  const char* name;
  int secondColumnWidth;
  int row3Height;
};
const GridShape GridShapes[] = {
    {"StringGrid1", 22, 14}, {"StringGrid2", 21, 15}, {"StringGrid3", 22, 15}, {"StringGrid4", 21, 15}};
constexpr int GridRows = 22;
constexpr int GridColumns = 2;
constexpr int GridFirstColumnWidth = 58;
constexpr int GridRowHeight = 16;
constexpr int GridRow4Height = 15;

void setBackground(QWidget& widget, QPalette::ColorRole role, const QColor& color) {
  QPalette palette = widget.palette();
  palette.setColor(role, color);
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
}

QWidget* makeGrid(const Control& control) {
  auto* grid = new QTableWidget(GridRows, GridColumns);
  for (QHeaderView* header : {grid->horizontalHeader(), grid->verticalHeader()}) {
    header->hide();
    header->setMinimumSectionSize(1);  // the style's minimum would override the designed sizes
    header->setSectionResizeMode(QHeaderView::Fixed);
  }
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab goes on to the next control, as from every other control of the
  // form, rather than through the grid's 44 cells; the arrow keys move
  // between the cells.
  grid->setTabKeyNavigation(false);
  const auto shape = std::find_if(std::begin(GridShapes), std::end(GridShapes),
                                  [&](const GridShape& s) { return qstrcmp(s.name, control.name) == 0; });
  grid->setColumnWidth(0, GridFirstColumnWidth);
  grid->setColumnWidth(1, shape->secondColumnWidth);
  for (int row = 0; row < GridRows; ++row) grid->setRowHeight(row, GridRowHeight);
  grid->setRowHeight(3, shape->row3Height);
  grid->setRowHeight(4, GridRow4Height);
  QPalette palette = grid->palette();
  palette.setColor(QPalette::Base, fromColorRef(GridCellColor));
  palette.setColor(QPalette::Button, fromColorRef(GridFixedColor));
  palette.setColor(QPalette::Text, QColor(0, 0, 0x80));  // navy
  grid->setPalette(palette);
  return grid;
}

// A group's frame runs through the middle of its title, half a line below
// its top, as the positions of the controls inside it assume; Qt's styles
// put the title above the frame and the frame line through the first row.
// Only the group's own frame and title are drawn here; everything else, its
// children included, keeps the application's style.
class GroupFrameStyle : public QProxyStyle {
 public:
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override {
    const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !group) return QProxyStyle::subControlRect(control, option, part, widget);
    const QFontMetrics metrics(group->fontMetrics);
    const int lineMiddle = metrics.height() / 2;
    switch (part) {
      case SC_GroupBoxLabel: return QRect(8, 0, metrics.horizontalAdvance(group->text) + 2, metrics.height());
      case SC_GroupBoxFrame: return group->rect.adjusted(0, lineMiddle, 0, 0);
      case SC_GroupBoxContents: return group->rect.adjusted(2, lineMiddle + 2, -2, -2);
      default: return QRect();
    }
  }
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !group) return QProxyStyle::drawComplexControl(control, option, painter, widget);
    const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget).adjusted(0, 0, -1, -1);
    const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
    painter->save();
    // An etched line, two pixels wide and broken by the title: the form's spacing assumes it.
    QRegion around(group->rect);
    if (!group->text.isEmpty()) around -= label;
    painter->setClipRegion(around);
    painter->setPen(group->palette.color(QPalette::Light));
    painter->drawRect(frame.translated(1, 1));
    painter->setPen(group->palette.color(QPalette::Mid));
    painter->drawRect(frame);
    painter->restore();
    if (!group->text.isEmpty())
      drawItemText(painter, label, Qt::AlignCenter | Qt::TextShowMnemonic, group->palette, true, group->text,
                   QPalette::WindowText);
  }
};

QGroupBox* makeGroupBox(const QString& caption) {
  // One style for every group of every window (a style builds its own base
  // style, which costs), kept as long as the application that made it.
  static QPointer<GroupFrameStyle> style;
  if (!style) {
    style = new GroupFrameStyle;
    style->setParent(QCoreApplication::instance());
  }
  auto* group = new QGroupBox(caption);
  group->setStyle(style);
  return group;
}

QWidget* makeControl(const Control& control) {
  const QString caption = QString::fromUtf8(control.caption);
  switch (control.kind) {
    case K::Button: return new QPushButton(caption);
    case K::GroupBox: return makeGroupBox(caption);
    case K::PageControl: return new QTabWidget;
    case K::Page: return new QWidget;
    case K::Grid: return makeGrid(control);
    case K::Image: return new ChartView;
    case K::Heading: {
      auto* label = new QLabel(caption);
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText, Qt::red);
      label->setPalette(palette);
      return label;
    }
    case K::Label:
    case K::ValueLabel: {
      auto* label = new QLabel(caption);
      label->setAlignment((control.align == Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
      if (control.kind == K::ValueLabel) {
        const bool level = qstrcmp(control.name, "Level") == 0;
        setBackground(*label, QPalette::Window, level ? QColor(chart::BarColor) : fromColorRef(ValueLabelColor));
      }
      return label;
    }
  }
  return nullptr;
}

}  // namespace

std::span<const Control> controls() { return Table; }

QFont windowFont() {
  // The form's geometry is laid out for an 11-pixel narrow font; of the free
  // fonts, Liberation Sans Narrow at that height fits every caption.
  QFont font(QStringLiteral("Liberation Sans Narrow"));
  font.setPixelSize(11);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

void build(QWidget& window) {
  QMap<QString, QWidget*> byName;
  byName.insert(QString(), &window);
  std::vector<std::pair<const Control*, QWidget*>> created;
  for (const Control& control : Table) {
    QWidget* parent = byName.value(QString::fromLatin1(control.parent));
    QWidget* widget = makeControl(control);
    widget->setObjectName(QString::fromLatin1(control.name));
    if (control.kind == K::Page) {
      static_cast<QTabWidget*>(parent)->addTab(widget, QString::fromUtf8(control.caption));
    } else {
      widget->setParent(parent);
      widget->setGeometry(control.left, control.top, control.width, control.height);
    }
    byName.insert(widget->objectName(), widget);
    created.emplace_back(&control, widget);
  }

  // Tab order among siblings, as the table numbers it.
  std::stable_sort(created.begin(), created.end(), [](const auto& a, const auto& b) {
    const int parentOrder = qstrcmp(a.first->parent, b.first->parent);
    return parentOrder != 0 ? parentOrder < 0 : a.first->tabOrder < b.first->tabOrder;
  });
  for (std::size_t i = 1; i < created.size(); ++i) {
    const auto& [previous, previousWidget] = created[i - 1];
    const auto& [current, currentWidget] = created[i];
    if (previous->tabOrder >= 0 && current->tabOrder >= 0 && qstrcmp(previous->parent, current->parent) == 0)
      QWidget::setTabOrder(previousWidget, currentWidget);
  }

  // The window opens with the focus where its tab order begins, so that the
  // keyboard starts there (Qt would choose the control made first).
  for (const auto& [control, widget] : created) {
    if (*control->parent || control->tabOrder < 0 || !(widget->focusPolicy() & Qt::TabFocus)) continue;
    widget->setFocus();
    break;
  }
}

}  // namespace velmar::form
