// The name box, the confirmation box and the editor's own widgets.
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QDir>
#include <QFileDialog>
#include <QFontInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QTreeView>
#include <QTemporaryDir>
#include <QTranslator>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "editor/ConfirmBox.h"
#include "editor/EditorDialogs.h"
#include "editor/EditorApp.h"
#include "editor/EditorWidgets.h"
#include "editor/MyMain.h"
#include "editor/uInputBox.h"
#include "EditorFixture.h"

class WidgetsTest : public QObject {
  Q_OBJECT
  // Qt's file dialogs keep their state in the user's settings: here in a folder of the run's own,
  // made when the tests start (listing them with -functions makes none).
  std::optional<QTemporaryDir> settings_;
 private slots:
  void initTestCase() { qputenv("XDG_CONFIG_HOME", settings_.emplace().path().toLocal8Bit()); }
  void nameBoxKeysDoNotCloseIt();
  void nameBoxButtons_data();
  void nameBoxButtons();
  void nameBoxLimitsTyping();
  void confirmBox_data();
  void confirmBox();
  void saveQuestionBox_data();
  void saveQuestionBox();
  void errorBoxShowsLongPathsWhole();
  void gridSelectsBeforeEveryMove();
  void gridSizeChangesAreSilent();
  void gridWithoutCells();
  void statusBarIgnoresUnknownPanels();
  void statusBarShowsLongTextsWhole();
  void statusLinesDrawWhole_data();
  void statusLinesDrawWhole();
  void textRules_data();
  void textRules();
  void upperCasing();
  void libraryFileFor_data();
  void libraryFileFor();
  void nameRules_data();
  void nameRules();
  void errorTextsInChinese();
  void fileDialogColumnsReadWhole();
  void saveDialogTakesTheFileOfAnyCase();
  void withoutDisplayExitsOne_data();
  void withoutDisplayExitsOne();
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

void WidgetsTest::saveQuestionBox_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<int>("answer");
  using A = IEditorDialogs::SaveAnswer;
  QTest::newRow("是") << "是" << int(A::Save);
  QTest::newRow("否") << "否" << int(A::Discard);
  QTest::newRow("取消") << "取消" << int(A::Stay);
  QTest::newRow("enter") << "enter" << int(A::Save);
  QTest::newRow("esc") << "esc" << int(A::Stay);
  QTest::newRow("close") << "close" << int(A::Stay);
}

// The question before unsaved edits are lost: its three answers in Chinese whatever Qt's own
// texts are, 是 the default, Esc and closing the box stay.
void WidgetsTest::saveQuestionBox() {
  QFETCH(QString, action);
  QFETCH(int, answer);
  QString caption, text;
  QStringList buttons;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    caption = box->windowTitle();
    text = box->text();
    for (QAbstractButton* b : box->findChildren<QPushButton*>()) buttons << b->text();
    const QString out = QString::fromLocal8Bit(qgetenv("ORDRAKE_PNG_DIR"));
    if (action == "是" && !out.isEmpty()) box->grab().save(out + "/pavimo-save-question.png");
    if (action == "enter") QTest::keyClick(box, Qt::Key_Return);
    if (action == "esc") QTest::keyClick(box, Qt::Key_Escape);
    if (action == "close") box->close();
    for (QAbstractButton* b : box->findChildren<QPushButton*>())
      if (b->text() == action) {
        b->click();
        break;
      }
  });
  TQtDialogs dialogs;
  const std::string question = "图片组( 地面\\沙地 )的图片属性已修改，尚未存盘。\n退出之前是否存盘？";
  QCOMPARE(int(dialogs.AskSave("Quendarith图库编辑工具", question)), answer);
  QCOMPARE(caption, QString::fromUtf8("Quendarith图库编辑工具"));
  QCOMPARE(text, QString::fromStdString(question));
  buttons.sort();
  QStringList expected{QString::fromUtf8("是"), QString::fromUtf8("否"), QString::fromUtf8("取消")};
  expected.sort();
  QCOMPARE(buttons, expected);
}

