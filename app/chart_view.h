#pragma once
#include <QImage>
#include <QPainter>
#include <QWidget>

namespace velmar {

// Shows the chart image 1:1, the way the original's image control did.
class ChartView : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  void setImage(const QImage& image) {
    image_ = image;
    update();
  }
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, image_);
  }

 private:
  QImage image_;
};

}  // namespace velmar
