#pragma once
// The name box: a modal dialog that asks for a picture-group name. Enter and Esc do not close
// it; "确认输入" closes it keeping the text, "放弃输入" empties the text first. Its caller reads
// Edit1's text afterwards; an empty text (after trimming) means the user gave up.
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "editor/EditorWidgets.h"

class TFrmInput : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmInput(QWidget* parent = nullptr);
  QLabel* Label1;
  TLimitedEdit* Edit1;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

  void FormShow();
  void BitBtn1Click();
  void BitBtn2Click();

 protected:
  void showEvent(QShowEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
};
