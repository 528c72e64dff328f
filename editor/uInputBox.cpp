/*
 * Builds a small modal dialog that asks for a group name. Both buttons close it with accept(), but
 * the second one first empties the edit. The result code is therefore the same for both, and only
 * the edit's text tells them apart. Esc and Enter are swallowed, so only the two buttons end it.
 */
#include "editor/uInputBox.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "editor/MyMain.h"

TFrmInput::TFrmInput(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("FrmInput");
  setWindowTitle(QStringLiteral("输入图片组名称"));
  setFont(EditorFont());
  setModal(true);
  // A fixed size suits the absolute geometries of the children below.
  setFixedSize(235, 101);

  Label1 = new QLabel(QStringLiteral("图片组名称："), this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(12, 22, 72, 16);
  Edit1 = new TLimitedEdit(32, false, this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(84, 18, 137, 22);
  Edit1->setText(QStringLiteral("新图片"));
  BitBtn1 = new QPushButton(QStringLiteral("确认输入"), this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(30, 60, 80, 25);
  BitBtn2 = new QPushButton(QStringLiteral("放弃输入"), this);
  BitBtn2->setObjectName("BitBtn2");
  BitBtn2->setGeometry(126, 60, 80, 25);
  // Neither button is the default or the cancel button.
  for (QPushButton* b : {BitBtn1, BitBtn2}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  setTabOrder(Edit1, BitBtn1);
  setTabOrder(BitBtn1, BitBtn2);
  connect(BitBtn1, &QPushButton::clicked, this, &TFrmInput::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TFrmInput::BitBtn2Click);
}

void TFrmInput::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous show events, such as those sent by the window system, are skipped. Only an
  // application-side show centres the box and focuses the edit.
  if (!e->spontaneous()) {
    if (QScreen* screen = QGuiApplication::primaryScreen())
      move(screen->geometry().center() - rect().center());
    FormShow();
  }
}

void TFrmInput::keyPressEvent(QKeyEvent* e) {
  // QDialog closes on Esc and presses a default button on Enter; this box does neither.
  switch (e->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter: e->accept(); return;
    default: QDialog::keyPressEvent(e);
  }
}

void TFrmInput::FormShow() { Edit1->setFocus(Qt::OtherFocusReason); }

void TFrmInput::BitBtn1Click() { accept(); }

void TFrmInput::BitBtn2Click() {
  // Clearing before accept is what marks a cancel: the edit comes back empty.
  Edit1->clear();
  accept();
}