// A path 970 characters deep has no blank to wrap at: the box wraps it anywhere, so every line
// stays inside the box and the box inside the screen.
void WidgetsTest::errorBoxShowsLongPathsWhole() {
  QString path;
  for (int i = 0; path.size() < 970; ++i) path += "/" + QString(185, QChar('a' + i));  // names as long as a folder name may be
  path += "/t.TIL";
  const QString text = QString::fromUtf8("打开图库失败：文件\n") + path +
                       QString::fromUtf8("\n不是图库文件，未做任何修改。");
  bool checked = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(box);
    const auto close = qScopeGuard([box] { box->done(0); });
    auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    QVERIFY(label);
    QCOMPARE(box->text().remove(kBreakHere), text);
    QCOMPARE(box->windowTitle(), QString::fromUtf8("Quendarith图库编辑工具"));
    QVERIFY(box->width() <= box->screen()->availableGeometry().width());
    QVERIFY(box->rect().contains(label->geometry()));
    // All of the text's ink is in the label: as much as its lines drawn each on one long line.
    const QFontMetrics metrics(label->font());
    int inkWhole = 0;
    for (const QString& line : text.split('\n')) {
      QImage strip(metrics.horizontalAdvance(line) + 8, metrics.height() + 4,
                   QImage::Format_RGB32);
      strip.fill(label->palette().color(QPalette::Window));
      QPainter p(&strip);
      p.setFont(label->font());
      p.setPen(label->palette().color(QPalette::WindowText));
      p.drawText(QPoint(4, 2 + metrics.ascent()), line);
      p.end();
      inkWhole += EditorFixture::Ink(strip);
    }
    const int inkShown = EditorFixture::Ink(label->grab().toImage());
    QVERIFY2(inkShown > inkWhole * 95 / 100 && inkShown < inkWhole * 105 / 100,
             qPrintable(QString("ink shown %1, whole %2").arg(inkShown).arg(inkWhole)));
    const QString out = QString::fromLocal8Bit(qgetenv("ORDRAKE_PNG_DIR"));
    if (!out.isEmpty()) QVERIFY(box->grab().save(out + "/pavimo-error-long-path.png"));
    checked = true;
  });
  TQtDialogs dialogs;
  dialogs.ShowError("Quendarith图库编辑工具", text.toStdString());
  QVERIFY(checked);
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

// A grid emptied of its cells draws black only and takes no move from the mouse or the keys.
void WidgetsTest::gridWithoutCells() {
  TDrawGrid grid;
  grid.resize(200, 200);
  grid.SetColCount(4);
  grid.SetRowCount(3);
  grid.SetCol(2);
  grid.SetColCount(0);
  grid.SetRowCount(0);
  QCOMPARE(grid.Col(), 0);
  QCOMPARE(grid.Row(), 0);
  int calls = 0;
  grid.OnSelectCell = [&](int, int) { ++calls; };
  grid.OnClick = [&](bool) { ++calls; };
  grid.OnDrawCell = [&](QPainter&, int, int, const QRect&) { ++calls; };
  grid.show();
  QVERIFY(QTest::qWaitForWindowExposed(&grid));
  for (Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Up})
    QTest::keyClick(&grid, key);
  QTest::mouseClick(&grid, Qt::LeftButton, {}, QPoint(10, 10));
  const QImage shot = grid.grab().toImage();
  int other = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) other += (shot.pixel(x, y) & 0xFFFFFFu) != 0;
  QCOMPARE(other, 0);
  QCOMPARE(calls, 0);
  QVERIFY_THROWS_EXCEPTION(EGridIndexError, grid.SetCol(0));
}

void WidgetsTest::statusBarIgnoresUnknownPanels() {
  TStatusBar bar({52, 110, 56, 399});
  bar.SetPanelText(3, "x");
  bar.SetPanelText(4, "y");
  bar.SetPanelText(-1, "z");
  QCOMPARE(bar.PanelText(3), QString("x"));
  QCOMPARE(bar.PanelCount(), 4);
}

