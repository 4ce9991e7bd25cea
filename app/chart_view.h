#pragma once
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "view/page_chart.h"

namespace velmar {

// Shows the chart image 1:1, never scaled, so each sample is a pixel column. The
// chart is drawn straight into it (canvas(), then update()). On a screen of
// higher density it is drawn a second time at that density (screenCanvas()),
// so that it is sharp rather than an enlarged 481×160 bitmap; the 481×160
// image stays what is saved and looked up.
class ChartView : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  QImage& canvas() { return image_; }
  const QImage& image() const { return image_; }
  // Null when the screen needs nothing beyond canvas().
  QImage* screenCanvas() {
    const double ratio = devicePixelRatioF();
    if (ratio == 1) {
      screen_ = QImage();
      return nullptr;
    }
    if (screen_.devicePixelRatio() != ratio) screen_ = chart::blankImage(ratio);
    return &screen_;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const bool sharp = !screen_.isNull() && screen_.devicePixelRatio() == devicePixelRatioF();
    painter.drawImage(0, 0, sharp ? screen_ : image_);
  }

 private:
  QImage image_ = chart::blankImage();
  QImage screen_;
};

}  // namespace velmar
