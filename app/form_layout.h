#pragma once
// The main window's controls as data: every control with its parent,
// position, size, caption, tab order and colours. Positions are pixels
// relative to the parent's client area; nothing is anchored, so resizing the
// window only uncovers or clips.

#include <QColor>
#include <QFont>
#include <QWidget>

#include <span>

namespace velmar::form {

enum class Kind {
  Button,
  Label,       // a caption
  ValueLabel,  // light-green box whose text the program sets
  Heading,     // red heading on the RAM page
  GroupBox,
  PageControl,
  Page,
  Grid,
  Image,
};

enum Align { Left, Right };

struct Control {
  Kind kind;
  const char* name;
  const char* parent;  // "" = the window itself
  int left, top, width, height;
  const char* caption;  // UTF-8
  int tabOrder = -1;
  Align align = Left;
};

std::span<const Control> controls();

constexpr int WindowLeft = 360;
constexpr int WindowTop = 318;
constexpr int WindowOuterWidth = 547;
constexpr int WindowOuterHeight = 512;
// Client area of that outer size under a frame of the classic size.
constexpr int WindowClientWidth = 539;
constexpr int WindowClientHeight = 485;

// Colours are given as 0x00BBGGRR values, red in the low byte, as the form's table lists them.
inline QColor fromColorRef(unsigned value) {
  return QColor::fromRgb(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}
constexpr unsigned ValueLabelColor = 8454016;  // light green
constexpr unsigned GridCellColor = 8453888;    // spring green
constexpr unsigned GridFixedColor = 14145495;  // light grey

QFont windowFont();

// Creates every control of the table as a child of `window`, named after it.
void build(QWidget& window);

}  // namespace velmar::form