// A text wider than its panel wraps, also where it has no word boundary, and the bar grows to
// show every line; past the most lines the bar shows, the panel's tool tip holds the whole
// text. A short text takes one line again.
void WidgetsTest::statusBarShowsLongTextsWhole() {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* above = new QWidget(&window);
  column->addWidget(above, 1);
  auto* bar = new TStatusBar({52, 110, 56, 399}, &window);
  column->addWidget(bar);
  window.resize(632, 300);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  auto* panel = bar->findChild<QWidget*>("Panel3");
  const int lineSpacing = QFontMetrics(panel->font()).lineSpacing();
  QCOMPARE(bar->height(), 20);

  const QString path = "/" + QString(150, 'a') + ".TIL";  // no place to break but anywhere
  bar->SetPanelText(3, path);
  QCoreApplication::processEvents();
  const int lines = bar->height() / lineSpacing;
  QVERIFY2(lines >= 2 && lines < TStatusBar::kMaxLines, qPrintable(QString::number(lines)));
  QVERIFY(bar->geometry().bottom() < window.height());
  QCOMPARE(panel->toolTip(), QString());
  QCOMPARE(bar->PanelText(3), path);

  // 3,000 characters take 8 lines: the panel draws 8 lines of text, and the bar is high enough
  // for 8 lines as far apart as it draws them and not for 9.
  const QString huge(3000, QChar(0x6797));
  bar->SetPanelText(3, huge);
  QCoreApplication::processEvents();
  const QImage shot = panel->grab(panel->contentsRect()).toImage();
  std::vector<int> bandTops;
  for (int y = 0, inked = false; y < shot.height(); ++y) {
    bool ink = false;
    for (int x = 0; x < shot.width() && !ink; ++x) ink = qGray(shot.pixel(x, y)) < 128;
    if (ink && !inked) bandTops.push_back(y);
    inked = ink;
  }
  QCOMPARE(bandTops.size(), size_t(8));
  const int pitch = bandTops[1] - bandTops[0];
  QVERIFY(pitch >= lineSpacing);
  QVERIFY2(bar->height() >= 8 * pitch && bar->height() < 9 * pitch,
           qPrintable(QString("%1 high, lines %2 apart").arg(bar->height()).arg(pitch)));
  QCOMPARE(panel->toolTip(), huge);

  bar->SetPanelText(3, "x");
  QCoreApplication::processEvents();
  QCOMPARE(bar->height(), 20);
  QCOMPARE(panel->toolTip(), QString());
}

// Every line of a long status draws whole, parts below the baseline too: each underscore of a
// path of Chinese and ASCII names over 8 lines shows, as on one unwrapped line, in the editor's
// font and in fonts whose glyphs need more room than their line spacing gives.
void WidgetsTest::statusLinesDrawWhole_data() {
  QTest::addColumn<QFont>("font");
  QTest::addColumn<QString>("png");  // the file name the panel is kept under
  auto sized = [](const char* family, int pixels) {
    QFont font(QString::fromUtf8(family));
    font.setPixelSize(pixels);
    return font;
  };
  QTest::newRow("the editor's font") << EditorFont() << "pavimo-status-underscores";
  // Lines 1 pixel closer than its glyphs are high.
  QTest::newRow("the editor's font family at 15 pixels")
      << sized("AR PL UMing CN", 15) << "pavimo-status-underscores-15px";
  // Its Chinese, and the letters beside it, from a fallback font higher than it.
  QTest::newRow("a Latin font with a Chinese fallback")
      << sized("DejaVu Sans Mono", 14) << "pavimo-status-underscores-fallback";
}

