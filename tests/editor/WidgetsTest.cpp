// The name box, the confirmation box and the editor's own widgets.
#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTranslator>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "editor/ConfirmBox.h"
#include "editor/EditorApp.h"
#include "editor/EditorWidgets.h"
#include "editor/MyMain.h"
#include "editor/uInputBox.h"

class WidgetsTest : public QObject {
  Q_OBJECT
 private slots:
  void nameBoxKeysDoNotCloseIt();
  void nameBoxButtons_data();
  void nameBoxButtons();
  void nameBoxLimitsTyping();
  void confirmBox_data();
  void confirmBox();
  void gridSelectsBeforeEveryMove();
  void gridSizeChangesAreSilent();
  void statusBarIgnoresUnknownPanels();
  void textRules_data();
  void textRules();
  void upperCasing();
  void qtTextsInChinese_data();
  void qtTextsInChinese();
};

void WidgetsTest::nameBoxKeysDoNotCloseIt() {
  TFrmInput box;
  QCOMPARE(box.windowTitle(), QString::fromUtf8("输入图片组名称"));
  QCOMPARE(box.Edit1->text(), QString::fromUtf8("新图片"));
  QCOMPARE(box.size(), QSize(235, 101));
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  QCOMPARE(box.focusWidget(), static_cast<QWidget*>(box.Edit1));
  QVERIFY(!box.Edit1->hasSelectedText());
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QTest::keyClick(box.Edit1, key);
    QVERIFY(box.isVisible());
    QTest::keyClick(&box, key);
    QVERIFY(box.isVisible());
  }
  box.BitBtn1->setFocus();
  QTest::keyClick(box.BitBtn1, Qt::Key_Escape);
  QVERIFY(box.isVisible());
  QCOMPARE(box.Edit1->text(), QString::fromUtf8("新图片"));
}

void WidgetsTest::nameBoxButtons_data() {
  QTest::addColumn<bool>("giveUp");
  QTest::addColumn<QString>("after");
  QTest::newRow("确认输入") << false << "石头";
  QTest::newRow("放弃输入") << true << "";
}

void WidgetsTest::nameBoxButtons() {
  QFETCH(bool, giveUp);
  QFETCH(QString, after);
  TFrmInput box;
  box.Edit1->setText(QString::fromUtf8("石头"));
  QTimer::singleShot(0, &box, [&] {
    QTest::mouseClick(giveUp ? box.BitBtn2 : box.BitBtn1, Qt::LeftButton);
  });
  box.exec();
  QVERIFY(!box.isVisible());
  QCOMPARE(box.Edit1->text(), after);
}

void WidgetsTest::nameBoxLimitsTyping() {
  TFrmInput box;
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  box.Edit1->clear();
  QTest::keyClicks(box.Edit1, QString(40, 'a'));
  QCOMPARE(box.Edit1->text(), QString(32, 'a'));
  // A longer preset is kept whole; typing cannot make it longer.
  box.Edit1->setText(QString(36, 'b'));
  QTest::keyClick(box.Edit1, Qt::Key_C);
  QCOMPARE(box.Edit1->text(), QString(36, 'b'));
  QTest::keyClick(box.Edit1, Qt::Key_Backspace);
  QCOMPARE(box.Edit1->text(), QString(35, 'b'));
}

void WidgetsTest::confirmBox_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<bool>("result");
  QTest::newRow("enter") << "enter" << true;
  QTest::newRow("ok") << "ok" << true;
  QTest::newRow("cancel") << "cancel" << false;
  QTest::newRow("esc") << "esc" << false;
  QTest::newRow("close") << "close" << false;
}

void WidgetsTest::confirmBox() {
  QFETCH(QString, action);
  QFETCH(bool, result);
  QString caption, text;
  bool iconless = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    caption = box->windowTitle();
    text = box->text();
    iconless = box->icon() == QMessageBox::NoIcon;
    if (action == "enter") QTest::keyClick(box, Qt::Key_Return);
    if (action == "esc") QTest::keyClick(box, Qt::Key_Escape);
    if (action == "ok") box->button(QMessageBox::Ok)->click();
    if (action == "cancel") box->button(QMessageBox::Cancel)->click();
    if (action == "close") box->close();
  });
  QCOMPARE(ConfirmBox("确认删除", "将要删除"), result);
  QCOMPARE(caption, QString::fromUtf8("确认删除"));
  QCOMPARE(text, QString::fromUtf8("将要删除"));
  QVERIFY(iconless);
}

void WidgetsTest::gridSelectsBeforeEveryMove() {
  TDrawGrid grid;
  grid.resize(200, 200);
  grid.SetColCount(4);
  grid.SetRowCount(3);
  std::vector<std::string> log;
  grid.OnSelectCell = [&](int c, int r) {
    log.push_back("select " + std::to_string(c) + "," + std::to_string(r) + " from " +
                  std::to_string(grid.Col()) + "," + std::to_string(grid.Row()));
  };
  grid.OnClick = [&](bool onCurrent) {
    log.push_back(std::string("click") + (onCurrent ? " current" : "") + " at " +
                  std::to_string(grid.Col()) + "," + std::to_string(grid.Row()));
  };
  grid.show();
  QVERIFY(QTest::qWaitForWindowExposed(&grid));
  QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.CellRect(2, 1).center());
  QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.CellRect(2, 1).center());
  QTest::keyClick(&grid, Qt::Key_Up);
  QTest::keyClick(&grid, Qt::Key_Up);  // at the top: no move, nothing runs
  grid.SetCol(3);
  grid.SetCol(3);
  QTest::mouseClick(&grid, Qt::LeftButton, {}, QPoint(190, 190));  // outside every cell
  QCOMPARE(log, (std::vector<std::string>{"select 2,1 from 0,0", "click at 2,1",
                                          "click current at 2,1", "select 2,0 from 2,1",
                                          "click at 2,0", "select 3,0 from 2,0",
                                          "click at 3,0"}));
  for (int bad : {-1, 4}) {
    QVERIFY_THROWS_EXCEPTION(EGridIndexError, grid.SetCol(bad));
  }
  QVERIFY_THROWS_EXCEPTION(EGridIndexError, grid.SetRow(3));
  QCOMPARE(grid.Col(), 3);
}

