#include <QApplication>
#include <QDir>
#include <QMessageBox>

#include <exception>

#include "app/main_form.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("velmar"));
  try {
    velmar::TMainForm MainForm(QDir::currentPath());
    if (MainForm.startupFailed()) return 1;
    MainForm.show();
    return QApplication::exec();
  } catch (const std::exception& error) {
    QMessageBox::critical(nullptr, QStringLiteral("Fehler"), QString::fromLocal8Bit(error.what()));
    return 1;
  }
}
