// The window built from its layout table, checked for what the table cannot
// promise by itself: every control inside its parent, none over a sibling,
// Tab going through the controls in the table's tab order as a keyboard
// goes, and the window's pixels against pictures taken once
// (tests/app/golden/). Positions, sizes, captions and colours are not
// written out here again: the pictures hold them.

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/form_layout.h"
#include "tests/app/window_fixture.h"

using namespace velmar;
using namespace velmar::test;

namespace {

QRect placed(const form::Control& control) { return {control.left, control.top, control.width, control.height}; }

std::string describe(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

std::string nameOf(const QWidget* widget) {
  return widget ? widget->objectName().toStdString() : std::string("(nothing)");
}

// ---- Siblings -------------------------------------------------------------

struct Overlap {
  std::string first, second;
  bool operator==(const Overlap&) const = default;
};

// Every two controls of one parent whose rectangles share a pixel, as the
// table places them (whatever size the program later gives a label's text).
// Pages are placed by their page control and have no rectangle of their own.
std::vector<Overlap> overlapsIn(std::span<const form::Control> table) {
  std::map<std::string, std::vector<const form::Control*>> byParent;
  for (const form::Control& control : table)
    if (control.kind != form::Kind::Page) byParent[control.parent].push_back(&control);
  std::vector<Overlap> found;
  for (const auto& [parent, siblings] : byParent)
    for (std::size_t i = 0; i < siblings.size(); ++i)
      for (std::size_t j = i + 1; j < siblings.size(); ++j)
        if (placed(*siblings[i]).intersects(placed(*siblings[j])))
          found.push_back({siblings[i]->name, siblings[j]->name});
  return found;
}

TEST(FormLayoutTable, OverlapsAreFoundBetweenSiblingsOnly) {
  using K = form::Kind;
  const form::Control table[] = {
      {K::GroupBox, "group", "", 0, 0, 100, 50, ""},
      {K::Button, "touching", "", 100, 0, 20, 20, ""},         // begins where the group ends
      {K::Button, "overGroup", "", 90, 40, 20, 20, ""},        // one corner over the group
      {K::Label, "inGroup", "group", 0, 0, 100, 50, ""},       // a child, not a sibling
      {K::Label, "besideInGroup", "group", 99, 49, 5, 5, ""},  // over its sibling's last pixel
  };
  EXPECT_EQ(overlapsIn(table), (std::vector<Overlap>{{"group", "overGroup"}, {"inGroup", "besideInGroup"}}));
}

TEST(FormLayoutTable, NoControlLiesOverASibling) {
  // The table lays nothing over a sibling, so no overlap is excused here. The
  // status lines fit between their neighbours as the table places them:
  // lastTold under LSendbytes in GroupBox1, clockHint under GroupBox3 in
  // GroupBox2, readOutStatus between the chart and the page buttons. A caption
  // laid over a group's frame would be the group's sibling and show here.
  for (const Overlap& overlap : overlapsIn(form::controls()))
    ADD_FAILURE() << overlap.first << " and " << overlap.second << " overlap";
}

// ---- The window -------------------------------------------------------------

class FormLayout : public WindowTest {
 protected:
  void SetUp() override {
    writeFile(file("velmar.ini"), "[Default]\ncomport=/dev/velmar-none\n");
    startupChoice = StartupChoice::WithoutLogger;  // as the window opens with no logger plugged in
    startWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  QWidget* widget(const char* name) const {
    if (!*name) return form.get();
    return form->findChild<QWidget*>(QLatin1String(name));
  }
  QTabWidget* pages() const { return form->findChild<QTabWidget*>(QStringLiteral("LMessValue")); }
  void showPage(const char* name) {
    pages()->setCurrentWidget(widget(name));
    QCoreApplication::processEvents();
  }

  // Where the controls of `parent` must lie, in its coordinates: inside a
  // group's frame and below its title, which the frame line runs through;
  // the page area of the page control; the window's client area.
  QRect clientArea(QWidget& parent) {
    if (auto* group = qobject_cast<QGroupBox*>(&parent)) {
      QRect area = group->contentsRect();
      if (!group->title().isEmpty()) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        const QRect title =
            group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        area.setTop(std::max(area.top(), title.bottom() + 1));
      }
      return area;
    }
    if (pages()->indexOf(&parent) >= 0) showPage(parent.objectName().toLatin1().constData());  // sized when shown
    return parent.rect();
  }

  // Where Tab goes, in order, by the table's tab order numbers: siblings by
  // their number; a group's controls where the group stands; the page
  // control's tab bar, then the controls of the page shown. Captions, value
  // boxes and the chart take no focus.
  void appendTabWalk(const char* parent, std::vector<std::string>& walk) {
    std::vector<const form::Control*> siblings;
    for (const form::Control& control : form::controls())
      if (control.tabOrder >= 0 && qstrcmp(control.parent, parent) == 0) siblings.push_back(&control);
    std::stable_sort(siblings.begin(), siblings.end(), [](auto* a, auto* b) { return a->tabOrder < b->tabOrder; });
    for (const form::Control* control : siblings) {
      switch (control->kind) {
        case form::Kind::Button:
        case form::Kind::Grid: walk.push_back(control->name); break;
        case form::Kind::GroupBox: appendTabWalk(control->name, walk); break;
        case form::Kind::PageControl:
          walk.push_back(nameOf(pages()->findChild<QTabBar*>()));
          appendTabWalk(pages()->currentWidget()->objectName().toLatin1().constData(), walk);
          break;
        default: break;
      }
    }
  }
  std::vector<std::string> tabWalk() {
    std::vector<std::string> walk;
    appendTabWalk("", walk);
    return walk;
  }

  // What pressing `key` `count` times visits, one focus widget a press.
  std::vector<std::string> press(int count, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    std::vector<std::string> visited;
    for (int i = 0; i < count; ++i) {
      QWidget* focus = QApplication::focusWidget();
      if (!focus) break;
      QTest::keyClick(focus, key, modifiers);
      visited.push_back(nameOf(QApplication::focusWidget()));
    }
    return visited;
  }

  // The window as it looks, with the PC clock and the working directory (a
  // temporary folder) blanked: their boxes stay, their texts change from run
  // to run.
  QImage screenshot(const char* page) {
    QCursor::setPos(0, 0);  // off the window: nothing hovered
    showPage(page);
    for (const char* volatileLabel : {"LDatumZeit", "LArbeitsverzeichnis"})
      form->findChild<QLabel*>(QLatin1String(volatileLabel))->clear();
    return form->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
};

// ---- Keyboard ---------------------------------------------------------------

TEST_F(FormLayout, TheWindowOpensWithTheFocusOnItsFirstControl) {
  EXPECT_EQ(nameOf(QApplication::focusWidget()), tabWalk().front());
}

TEST_F(FormLayout, TabGoesThroughTheControlsInTheirTabOrder) {
  // The window opens on FLASH; the pages RAM and EEPROM put other controls into the walk.
  for (const char* page : {"TabSheet2", "TabSheet1", "TabSheet3"}) {
    SCOPED_TRACE(page);
    showPage(page);
    const std::vector<std::string> walk = tabWalk();
    ASSERT_GT(walk.size(), 1u);
    widget(walk.front().c_str())->setFocus(Qt::OtherFocusReason);
    std::vector<std::string> forward(walk.begin() + 1, walk.end());
    forward.push_back(walk.front());
    EXPECT_EQ(press(int(walk.size()), Qt::Key_Tab), forward);
    std::vector<std::string> backward(walk.rbegin(), walk.rend() - 1);
    backward.push_back(walk.front());
    EXPECT_EQ(press(int(walk.size()), Qt::Key_Backtab, Qt::ShiftModifier), backward);
  }
}

// ---- Geometry ---------------------------------------------------------------

TEST_F(FormLayout, EveryControlLiesInsideItsParent) {
  for (const form::Control& control : form::controls()) {
    if (control.kind == form::Kind::Page) continue;
    QWidget* parent = widget(control.parent);
    ASSERT_NE(parent, nullptr) << control.name;
    const QRect area = clientArea(*parent);
    EXPECT_TRUE(area.contains(placed(control))) << control.name << " at " << describe(placed(control)) << " leaves "
                                                << nameOf(parent) << "'s client area " << describe(area);
  }
}

TEST_F(FormLayout, TheWindowHoldsOnlyTheControlsOfItsTable) {
  // A control placed in code rather than in the table escapes the checks above.
  std::set<std::string> names{"MainForm"};
  for (const form::Control& control : form::controls()) names.insert(control.name);
  std::vector<QWidget*> containers{form.get()};
  for (const form::Control& control : form::controls())
    if (control.kind == form::Kind::GroupBox || control.kind == form::Kind::Page)
      containers.push_back(widget(control.name));
  for (QWidget* container : containers)
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->isWindow()) continue;  // menus and dialogs
      EXPECT_TRUE(names.count(nameOf(child))) << nameOf(container) << " holds a " << child->metaObject()->className()
                                              << " '" << nameOf(child) << "' that the table does not place";
    }
}

TEST_F(FormLayout, EveryCaptionFitsItsControl) {
  for (const form::Control& control : form::controls()) {
    const QString caption = QString::fromUtf8(control.caption);
    if (caption.isEmpty() || control.kind == form::Kind::Page) continue;  // the tab bar sizes its tabs
    SCOPED_TRACE(control.name);
    QWidget* w = widget(control.name);
    const QFontMetrics metrics(w->font());
    const QSize text(metrics.horizontalAdvance(caption), metrics.height());
    QSize needed = text;
    if (auto* button = qobject_cast<QPushButton*>(w)) {
      QStyleOptionButton option;
      option.initFrom(button);
      option.text = button->text();
      // What the style needs around the text, without its preferred minimum width.
      needed = button->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, button);
      needed.setWidth(text.width() + 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button));
    } else if (qobject_cast<QGroupBox*>(w)) {
      needed.setWidth(text.width() + 16);
    }
    EXPECT_LE(needed.width(), w->width());
    EXPECT_LE(text.height(), w->height());
  }
}

