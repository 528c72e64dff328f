/*
 * Shows a modal OK/Cancel box with no parent and reports whether OK closed it.
 */
#include "editor/ConfirmBox.h"

#include <QMessageBox>
#include <QPushButton>

bool ConfirmBox(const std::string& Caption, const std::string& Text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(Caption),
                  QString::fromStdString(Text), QMessageBox::Ok | QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Ok);
  // Esc presses Cancel, so Esc returns false.
  box.setEscapeButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}
