#include "editor/EditorDialogs.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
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
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // A preview of the picture under the cursor, beside the file list.
  auto* preview = new QLabel(&dialog);
  preview->setFixedSize(160, 160);
  preview->setAlignment(Qt::AlignCenter);
  preview->setFrameShape(QFrame::StyledPanel);
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
    grid->addWidget(preview, 1, grid->columnCount(), Qt::AlignTop);
  QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
    const QImage picture(path);
    preview->setPixmap(picture.isNull() ? QPixmap()
                                        : QPixmap::fromImage(picture.scaled(
                                              preview->size(), Qt::KeepAspectRatio)));
  });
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