void WidgetsTest::statusLinesDrawWhole() {
  QFETCH(QFont, font);
  QFETCH(QString, png);
  if (font.families().size() <= 1)  // one family asked for: it is the one drawing
    QVERIFY2(QFontInfo(font).family() == font.family(), qPrintable(font.family() + " installed"));
  QWidget window;
  window.setFont(font);
  auto* column = new QVBoxLayout(&window);
  column->addWidget(new QWidget(&window), 1);
  auto* bar = new TStatusBar({52, 110, 56, 399}, &window);
  column->addWidget(bar);
  window.resize(632, 434);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  auto* panel = bar->findChild<QWidget*>("Panel3");
  const QFontMetrics metrics(panel->font());
  // The underscores' ink is what the text has and the same text with a letter of the same
  // width in their place has not: the lines wrap the same way.
  QChar letter;
  for (QChar c : QStringLiteral("xaonmeuv"))
    if (metrics.horizontalAdvance(c) == metrics.horizontalAdvance(QChar('_'))) {
      letter = c;
      break;
    }
  QVERIFY2(!letter.isNull(), "a letter as wide as the underscore");
  // The text a Save As into a missing folder shows, its folder as deep as 8 lines hold.
  auto saveAsText = [](int depth) {
    static const char* const names[] = {"备份_文件夹", "第二份_图库的副本", "存档_2026_12_16",
                                        "old_版本_库", "地图_tiles_备份", "最后_一次_保存",
                                        "用户_data_备份", "第三_copy_库", "关卡_levels_一",
                                        "草地_sand_水面", "砖墙_钢板", "树林_trees"};
    QString folder = QString::fromUtf8("/home/测试_用户");
    for (int i = 0; i < depth; ++i) folder += "/" + QString::fromUtf8(names[i % 12]);
    folder += "/nonexistent_folder_abc";
    return QString::fromUtf8(" 另储新档( ") + folder + QString::fromUtf8("/X.TIL )失败：文件夹 ") +
           folder + QString::fromUtf8(" 不存在，仍编辑原图库！");
  };
  int depth = 0;
  for (;; ++depth) {
    bar->SetPanelText(3, saveAsText(depth + 1));
    if (!panel->toolTip().isEmpty()) break;  // more than 8 lines: cut
  }
  const QString text = saveAsText(depth);
  QString lettered = text;
  lettered.replace('_', letter);

  auto shown = [&](const QString& t) {
    bar->SetPanelText(3, t);
    QCoreApplication::processEvents();
    return panel->grab(panel->rect()).toImage();
  };
  const QImage withLines = shown(text), withLetters = shown(lettered);
  QVERIFY2(metrics.horizontalAdvance(text) > 7 * panel->width(), "the text takes 8 lines");
  QCOMPARE(panel->toolTip(), QString());  // not cut: every underscore is in the panel
  auto oneLine = [&](const QString& t) {
    QImage strip(metrics.horizontalAdvance(t) + 8, 3 * metrics.height(), QImage::Format_RGB32);
    strip.fill(Qt::white);
    QPainter p(&strip);
    p.setFont(panel->font());
    p.setPen(Qt::black);
    p.drawText(QPoint(4, metrics.height() + metrics.ascent()), t);
    return strip;
  };
  // The pixels inked in a and not in b, black on white.
  auto only = [](const QImage& a, const QImage& b) {
    QImage out(a.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if (qGray(a.pixel(x, y)) < 128 && qGray(b.pixel(x, y)) >= 128) out.setPixel(x, y, 0);
    return out;
  };
  // Each underscore is one mark of its own: 4-connected inked pixels.
  auto marks = [](QImage image) {
    int count = 0;
    for (int y0 = 0; y0 < image.height(); ++y0)
      for (int x0 = 0; x0 < image.width(); ++x0) {
        if (qGray(image.pixel(x0, y0)) >= 128) continue;
        ++count;
        std::vector<QPoint> todo{{x0, y0}};
        image.setPixel(x0, y0, 0xFFFFFFFFu);
        while (!todo.empty()) {
          const QPoint at = todo.back();
          todo.pop_back();
          for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const QPoint next = at + step;
            if (!image.rect().contains(next) || qGray(image.pixel(next)) >= 128) continue;
            image.setPixel(next, 0xFFFFFFFFu);
            todo.push_back(next);
          }
        }
      }
    return count;
  };
  const QImage underscores = only(withLines, withLetters);
  const QImage whole = only(oneLine(text), oneLine(lettered));
  const QString out = QString::fromLocal8Bit(qgetenv("ORDRAKE_PNG_DIR"));
  if (!out.isEmpty()) {
    QVERIFY(withLines.save(out + "/" + png + ".png", "PNG"));
    QVERIFY(underscores.save(out + "/" + png + "-underscores.png", "PNG"));
  }
  QVERIFY(EditorFixture::Ink(underscores) > 0);
  QCOMPARE(marks(whole), int(text.count('_')));
  QCOMPARE(marks(underscores), int(text.count('_')));

  // And no line reaches into the next: the lines' underscores lie at least as far apart as a
  // line of the text is high in the fonts that draw it.
  QTextLayout layout(text, panel->font());
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(1e6);
  layout.endLayout();
  const int lineHeight = int(std::ceil(line.height()));
  std::vector<int> rows;  // the first row of each line's underscores
  for (int y = 0; y < underscores.height(); ++y) {
    bool ink = false;
    for (int x = 0; x < underscores.width() && !ink; ++x)
      ink = qGray(underscores.pixel(x, y)) < 128;
    if (ink && (rows.empty() || y > rows.back() + 2)) rows.push_back(y);
  }
  QCOMPARE(rows.size(), size_t(8));
  for (size_t i = 1; i < rows.size(); ++i)
    QVERIFY2(rows[i] - rows[i - 1] >= lineHeight,
             qPrintable(QString("lines %1 apart, %2 high").arg(rows[i] - rows[i - 1])
                            .arg(lineHeight)));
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

void WidgetsTest::upperCasing() { QCOMPARE(editortext::AsciiUpper("aé z"), std::string("Aé Z")); }

void WidgetsTest::libraryFileFor_data() {
  QTest::addColumn<QString>("chosen");
  QTest::addColumn<QString>("file");  // the file the name stands for, in the same folder
  QTest::newRow("existing name") << "lower.til" << "lower.til";
  QTest::newRow("another case of an existing name") << "LOWER.TIL" << "lower.til";
  QTest::newRow("mixed case") << "Lower.Til" << "lower.til";
  QTest::newRow("Chinese name, small extension") << "图库.til" << "图库.TIL";
  QTest::newRow("new name keeps its small letters") << "mylib.til" << "mylib.til";
  QTest::newRow("new name keeps its capitals") << "MyLib.TIL" << "MyLib.TIL";
  QTest::newRow("a folder is no file") << "SUB" << "SUB";
}

void WidgetsTest::libraryFileFor() {
  QFETCH(QString, chosen);
  QFETCH(QString, file);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const std::string folder = dir.path().toStdString() + "/";
  for (const char* name : {"lower.til", "图库.TIL"}) {
    QFile f(QString::fromStdString(folder) + QString::fromUtf8(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
  }
  QVERIFY(QDir(dir.path()).mkdir("sub"));
  QCOMPARE(QString::fromStdString(editortext::LibraryFileFor(folder + chosen.toStdString())),
           QString::fromStdString(folder) + file);
}

void WidgetsTest::nameRules_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("fault");  // editortext::NameFault
  const int none = int(editortext::NameFault::None), tooLong = int(editortext::NameFault::TooLong),
            forbidden = int(editortext::NameFault::ForbiddenChar);
  QTest::newRow("empty") << "" << none;
  QTest::newRow("31 Chinese characters") << QString(31, QChar(0x6797)) << none;
  QTest::newRow("32 Chinese characters") << QString(32, QChar(0x6797)) << tooLong;
  QTest::newRow("36 letters") << QString(36, 'A') << tooLong;
  // A character outside the basic plane takes two UTF-16 units.
  QTest::newRow("15 pairs and one") << QString("a") + QString::fromUtf8("😀").repeated(15) << none;
  QTest::newRow("16 pairs") << QString::fromUtf8("😀").repeated(16) << tooLong;
  for (const char* bad : {"a\\b", "a/b", "a:b", "a!b"}) QTest::newRow(bad) << bad << forbidden;
  QTest::newRow("NUL inside") << QString("a") + QChar(0) + "b" << forbidden;
  QTest::newRow("long and forbidden") << QString(40, 'x') + "/" << forbidden;
}

void WidgetsTest::nameRules() {
  QFETCH(QString, name);
  QFETCH(int, fault);
  QCOMPARE(int(editortext::CheckName(name.toStdString())), fault);
}

void WidgetsTest::errorTextsInChinese() {
  QCOMPARE(editortext::ChineseErrorText("Stream read error"), std::string("读取数据流出错"));
  QCOMPARE(editortext::ChineseErrorText("Bitmap image is not valid"), std::string("位图图像无效"));
  QCOMPARE(editortext::ChineseErrorText("图片太小！"), std::string("图片太小！"));
  QCOMPARE(std::string(EGridIndexError().what()), std::string("表格索引超出范围"));
}

namespace {
// The dialog's detail view once the folder has been listed.
QTreeView* ListedView(QFileDialog& dialog, int rows) {
  auto* view = dialog.findChild<QTreeView*>("treeView");
  if (!view) return nullptr;
  if (!QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) >= rows; }, 5000))
    return nullptr;
  QTest::qWait(100);
  return view;
}
}  // namespace

