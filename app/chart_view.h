#pragma once
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "view/page_chart.h"

namespace velmar {

// Shows the chart image 1:1, the way the original's image control did. The
// chart is drawn straight into it (canvas(), then update()): one image.
class ChartView : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  QImage& canvas() { return image_; }
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, image_);
  }

 private:
  QImage image_ = chart::blankImage();
};

}  // namespace velmar