TEST_F(FormLayout, TheWindowIsAResizableTopLevelWindowWithItsIcon) {
  EXPECT_TRUE(form->isWindow());
  EXPECT_EQ(form->size(), QSize(form::WindowClientWidth, form::WindowClientHeight));
  EXPECT_FALSE(form->windowIcon().isNull());
  EXPECT_EQ(form->windowIcon().pixmap(32, 32).size(), QSize(32, 32));
  EXPECT_EQ(form->layout(), nullptr);  // fixed positions, nothing anchored
  std::map<std::string, QRect> before;
  for (const form::Control& control : form::controls()) before[control.name] = widget(control.name)->geometry();
  form->resize(300, 200);  // a smaller window clips, it moves nothing
  QCoreApplication::processEvents();
  for (const form::Control& control : form::controls())
    EXPECT_EQ(describe(widget(control.name)->geometry()), describe(before[control.name])) << control.name;
}

// ---- Pixels -----------------------------------------------------------------

// Two pixels match when no channel differs by more than ColourTolerance. A
// pixel differs only when no pixel within NeighbourRadius of it in the other
// picture matches it, looked at from both pictures. So glyph edges that
// another rasteriser shades differently or places a pixel over pass, and a
// handful of such pixels is allowed; a control moved by two pixels, a missing
// caption or a box in another colour differs in many more (the least of the
// faults below, a caption moved by two pixels, in 26).
constexpr int ColourTolerance = 48;
constexpr int NeighbourRadius = 1;
constexpr int AllowedDifferingPixels = 8;

