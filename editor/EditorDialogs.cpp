/*
 * Qt implementations of the editor's modal boxes. Each file dialog builds a QFileDialog and passes
 * it to Run, which sets it up, runs it modally and turns the result into an optional path.
 * TSaveLibraryDialog changes the typed name in accept before Qt's own accept runs. AskSave maps
 * its own three buttons to SaveAnswer, and ShowError passes its text through BreakableAnywhere so
 * that long paths wrap.
 */
#include "editor/EditorDialogs.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QTreeView>

#include "editor/ConfirmBox.h"
#include "editor/EditorText.h"
#include "editor/uInputBox.h"

namespace {

const QString kLibraryFilter = QStringLiteral("图片库文件 (*.TIL)");

// Empty when the dialog is cancelled or accepted with no file; otherwise the first selected path,
// converted by toStdString.
std::optional<std::string> Run(QFileDialog& dialog) {
  SetUpFileDialog(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}

}  // namespace

void SetUpFileDialog(QFileDialog& dialog) {
  // The widget-based dialog is needed for the findChild lookups of Qt's treeView and fileNameEdit
  // children, here and in TSaveLibraryDialog::accept.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setSizeGripEnabled(true);
  dialog.setViewMode(QFileDialog::Detail);
  // The name takes the room the other columns leave; they are as wide as what they show.
  if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < header->count(); ++c)
      header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  }
  // Only grows the dialog: 800x400 becomes 800x460, keeping the larger width.
  dialog.resize(dialog.size().expandedTo(QSize(760, 460)));
}

TSaveLibraryDialog::TSaveLibraryDialog(QWidget* owner, const std::string& firstFolder)
    : QFileDialog(owner, QStringLiteral("选择保存数据的图片库文件"),
                  QString::fromStdString(firstFolder), kLibraryFilter) {
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  setDefaultSuffix(QStringLiteral("TIL"));
  // Overwrite confirmation stays on, so the case-matched file chosen in accept is asked about like
  // any existing file.
  setOption(QFileDialog::DontConfirmOverwrite, false);
}

void TSaveLibraryDialog::accept() {
  const QStringList typed = selectedFiles();
  // Only a single selection is rewritten; otherwise the typed text is accepted unchanged.
  if (typed.size() == 1) {
    const std::string name = typed.first().toStdString();
    const std::string file = editortext::LibraryFileFor(name);
    if (file != name)
      if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(QString::fromStdString(file));
  }
  // Runs after the edit has changed, so Qt's overwrite check and selectedFiles see the rewritten
  // name.
  QFileDialog::accept();
}

std::optional<std::string> TQtDialogs::OpenLibrary(const std::string& firstFolder) {
  QFileDialog dialog(owner_, QStringLiteral("选择打开图片库文件"),
                     QString::fromStdString(firstFolder), kLibraryFilter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  return Run(dialog);
}

std::optional<std::string> TQtDialogs::SaveLibrary(const std::string& firstFolder) {
  TSaveLibraryDialog dialog(owner_, firstFolder);
  return Run(dialog);
}

std::optional<std::string> TQtDialogs::OpenPicture(const std::string& firstFolder) {
  QFileDialog dialog(owner_, QString(), QString::fromStdString(firstFolder),
                     QStringLiteral("Bitmaps (*.bmp)"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  SetUpFileDialog(dialog);
  // A preview of the picture under the cursor, beside the file list.
  auto* preview = new QLabel(&dialog);
  preview->setFixedSize(160, 160);
  preview->setAlignment(Qt::AlignCenter);
  preview->setFrameShape(QFrame::StyledPanel);
  // The preview goes in a new column on row 1, and only when the dialog's layout is a grid.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
    grid->addWidget(preview, 1, grid->columnCount(), Qt::AlignTop);
  QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
    const QImage picture(path);
    // Anything that does not load as an image, such as a folder, clears the preview; an image is
    // fitted to 160x160, so 320x160 shows as 160x80.
    preview->setPixmap(picture.isNull() ? QPixmap()
                                        : QPixmap::fromImage(picture.scaled(
                                              preview->size(), Qt::KeepAspectRatio)));
  });
  return Run(dialog);
}

bool TQtDialogs::Confirm(const std::string& caption, const std::string& text) {
  return ConfirmBox(caption, text);
}

IEditorDialogs::SaveAnswer TQtDialogs::AskSave(const std::string& caption,
                                               const std::string& text) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(caption),
                  QString::fromStdString(text), QMessageBox::NoButton, owner_);
  // The answers read the same whether or not Qt's own Chinese texts are installed.
  QPushButton* save = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
  QPushButton* discard = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
  QPushButton* stay = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
  box.setDefaultButton(save);
  box.setEscapeButton(stay);
  box.exec();
  if (box.clickedButton() == save) return SaveAnswer::Save;
  if (box.clickedButton() == discard) return SaveAnswer::Discard;
  // Any other way of closing the box, Esc included, means Stay.
  return SaveAnswer::Stay;
}

// Walks grapheme clusters so that no break lands inside one. A break follows each piece that is
// not a single blank when a non-blank comes next, so "a b/c" becomes "a b", ZWSP, "/", ZWSP, "c".
QString BreakableAnywhere(const QString& text) {
  QString out;
  // At most one break is added per character, so twice the length is enough.
  out.reserve(text.size() * 2);
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
    const QString piece = text.mid(start, end - start);
    out += piece;
    const bool space = piece.size() == 1 && piece[0].isSpace();
    if (!space && end < text.size() && !text[end].isSpace()) out += kBreakHere;
    start = end;
  }
  return out;
}

void TQtDialogs::ShowError(const std::string& caption, const std::string& text) {
  // The text wraps anywhere, so a long path shows whole inside the box.
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption),
                  BreakableAnywhere(QString::fromStdString(text)), QMessageBox::Ok, owner_);
  // Plain text, so the wrapped message is never guessed to be rich text.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// exec blocks until the box closes, as the interface requires.
void TQtDialogs::RunNameBox(TFrmInput& box) { box.exec(); }
