#include "editor/EditorDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "editor/ConfirmBox.h"
#include "editor/uInputBox.h"

namespace {

const QString kLibraryFilter = QStringLiteral("图片库文件 (*.TIL)");

std::optional<std::string> Run(QFileDialog& dialog) {
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setSizeGripEnabled(true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}

}  // namespace

std::optional<std::string> TQtDialogs::OpenLibrary(const std::string& firstFolder) {
  QFileDialog dialog(owner_, QStringLiteral("选择打开图片库文件"),
                     QString::fromStdString(firstFolder), kLibraryFilter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  return Run(dialog);
}

std::optional<std::string> TQtDialogs::SaveLibrary(const std::string& firstFolder) {
  QFileDialog dialog(owner_, QStringLiteral("选择保存数据的图片库文件"),
                     QString::fromStdString(firstFolder), kLibraryFilter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("TIL"));
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  return Run(dialog);
}

std::optional<std::string> TQtDialogs::OpenPicture(const std::string& firstFolder) {
  QFileDialog dialog(owner_, QString(), QString::fromStdString(firstFolder),
                     QStringLiteral("Bitmaps (*.bmp)"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  return Run(dialog);
}

bool TQtDialogs::Confirm(const std::string& caption, const std::string& text) {
  return ConfirmBox(caption, text);
}

void TQtDialogs::ShowError(const std::string& caption, const std::string& text) {
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption),
                  QString::fromStdString(text), QMessageBox::Ok, owner_);
  box.exec();
}

void TQtDialogs::RunNameBox(TFrmInput& box) { box.exec(); }