void WidgetsTest::fileDialogColumnsReadWhole() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  QFile file(dir.path() + "/" + QString::fromUtf8("图库.TIL"));
  QVERIFY(file.open(QIODevice::WriteOnly));
  QVERIFY(file.write(QByteArray(43000, 'x')) == 43000);  // "42.0 KiB"
  file.close();
  SetUpEditorApplication(*qApp);  // Qt's Chinese texts when installed
  TSaveLibraryDialog dialog(nullptr, dir.path().toStdString());
  SetUpFileDialog(dialog);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  QTreeView* view = ListedView(dialog, 1);
  QVERIFY(view);
  QCOMPARE(view->model()->rowCount(view->rootIndex()), 1);
  const QString out = QString::fromLocal8Bit(qgetenv("ORDRAKE_PNG_DIR"));
  if (!out.isEmpty()) QVERIFY(dialog.grab().save(out + "/pavimo-save-dialog.png", "PNG"));
  // Size, type and date columns are at least as wide as their header and their cells need.
  QHeaderView* header = view->header();
  QStyleOptionViewItem option;
  option.initFrom(view);
  option.font = view->font();
  option.fontMetrics = view->fontMetrics();
  for (int c = 1; c < header->count(); ++c) {
    if (header->isSectionHidden(c)) continue;
    const QModelIndex cell = view->model()->index(0, c, view->rootIndex());
    const int needed = std::max(view->itemDelegateForIndex(cell)->sizeHint(option, cell).width(),
                                header->sectionSizeHint(c));
    QVERIFY2(header->sectionSize(c) >= needed,
             qPrintable(QString("column %1: %2 < %3").arg(c).arg(header->sectionSize(c)).arg(needed)));
  }
  QVERIFY(header->sectionSize(0) >= 200);  // the name keeps room
  qDeleteAll(qApp->findChildren<QTranslator*>());
}