void WidgetsTest::gridSizeChangesAreSilent() {
  TDrawGrid grid;
  grid.SetColCount(5);
  grid.SetRowCount(5);
  grid.SetCol(4);
  grid.SetRow(3);
  int calls = 0;
  grid.OnSelectCell = [&](int, int) { ++calls; };
  grid.OnClick = [&](bool) { ++calls; };
  grid.SetColCount(1);
  grid.SetRowCount(1);
  QCOMPARE(grid.Col(), 0);
  QCOMPARE(grid.Row(), 0);
  QCOMPARE(calls, 0);
}

void WidgetsTest::statusBarIgnoresUnknownPanels() {
  TStatusBar bar({52, 110, 56, 399});
  bar.SetPanelText(3, "x");
  bar.SetPanelText(4, "y");
  bar.SetPanelText(-1, "z");
  QCOMPARE(bar.PanelText(3), QString("x"));
  QCOMPARE(bar.PanelCount(), 4);
}

void WidgetsTest::textRules_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<int>("integer");  // IntDef with fallback -1
  QTest::addColumn<QString>("trimmed");
  QTest::newRow("digits") << "123" << 123 << "123";
  QTest::newRow("blanks and sign") << "  -42" << -42 << "-42";
  QTest::newRow("plus") << "+7" << 7 << "+7";
  QTest::newRow("trailing blank") << "7 " << -1 << "7";
  QTest::newRow("letters") << "1a" << -1 << "1a";
  QTest::newRow("sign alone") << "-" << -1 << "-";
  QTest::newRow("empty") << "" << -1 << "";
  QTest::newRow("int min") << "-2147483648" << INT32_MIN << "-2147483648";
  QTest::newRow("past int max") << "2147483648" << -1 << "2147483648";
  QTest::newRow("controls") << "\t\n x y \r" << -1 << "x y";
}

void WidgetsTest::textRules() {
  QFETCH(QString, input);
  QFETCH(int, integer);
  QFETCH(QString, trimmed);
  QCOMPARE(editortext::IntDef(input.toStdString(), -1), integer);
  QCOMPARE(QString::fromStdString(editortext::Trim(input.toStdString())), trimmed);
}

void WidgetsTest::upperCasing() {
  QCOMPARE(editortext::UpperFileName("/tmp/abc/图库.til"), std::string("/tmp/abc/图库.TIL"));
  QCOMPARE(editortext::UpperFileName("new.til"), std::string("NEW.TIL"));
  QCOMPARE(editortext::AsciiUpper("aé z"), std::string("Aé Z"));
}

void WidgetsTest::qtTextsInChinese_data() {
  QTest::addColumn<bool>("installed");  // Qt's own translations folder, or one without them
  QTest::newRow("Qt's translations") << true;
  QTest::newRow("no translations") << false;
}

void WidgetsTest::qtTextsInChinese() {
  QFETCH(bool, installed);
  const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (installed && !QFile::exists(qtFolder + "/qtbase_zh_CN.qm"))
    QSKIP("Qt's Chinese texts are not installed (qt6-translations-l10n)");
  QTemporaryDir empty;
  QVERIFY(empty.isValid());
  SetUpEditorApplication(*qApp, installed ? qtFolder : empty.path());
  QCOMPARE(QApplication::applicationName(), QString::fromUtf8("Quendarith图库编辑工具"));

  // The message boxes' buttons and the file dialogs' labels.
  QMessageBox box(QMessageBox::NoIcon, "t", "x", QMessageBox::Ok | QMessageBox::Cancel);
  QFileDialog dialog(nullptr, "t");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const QStringList shown{box.button(QMessageBox::Ok)->text(),
                          box.button(QMessageBox::Cancel)->text(),
                          dialog.labelText(QFileDialog::LookIn),
                          dialog.labelText(QFileDialog::FileName),
                          dialog.labelText(QFileDialog::Accept)};
  const QStringList chinese{QString::fromUtf8("确定"), QString::fromUtf8("取消"),
                            QString::fromUtf8("查找范围："), QString::fromUtf8("文件名称(&N)："),
                            QString::fromUtf8("打开(&O)")};
  const QStringList qtOwn{"OK", "Cancel", "Look in:", "File &name:", "&Open"};
  QCOMPARE(shown, installed ? chinese : qtOwn);
  // The translator belongs to the application; deleting it restores Qt's texts for the tests
  // that follow.
  qDeleteAll(qApp->findChildren<QTranslator*>());
}

QTEST_MAIN(WidgetsTest)
#include "WidgetsTest.moc"