struct Comparison {
  int differing = 0;
  QImage marked;  // the expected picture faded, what differs in magenta
};

bool nearlyMatches(const QImage& image, int x, int y, QRgb colour) {
  for (int dy = -NeighbourRadius; dy <= NeighbourRadius; ++dy)
    for (int dx = -NeighbourRadius; dx <= NeighbourRadius; ++dx) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= image.width() || ny >= image.height()) continue;
      const QRgb other = image.pixel(nx, ny);
      if (std::abs(qRed(other) - qRed(colour)) <= ColourTolerance &&
          std::abs(qGreen(other) - qGreen(colour)) <= ColourTolerance &&
          std::abs(qBlue(other) - qBlue(colour)) <= ColourTolerance)
        return true;
    }
  return false;
}

// Of two pictures of one size.
Comparison compare(const QImage& actual, const QImage& expected) {
  Comparison result;
  result.marked = expected.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x) {
      const QRgb want = expected.pixel(x, y);
      const bool same = nearlyMatches(actual, x, y, want) && nearlyMatches(expected, x, y, actual.pixel(x, y));
      if (!same) ++result.differing;
      result.marked.setPixel(
          x, y, same ? qRgb(128 + qRed(want) / 2, 128 + qGreen(want) / 2, 128 + qBlue(want) / 2) : qRgb(255, 0, 255));
    }
  return result;
}