void WidgetsTest::saveDialogTakesTheFileOfAnyCase() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString existing = dir.path() + "/lower.til";
  {
    QFile f(existing);
    QVERIFY(f.open(QIODevice::WriteOnly));
  }
  TSaveLibraryDialog dialog(nullptr, dir.path().toStdString());
  SetUpFileDialog(dialog);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  QVERIFY(ListedView(dialog, 1));
  auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
  QVERIFY(edit);
  edit->setText("LOWER.TIL");
  // The dialog asks whether to replace the existing file; the answer is yes.
  bool asked = false;
  QTimer::singleShot(100, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    asked = true;
    box->button(QMessageBox::Yes)->click();
  });
  dialog.accept();
  QVERIFY(asked);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(dialog.selectedFiles(), QStringList{existing});
  QVERIFY(!QFile::exists(dir.path() + "/LOWER.TIL"));
}

void WidgetsTest::withoutDisplayExitsOne_data() {
  QTest::addColumn<QString>("display");  // DISPLAY, or none at all when empty
  QTest::newRow("no display named") << "";
  QTest::newRow("a display nobody serves") << ":4987";
}

void WidgetsTest::withoutDisplayExitsOne() {
  QFETCH(QString, display);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  if (!display.isEmpty()) env.insert("DISPLAY", display);
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(dir.path());
  program.start(PAVIMO_PROGRAM, {});
  QVERIFY(program.waitForFinished(30000));
  const QString err = QString::fromLocal8Bit(program.readAllStandardError());
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);  // no abort
  QCOMPARE(program.exitCode(), 1);
  QVERIFY2(err.contains("Pavimo: this program needs a display"), qPrintable(err));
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