// Each channel raised to `gamma`: the darker or lighter shading of glyph
// edges that another rasteriser may give.
QImage shaded(const QImage& image, double gamma) {
  QImage result = image;
  const auto channel = [gamma](int value) { return int(std::lround(std::pow(value / 255.0, gamma) * 255)); };
  for (int y = 0; y < result.height(); ++y)
    for (int x = 0; x < result.width(); ++x) {
      const QRgb c = result.pixel(x, y);
      result.setPixel(x, y, qRgb(channel(qRed(c)), channel(qGreen(c)), channel(qBlue(c))));
    }
  return result;
}

TEST_F(FormLayout, TheComparisonPassesOtherShadingButNotAMovedMissingOrRecolouredControl) {
  const QImage before = screenshot("TabSheet2");
  for (const double gamma : {0.6, 1.5})
    EXPECT_LE(compare(shaded(before, gamma), before).differing, AllowedDifferingPixels) << gamma;

  const auto twoPixelsRight = [](QWidget& w) { w.move(w.pos() + QPoint(2, 0)); };
  const auto yellow = [](QWidget& w) {
    QPalette palette = w.palette();
    palette.setColor(QPalette::Window, Qt::yellow);
    w.setPalette(palette);
  };
  const struct {
    const char* what;
    const char* control;
    std::function<void(QWidget&)> make;
  } faults[] = {
      {"Drucken two pixels to the right", "Button1", twoPixelsRight},
      {"the caption Tag two pixels to the right", "Label5", twoPixelsRight},
      {"the caption Zeit missing", "Label10", [](QWidget& w) { w.hide(); }},
      {"the day box yellow", "LTag", yellow},
      {"another day in the day box", "LTag", [](QWidget& w) { static_cast<QLabel&>(w).setText("Di"); }},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.what);
    form.reset();
    startWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    fault.make(*widget(fault.control));
    EXPECT_GT(compare(screenshot("TabSheet2"), before).differing, AllowedDifferingPixels);
  }
}

struct Golden {
  const char* file;
  const char* page;
};
const Golden Goldens[] = {
    {"main_window.png", "TabSheet2"},      // as it opens: FLASH
    {"main_window_ram.png", "TabSheet1"},  // the RAM page's headings and grids
};

// VELMAR_UPDATE_GOLDEN=1 writes the pictures anew instead of comparing:
// for a change of the window's looks that is meant (see README).
TEST_F(FormLayout, TheWindowLooksAsInItsGoldenPictures) {
  if (QGuiApplication::platformName() != QLatin1String("offscreen"))
    GTEST_SKIP() << "the golden pictures are taken on the offscreen platform, this is "
                 << QGuiApplication::platformName().toStdString();
  ASSERT_EQ(QFontInfo(form->font()).family().toStdString(), "Liberation Sans Narrow")
      << "the window's font is missing: fonts-liberation (scripts/install-deps)";
  ASSERT_TRUE(waitForTicks(2));  // the unplugged state as the running window keeps it
  const QString folder = QStringLiteral(VELMAR_SOURCE_DIR "/tests/app/golden");
  const bool update = qEnvironmentVariableIsSet("VELMAR_UPDATE_GOLDEN");
  for (const Golden& golden : Goldens) {
    SCOPED_TRACE(golden.file);
    const QImage shot = screenshot(golden.page);
    const QString path = QDir(folder).filePath(QLatin1String(golden.file));
    if (update) {
      ASSERT_TRUE(QDir().mkpath(folder) && shot.save(path)) << path.toStdString();
      continue;
    }
    const QImage expected(path);
    ASSERT_FALSE(expected.isNull()) << path.toStdString() << " is missing; VELMAR_UPDATE_GOLDEN=1 makes it";
    ASSERT_EQ(describe(shot.rect()), describe(expected.rect()));
    const Comparison comparison = compare(shot, expected);
    if (comparison.differing > AllowedDifferingPixels) {
      const QDir out(QDir::temp().filePath(QStringLiteral("velmar-golden")));
      QDir().mkpath(out.path());
      const QString stem = QFileInfo(path).completeBaseName();
      shot.save(out.filePath(stem + ".actual.png"));
      comparison.marked.save(out.filePath(stem + ".diff.png"));
      ADD_FAILURE() << comparison.differing << " pixels differ from " << path.toStdString() << "; see "
                    << out.filePath(stem + ".actual.png").toStdString() << " and its .diff.png";
    }
  }
  if (update) GTEST_SKIP() << "golden pictures written to " << folder.toStdString() << "; nothing compared";
}

}  // namespace
