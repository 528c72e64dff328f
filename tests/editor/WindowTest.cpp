// The main window: start states, tree clicks, the tile grid and the attribute box.
#include <QDir>
#include <QTreeWidgetItemIterator>

#include "EditorFixture.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

std::vector<bool> EnabledButtons(TMainForm& w) {
  return {w.btnAddType->isEnabled(), w.btnDelType->isEnabled(), w.btnAddBMP->isEnabled(),
          w.btnDelBMP->isEnabled(),  w.btnMend->isEnabled(),    w.btnSave->isEnabled(),
          w.btnExit->isEnabled()};
}

bool AllMenuEntriesEnabled(TMainForm& w) {
  for (QAction* a : {w.mnuNew, w.mnuOpen, w.mnRestore, w.mnSaveAs, w.mnuExit, w.N4, w.N5,
                     w.mnuAdd, w.mnuRemove, w.mnAutoExpand})
    if (!a->isEnabled()) return false;
  return true;
}

// A library of two categories: "山地" with groups "石头" (8 x 6) and "草" (2 x 3), and "WATER"
// with group "lake" (1 x 2).
void WriteSampleLibrary(EditorFixture& f) {
  f.WriteGroup(f.LibraryPath(), "山地", "石头", 6, 8, 1, [](int r, int c) {
    TileValues s;
    s.rgb = TileColour(1, r, c);
    s.attributes = uint8_t((r + c) % 4);
    s.life = 1000 + 10 * (8 * r + c);
    return s;
  });
  f.WriteGroup(f.LibraryPath(), "山地", "草", 3, 2, 2);
  f.WriteGroup(f.LibraryPath(), "WATER", "lake", 1, 2, 3);
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT
 private slots:
  void startsWithoutLibrary();
  void startsWithLibrary();
  void buttonsFollowTheLevelClicked_data();
  void buttonsFollowTheLevelClicked();
  void clickOnBlankTreeAreaRunsTheTreeClick();
  void loadsAGroupIntoTheGrid();
  void currentCellMarkShowsOverOpaqueTiles();
  void gridMovesStoreTheCellLeft();
  void tileNodeClicks();
  void reloadRulesForGroupClicks();
  void groupWithoutTiles();
  void lifeSpin_data();
  void lifeSpin();
  void lifeEditLimitsTypingOnly();
  void shellPassTickSwitchesTheLifeControls();
  void selectedNodeShowsIconZero();
  void autoExpand();
  void highlightStaysOnTheNodeActedOn();
  void autoExpandKeepsTheClickedNode_data();
  void autoExpandKeepsTheClickedNode();
  void otherButtonsLeaveTheCurrentNode_data();
  void otherButtonsLeaveTheCurrentNode();
  void unreadableTileStopsTheLoad();
  void groupsThatAreNotFullRectangles();
  void rendersChineseTexts();
};

void WindowTest::startsWithoutLibrary() {
  EditorFixture f;
  TMainForm& w = f.Open();
  QCOMPARE(w.windowTitle(), U("“Marvolet”图片编辑程序 ") + QString::fromStdString(f.LibraryPath()));
  QCOMPARE(w.tvw->topLevelItemCount(), 1);
  QCOMPARE(w.tvw->topLevelItem(0)->text(0), U("Marvolet地图库"));
  QCOMPARE(w.tvw->topLevelItem(0)->childCount(), 0);
  QCOMPARE(w.tvw->currentItem(), w.tvw->topLevelItem(0));
  QCOMPARE(EnabledButtons(w), (std::vector<bool>{true, false, false, false, false, false, true}));
  QVERIFY(AllMenuEntriesEnabled(w));
  QCOMPARE(f.Status(0), std::string("图片大小"));
  QCOMPARE(f.Status(1), std::string());
  QCOMPARE(f.Status(2), std::string("提示信息"));
  QCOMPARE(f.Status(3), std::string());
  // No group loaded: the grid has no cells that could be taken for tiles.
  QCOMPARE(w.sgTile->ColCount(), 0);
  QCOMPARE(w.sgTile->RowCount(), 0);
  QCOMPARE(w.edLife->text(), U("999000"));
  QVERIFY(w.chkBulletCanPass->isChecked());
  QVERIFY(!w.chkTankCanPass->isChecked());
  QVERIFY(!w.edLife->isEnabled() && !w.lbLife->isEnabled() && !w.btnLifeUD->isEnabled());
  QVERIFY(w.Image1->Picture.isNull());
  QVERIFY(!w.mnAutoExpand->isChecked());
  QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.tvw));
  QCOMPARE(w.size().width(), 632);
  QVERIFY(f.Dialogs.Calls.empty());
  QCOMPARE(f.Beeps, 0);
}

void WindowTest::startsWithLibrary() {
  EditorFixture f;
  WriteSampleLibrary(f);
  TMainForm& w = f.Open();
  QTreeWidgetItem* root = f.Node("");
  QVERIFY(root->isExpanded());
  QCOMPARE(root->childCount(), 2);
  QVERIFY(f.Node("山地/石头/0507"));
  QCOMPARE(f.ChildTexts("山地/草"),
           (std::vector<std::string>{"0000", "0001", "0100", "0101", "0200", "0201"}));
  QCOMPARE(f.ChildTexts("WATER/lake"), (std::vector<std::string>{"0000", "0001"}));
  // Storage marker and icon index by level.
  for (QTreeWidgetItemIterator it(w.tvw); *it; ++it) {
    const int level = treenode::Level(*it);
    QCOMPARE(treenode::Data(*it), intptr_t(level == 1 || level == 2 ? 1 : 0));
    QCOMPARE(treenode::ImageIndex(*it), level == 3 ? 2 : 1);
  }
  QCOMPARE(w.tvw->currentItem(), root);
  QVERIFY(w.CurGroupNode == nullptr);
  QCOMPARE(Tiles->Count(), 0);
}

void WindowTest::buttonsFollowTheLevelClicked_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("enabled");  // AddType DelType AddBMP DelBMP Mend Save Exit
  QTest::newRow("root") << "" << "1000001";
  QTest::newRow("category") << "山地" << "0110001";
  QTest::newRow("group") << "山地/草" << "0001111";
  QTest::newRow("tile of the loaded group") << "山地/草/0101" << "0000011";
  // A tile of a group not loaded selects and loads its group.
  QTest::newRow("tile of another group") << "WATER/lake/0001" << "0001111";
}

void WindowTest::buttonsFollowTheLevelClicked() {
  QFETCH(QString, path);
  QFETCH(QString, enabled);
  EditorFixture f;
  WriteSampleLibrary(f);
  TMainForm& w = f.Open();
  f.ClickNode("山地/草");
  f.ClickNode(path.toStdString());
  QString got;
  for (bool b : EnabledButtons(w)) got += b ? '1' : '0';
  QCOMPARE(got, enabled);
  QVERIFY(AllMenuEntriesEnabled(w));
}

void WindowTest::clickOnBlankTreeAreaRunsTheTreeClick() {
  EditorFixture f;
  WriteSampleLibrary(f);
  TMainForm& w = f.Open();
  // Moving the selection by code (as the keyboard would) changes nothing until a click.
  w.tvw->setCurrentItem(f.Node("WATER/lake"));
  QVERIFY(w.btnAddType->isEnabled());
  QVERIFY(w.CurGroupNode == nullptr);
  QTest::mouseClick(w.tvw->viewport(), Qt::LeftButton, {},
                    QPoint(100, w.tvw->viewport()->height() - 5));
  QCOMPARE(w.CurGroupNode, f.Node("WATER/lake"));
  QVERIFY(w.btnMend->isEnabled() && !w.btnAddType->isEnabled());
  QCOMPARE(f.Status(1), std::string("2*1"));
}

void WindowTest::loadsAGroupIntoTheGrid() {
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 6, 8, 0, [](int r, int c) {
    TileValues s;
    s.rgb = TileColour(0, r, c);
    s.attributes = uint8_t(c % 4);
    s.life = 100 * (8 * r + c);
    return s;
  });
  // The first tile: left half black (transparent in the grid), right half red.
  {
    const std::string saved = TileLibFile;
    TTile t;
    for (int y = 0; y < 32; ++y)
      for (int x = 16; x < 32; ++x) t.Bitmap.SetPixelRGB(x, y, 0xFF0000);
    t.Path = "C\\G\\0000";
    QVERIFY(t.SaveToLibrary(false));
    TileLibFile = saved;
  }
  TMainForm& w = f.Open();
  f.ClickNode("C/G");
  QCOMPARE(f.Status(1), std::string("8*6"));
  QCOMPARE(w.sgTile->ColCount(), 8);
  QCOMPARE(w.sgTile->RowCount(), 6);
  QCOMPARE(w.sgTile->Col(), 0);
  QCOMPARE(w.sgTile->Row(), 0);
  QCOMPARE(f.Status(3), std::string("选择第 1 张图片 X=0 Y=0"));
  QCOMPARE(Tiles->Count(), 48);
  QCOMPARE(Tiles->GetTile(13)->Path, std::string("C\\G\\0105"));
  QCOMPARE(w.Image1->Picture.pixel(63, 10) & 0xFFFFFFu, 0xFF0000u);
  QCOMPARE(w.Image1->Picture.pixel(5, 10) & 0xFFFFFFu, 0u);  // no transparency at double size

  f.ClickCell(2, 1);
  QCOMPARE(f.Status(3), std::string("选择第 11 张图片 X=2 Y=1"));
  QCOMPARE(w.edLife->text(), U("1000"));
  QVERIFY(w.chkBulletCanPass->isChecked() && !w.chkTankCanPass->isChecked());
  QCOMPARE(w.Image1->Picture.pixel(30, 30) & 0xFFFFFFu, TileColour(0, 1, 2));

  // The drawing: tiles over black, and over navy in the current cell where they are black.
  QImage shot = w.sgTile->grab().toImage();
  const QRect current = w.sgTile->CellRect(2, 1);
  QCOMPARE(shot.pixel(current.center()) & 0xFFFFFFu, TileColour(0, 1, 2));
  const QRect first = w.sgTile->CellRect(0, 0);
  QCOMPARE(shot.pixel(first.left() + 4, first.top() + 4) & 0xFFFFFFu, 0u);
  QCOMPARE(shot.pixel(first.left() + 24, first.top() + 4) & 0xFFFFFFu, 0xFF0000u);
  f.ClickCell(0, 0);
  shot = w.sgTile->grab().toImage();
  QCOMPARE(shot.pixel(first.left() + 4, first.top() + 4) & 0xFFFFFFu, 0x000080u);
  QCOMPARE(f.Beeps, 0);
}

namespace {
// The pixels of a cell's outermost ring that differ from colour.
int RingPixelsOtherThan(const QImage& shot, const QRect& cell, uint32_t colour) {
  int other = 0;
  for (int y = cell.top(); y <= cell.bottom(); ++y)
    for (int x = cell.left(); x <= cell.right(); ++x) {
      const bool ring = x == cell.left() || x == cell.right() || y == cell.top() ||
                        y == cell.bottom();
      if (ring && (shot.pixel(x, y) & 0xFFFFFFu) != colour) ++other;
    }
  return other;
}
}  // namespace

void WindowTest::currentCellMarkShowsOverOpaqueTiles() {
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 2, 3);  // every pixel of every tile coloured
  TMainForm& w = f.Open();
  // Before a group is loaded the grid has no cell: all black, no mark, no grid lines.
  QImage shot = w.sgTile->grab().toImage();
  QCOMPARE(EditorFixture::PixelsOtherThan(shot, 0), 0);

  f.ClickNode("C/G");
  f.ClickCell(1, 1);
  shot = w.sgTile->grab().toImage();
  const int ring = 4 * 31;  // the pixels of a 32 x 32 ring
  // The mark, black and white dots, covers the current cell's ring; other cells show their tile.
  QCOMPARE(RingPixelsOtherThan(shot, w.sgTile->CellRect(1, 1), TileColour(0, 1, 1)), ring);
  QCOMPARE(RingPixelsOtherThan(shot, w.sgTile->CellRect(0, 0), TileColour(0, 0, 0)), 0);
  QCOMPARE(RingPixelsOtherThan(shot, w.sgTile->CellRect(2, 1), TileColour(0, 1, 2)), 0);
  const QRect cur = w.sgTile->CellRect(1, 1);
  QCOMPARE(shot.pixel(cur.center()) & 0xFFFFFFu, TileColour(0, 1, 1));
}

void WindowTest::gridMovesStoreTheCellLeft() {
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 2, 3);
  TMainForm& w = f.Open();
  f.ClickNode("C/G");
  w.chkTankCanPass->setChecked(true);
  w.sgTile->setFocus();
  QTest::keyClick(w.sgTile, Qt::Key_Right);
  QCOMPARE(f.Status(3), std::string("选择第 2 张图片 X=1 Y=0"));
  QCOMPARE(Tiles->GetTile(0)->Attributes, uint8_t(1));
  QVERIFY(!w.chkTankCanPass->isChecked());
  QTest::keyClick(w.sgTile, Qt::Key_Down);
  QCOMPARE(f.Status(3), std::string("选择第 5 张图片 X=1 Y=1"));
  QTest::keyClick(w.sgTile, Qt::Key_Down);  // at the edge: no move
  QCOMPARE(w.sgTile->Row(), 1);
  QTest::keyClick(w.sgTile, Qt::Key_Left);
  QCOMPARE(f.Status(3), std::string("选择第 4 张图片 X=0 Y=1"));

  // A click on the current cell keeps what the box holds.
  w.chkTankCanPass->setChecked(true);
  f.ClickCell(0, 1);
  QVERIFY(w.chkTankCanPass->isChecked());
  QCOMPARE(Tiles->GetTile(3)->Attributes & 1, 1);
}

void WindowTest::tileNodeClicks() {
  EditorFixture f;
  WriteSampleLibrary(f);
  TMainForm& w = f.Open();
  f.ClickNode("山地/石头");
  w.chkTankCanPass->setChecked(true);
  w.chkBulletCanPass->setChecked(false);
  w.edLife->setText("4321");
  f.ClickNode("山地/石头/0302");
  QCOMPARE(w.sgTile->Col(), 2);
  QCOMPARE(w.sgTile->Row(), 3);
  QCOMPARE(w.tvw->currentItem(), f.Node("山地/石头/0302"));
  QCOMPARE(f.Status(3), std::string("选择第 27 张图片 X=2 Y=3"));
  QCOMPARE(Tiles->GetTile(0)->Attributes, uint8_t(1));
  QCOMPARE(Tiles->GetTile(0)->Life, 4321);
  QCOMPARE(w.edLife->text(), U("1260"));

  // A tile of another group loads that group with its first tile current (once the edits
  // above are given up).
  f.Dialogs.SaveAnswers.push_back(IEditorDialogs::SaveAnswer::Discard);
  f.ClickNode("WATER/lake/0001");
  QCOMPARE(f.Dialogs.Kinds(), std::vector<std::string>{"ask"});
  QCOMPARE(w.CurGroupNode, f.Node("WATER/lake"));
  QCOMPARE(w.tvw->currentItem(), f.Node("WATER/lake"));
  QCOMPARE(w.sgTile->Col(), 0);
  QCOMPARE(f.Status(1), std::string("2*1"));
  QCOMPARE(f.Status(3), std::string("选择第 1 张图片 X=0 Y=0"));
}

void WindowTest::reloadRulesForGroupClicks() {
  EditorFixture f;
  WriteSampleLibrary(f);
  TMainForm& w = f.Open();
  f.ClickNode("山地/草");
  w.edLife->setText("77");
  f.ClickNode("山地/草");  // the loaded group: nothing reloads, the edit stays
  QCOMPARE(w.edLife->text(), U("77"));
  f.ClickNode("山地");
  f.ClickNode("");
  QCOMPARE(w.CurGroupNode, f.Node("山地/草"));
  QCOMPARE(Tiles->Count(), 6);
  f.Dialogs.SaveAnswers.push_back(IEditorDialogs::SaveAnswer::Discard);
  f.ClickNode("WATER/lake");  // another group, the edit given up: it is gone
  f.ClickNode("山地/草");
  QVERIFY(!f.Dialogs.Unexpected);
  QCOMPARE(w.edLife->text(), U("2000"));
  // After a rebuild the group loaded before loads again.
  w.mnRestore->trigger();
  QVERIFY(w.CurGroupNode == nullptr);
  QCOMPARE(Tiles->Count(), 0);
  f.ClickNode("山地/草");
  QCOMPARE(w.CurGroupNode, f.Node("山地/草"));
  QCOMPARE(Tiles->Count(), 6);
}

void WindowTest::groupWithoutTiles() {
  EditorFixture f;
  WriteSampleLibrary(f);
  TMainForm& w = f.Open();
  f.ClickNode("山地/石头");
  f.ClickCell(1, 1);
  f.ClickNode("山地");
  f.Dialogs.NameBoxScripts.push_back(AnswerNameBox("空组"));
  QTest::mouseClick(w.btnAddBMP, Qt::LeftButton);
  f.ClickNode("山地/空组");
  QCOMPARE(f.Status(1), std::string("1*1"));
  QCOMPARE(w.sgTile->ColCount(), 1);
  QCOMPARE(w.sgTile->RowCount(), 1);
  QCOMPARE(f.Status(3), std::string());
  QCOMPARE(w.edLife->text(), U("1090"));  // the box keeps the tile shown before
  QVERIFY(w.btnSave->isEnabled());
  QCOMPARE(f.Beeps, 0);
}

void WindowTest::lifeSpin_data() {
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("down");
  QTest::addColumn<QString>("up");
  QTest::newRow("50") << "50" << "0" << "150";
  QTest::newRow("zero") << "0" << "0" << "100";
  QTest::newRow("-50") << "-50" << "0" << "50";
  QTest::newRow("below ceiling") << "999950" << "999850" << "999999";
  QTest::newRow("ceiling") << "999999" << "999899" << "999999";
  QTest::newRow("letters") << "abc" << "900" << "1100";
  QTest::newRow("empty") << "" << "900" << "1100";
  QTest::newRow("int max") << "2147483647" << "2147483547" << "999999";
  QTest::newRow("int min") << "-2147483648" << "0" << "-2147483548";
  QTest::newRow("past int") << "2147483648" << "900" << "1100";
}

void WindowTest::lifeSpin() {
  QFETCH(QString, start);
  QFETCH(QString, down);
  QFETCH(QString, up);
  EditorFixture f;
  TMainForm& w = f.Open();
  QTest::mouseClick(w.chkBulletCanPass, Qt::LeftButton);
  QVERIFY(w.btnLifeUD->isEnabled());
  w.edLife->setText(start);
  QTest::mouseClick(w.btnLifeUD->DownButton, Qt::LeftButton);
  QCOMPARE(w.edLife->text(), down);
  QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.edLife));
  w.edLife->setText(start);
  QTest::mouseClick(w.btnLifeUD->UpButton, Qt::LeftButton);
  QCOMPARE(w.edLife->text(), up);
}

void WindowTest::lifeEditLimitsTypingOnly() {
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 1, 1, 0, [](int, int) {
    TileValues s;
    s.life = INT32_MIN;
    return s;
  });
  TMainForm& w = f.Open();
  f.ClickNode("C/G");
  QVERIFY(w.edLife->isEnabled());
  QCOMPARE(w.edLife->text(), U("-2147483648"));  // longer than six, kept whole
  w.edLife->setFocus();
  w.edLife->end(false);
  QTest::keyClick(w.edLife, Qt::Key_5);
  QCOMPARE(w.edLife->text(), U("-2147483648"));
  QTest::keyClick(w.edLife, Qt::Key_Backspace);
  QCOMPARE(w.edLife->text(), U("-214748364"));
  w.edLife->setText("");
  QTest::keyClicks(w.edLife, "12345678");
  QCOMPARE(w.edLife->text(), U("123456"));
}

void WindowTest::shellPassTickSwitchesTheLifeControls() {
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 1, 2, 0, [](int, int c) {
    TileValues s;
    s.attributes = c == 0 ? 0 : 2;
    return s;
  });
  TMainForm& w = f.Open();
  f.ClickNode("C/G");
  QVERIFY(!w.chkBulletCanPass->isChecked());
  QVERIFY(w.edLife->isEnabled() && w.lbLife->isEnabled() && w.btnLifeUD->isEnabled());
  f.ClickCell(1, 0);
  QVERIFY(w.chkBulletCanPass->isChecked());
  QVERIFY(!w.edLife->isEnabled() && !w.lbLife->isEnabled() && !w.btnLifeUD->isEnabled());
}

void WindowTest::selectedNodeShowsIconZero() {
  EditorFixture f;
  WriteSampleLibrary(f);
  TMainForm& w = f.Open();
  auto iconOf = [](QTreeWidgetItem* n) { return n->icon(0).cacheKey(); };
  QCOMPARE(iconOf(f.Node("")), w.Tree().Icon(0).cacheKey());
  QCOMPARE(iconOf(f.Node("山地")), w.Tree().Icon(1).cacheKey());
  f.ClickNode("山地/草");
  f.ClickNode("山地/草/0001");
  QCOMPARE(iconOf(f.Node("山地/草/0001")), w.Tree().Icon(0).cacheKey());
  QCOMPARE(iconOf(f.Node("")), w.Tree().Icon(1).cacheKey());
  f.ClickNode("山地/草/0000");
  QCOMPARE(iconOf(f.Node("山地/草/0001")), w.Tree().Icon(2).cacheKey());
}

void WindowTest::autoExpand() {
  EditorFixture f;
  WriteSampleLibrary(f);
  TMainForm& w = f.Open();
  QVERIFY(!f.Node("山地")->isExpanded());
  w.mnAutoExpand->trigger();
  QVERIFY(w.mnAutoExpand->isChecked());
  for (QTreeWidgetItemIterator it(w.tvw); *it; ++it)
    if ((*it)->childCount() > 0) QVERIFY((*it)->isExpanded());
  f.ClickNode("山地/草");
  f.ClickNode("WATER/lake");
  QVERIFY(!f.Node("山地/草")->isExpanded());
  QVERIFY(!f.Node("山地")->isExpanded());
  QVERIFY(f.Node("WATER/lake")->isExpanded());
  QVERIFY(f.Node("")->isExpanded());
  w.mnAutoExpand->trigger();
  QVERIFY(!w.mnAutoExpand->isChecked());
  for (QTreeWidgetItemIterator it(w.tvw); *it; ++it) QVERIFY(!(*it)->isExpanded());
}

namespace {
QTreeWidgetItem* Highlighted(TMainForm& w) {
  const QList<QTreeWidgetItem*> items = w.tvw->selectedItems();
  return items.size() == 1 ? items[0] : nullptr;
}
}  // namespace

// The highlighted node is always the current one, the node the buttons and commands act on.
void WindowTest::highlightStaysOnTheNodeActedOn() {
  EditorFixture f;
  WriteSampleLibrary(f);
  TMainForm& w = f.Open();
  f.ClickNode("山地/草");
  QTest::mouseClick(w.tvw->viewport(), Qt::LeftButton, {},
                    QPoint(100, w.tvw->viewport()->height() - 5));  // empty space
  QCOMPARE(w.tvw->currentItem(), f.Node("山地/草"));
  QCOMPARE(Highlighted(w), f.Node("山地/草"));
  QVERIFY(w.btnDelBMP->isEnabled());

  // A control click on the highlighted node would take the highlight away in Qt's tree.
  const QRect r = w.tvw->visualItemRect(f.Node("山地/草"));
  QTest::mouseClick(w.tvw->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    QPoint(r.left() + 30, r.center().y()));
  QCOMPARE(w.tvw->currentItem(), f.Node("山地/草"));
  QCOMPARE(Highlighted(w), f.Node("山地/草"));
}

// In auto-expand mode the branch selected before collapses; the rows below it must not slide
// under the pointer while the click still picks its row.
void WindowTest::autoExpandKeepsTheClickedNode_data() {
  QTest::addColumn<int>("rowsBefore");  // the first group's size, rows x 8 columns
  QTest::newRow("a tile of the clicked group slides under the pointer") << 1;
  QTest::newRow("empty space slides under the pointer") << 6;
}

void WindowTest::autoExpandKeepsTheClickedNode() {
  QFETCH(int, rowsBefore);
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "地面", "大图", rowsBefore, 8);
  f.WriteGroup(f.LibraryPath(), "树林", "松树", 3, 4);
  TMainForm& w = f.Open();
  w.mnAutoExpand->trigger();
  f.ClickNode("地面/大图");
  f.ClickNode("树林/松树");
  QCOMPARE(w.tvw->currentItem(), f.Node("树林/松树"));
  QCOMPARE(Highlighted(w), f.Node("树林/松树"));
  QCOMPARE(w.CurGroupNode, f.Node("树林/松树"));
  QCOMPARE(f.Status(1), std::string("4*3"));
  // The single-expand step still happened, after the click.
  QVERIFY(!f.Node("地面")->isExpanded());
  QVERIFY(f.Node("树林/松树")->isExpanded());

  // A right-button click selects nothing: the loaded group stays the highlighted one.
  f.ClickNode("树林/松树/0203");
  f.ClickNode("地面/大图");
  w.tvw->scrollToItem(f.Node("树林/松树"));
  const QRect r = w.tvw->visualItemRect(f.Node("树林/松树"));
  QTest::mouseClick(w.tvw->viewport(), Qt::RightButton, {}, QPoint(r.left() + 30, r.center().y()));
  QCOMPARE(w.tvw->currentItem(), f.Node("地面/大图"));
  QCOMPARE(Highlighted(w), f.Node("地面/大图"));
  QCOMPARE(w.CurGroupNode, f.Node("地面/大图"));
}

void WindowTest::otherButtonsLeaveTheCurrentNode_data() {
  QTest::addColumn<int>("button");
  QTest::addColumn<bool>("twice");  // a double click
  QTest::newRow("right click") << int(Qt::RightButton) << false;
  QTest::newRow("right double click") << int(Qt::RightButton) << true;
  QTest::newRow("middle click") << int(Qt::MiddleButton) << false;
}

// The highlighted node is the one whose tiles are shown, and the commands act on it.
void WindowTest::otherButtonsLeaveTheCurrentNode() {
  QFETCH(int, button);
  QFETCH(bool, twice);
  EditorFixture f;
  WriteSampleLibrary(f);
  TMainForm& w = f.Open();
  f.ClickNode("山地/草");
  f.ClickCell(1, 2);
  w.edLife->setText("77");
  const std::string shown = f.Status(3);
  QTreeWidgetItem* other = f.Node("山地/石头");
  const QRect r = w.tvw->visualItemRect(other);
  const QPoint at(r.left() + 30, r.center().y());
  if (twice)
    QTest::mouseDClick(w.tvw->viewport(), Qt::MouseButton(button), {}, at);
  else
    QTest::mouseClick(w.tvw->viewport(), Qt::MouseButton(button), {}, at);
  QCOMPARE(w.tvw->currentItem(), f.Node("山地/草"));
  QCOMPARE(Highlighted(w), f.Node("山地/草"));
  QCOMPARE(w.CurGroupNode, f.Node("山地/草"));
  QCOMPARE(f.Status(1), std::string("2*3"));
  QCOMPARE(f.Status(3), shown);
  QCOMPARE(w.sgTile->ColCount(), 2);
  QCOMPARE(std::make_pair(w.sgTile->Col(), w.sgTile->Row()), std::make_pair(1, 2));
  QCOMPARE(w.edLife->text(), U("77"));
  // The next left click still works as a click, and a delete asks about the shown group.
  f.ClickNode("山地/草");
  QCOMPARE(w.edLife->text(), U("77"));
  f.Dialogs.ConfirmAnswers.push_back(false);
  w.btnDelBMP->click();
  QCOMPARE(f.Dialogs.Calls.back().second,
           std::string("将要删除整个图片组( 草 )中的所有图片，并不能恢复！"));
}

void WindowTest::unreadableTileStopsTheLoad() {
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 2, 2);
  f.WriteGroup(f.LibraryPath(), "C", "H", 1, 1);
  f.WriteRaw(f.LibraryPath(), "C", "G", "0001", {'X', 'Y', 1, 2, 3});
  TMainForm& w = f.Open();
  f.ClickNode("C/H");
  const std::string shown = f.Status(3);
  f.ClickNode("C/G");
  QCOMPARE(f.Dialogs.Errors.size(), size_t(1));
  QCOMPARE(f.Dialogs.Errors[0].first, std::string("Quendarith图库编辑工具"));
  // In Chinese, naming the library and the group.
  const std::string where = "\n" + f.LibraryPath() + "\nC\\G";
  QVERIFY2(f.Dialogs.Errors[0].second == "位图图像无效" + where ||
               f.Dialogs.Errors[0].second == "读取数据流出错" + where,
           f.Dialogs.Errors[0].second.c_str());
  QCOMPARE(w.CurGroupNode, f.Node("C/G"));
  QVERIFY(!w.GroupLoadedWhole());
  QCOMPARE(w.sgTile->ColCount(), 1);
  QCOMPARE(w.sgTile->RowCount(), 1);
  QCOMPARE(f.Status(1), std::string("2*2"));
  QCOMPARE(f.Status(3), shown);
  // A tile node outside the one-cell grid reports the grid's index error.
  f.ClickNode("C/G/0101");
  QCOMPARE(f.Dialogs.Errors.size(), size_t(2));
  QCOMPARE(f.Dialogs.Errors[1].second, std::string("表格索引超出范围"));
  QCOMPARE(w.sgTile->Col(), 0);
  QCOMPARE(f.Beeps, 0);

  // A missing stream: the tile layer's beep, the list's and the click's.
  QVERIFY(StgDeleteElement2(f.LibraryPath(), "C", "H"));
  f.WriteGroup(f.LibraryPath(), "C", "H", 1, 1);
  w.mnRestore->trigger();
  QTreeWidgetItem* h = f.Node("C/H");
  h->addChild(new QTreeWidgetItem(QStringList{"0001"}));  // a name with no stream behind it
  f.ClickNode("C/H");
  QCOMPARE(f.Beeps, 3);
  QVERIFY(!w.GroupLoadedWhole());
  QCOMPARE(f.Status(3), std::string(" 图库文件 图库.TIL 的图片组( C\\H )中有图片读不出来！"));
}

void WindowTest::groupsThatAreNotFullRectangles() {
  EditorFixture f;
  auto writeStreams = [](const std::string& group, std::vector<const char*> streams) {
    for (const char* stream : streams) {
      TTile t;
      t.Path = "C\\" + group + "\\" + stream;
      QVERIFY(t.SaveToLibrary(false));
    }
  };
  // The last corner missing: every name has its own tile, the grid is larger than the list.
  writeStreams("Corner", {"0000", "0001", "0100"});
  // A hole, a name past the rectangle, repeated positions and malformed names.
  writeStreams("Mixed", {"0000", "0001", "0101", "0305", "x1", "00z0"});
  TMainForm& w = f.Open();

  f.ClickNode("C/Corner");
  QVERIFY(w.GroupLoadedWhole());
  QCOMPARE(w.sgTile->ColCount(), 2);
  QCOMPARE(w.sgTile->RowCount(), 2);
  f.ClickCell(1, 1);
  QCOMPARE(f.Status(3), std::string());
  f.ClickCell(0, 1);
  QCOMPARE(f.Status(3), std::string("选择第 3 张图片 X=0 Y=1"));
  f.ClickNode("C/Corner/0100");
  w.sgTile->grab();

  f.ClickNode("C/Mixed");
  QCOMPARE(f.Status(1), std::string("6*4"));
  QVERIFY(!w.GroupLoadedWhole());
  QCOMPARE(w.CurGroupNode, f.Node("C/Mixed"));
  f.ClickCell(0, 0);
  w.sgTile->grab();
  f.ClickNode("C/Corner");
  QCOMPARE(w.CurGroupNode, f.Node("C/Corner"));
  QVERIFY(w.GroupLoadedWhole());
}

namespace {
// The dark pixels of a widget's picture, cropped to their bounding box.
QImage Ink(QWidget* w) {
  const QImage shot = w->grab().toImage();
  QRect box;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (qGray(shot.pixel(x, y)) < 100) box |= QRect(x, y, 1, 1);
  QImage ink(box.size().expandedTo(QSize(1, 1)), QImage::Format_Mono);
  ink.fill(0);
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x)
      if (qGray(shot.pixel(x, y)) < 100) ink.setPixel(x - box.left(), y - box.top(), 1);
  return box.isEmpty() ? QImage() : ink;
}
}  // namespace

void WindowTest::rendersChineseTexts() {
  EditorFixture f;
  WriteSampleLibrary(f);
  TMainForm& w = f.Open();
  f.ClickNode("山地/石头");
  f.ClickCell(3, 2);
  TFrmInput box;
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  // Set ORDRAKE_PNG_DIR to a folder to look at the window and the name box, and at both once a
  // name too long for the library was refused.
  const QString out = QString::fromLocal8Bit(qgetenv("ORDRAKE_PNG_DIR"));
  if (!out.isEmpty()) {
    QVERIFY(w.grab().save(out + "/pavimo-window.png", "PNG"));
    QVERIFY(box.grab().save(out + "/pavimo-namebox.png", "PNG"));
  }
  w.edType->setText(QString(36, QChar(0x6797)));
  w.N4->trigger();
  QCOMPARE(w.StatusBar1->PanelText(3),
           U(" 名称太长（36 个字符），最多 31 个字符，请换名后再试！"));
  box.setWindowTitle(U("名称超过31个字符，请重新输入"));
  if (!out.isEmpty()) {
    QVERIFY(w.grab().save(out + "/pavimo-long-name.png", "PNG"));
    QVERIFY(box.grab().save(out + "/pavimo-namebox-long-name.png", "PNG"));
  }
  // Pairs of texts of Chinese characters only, as long as each other: each text is drawn, and
  // the two differ. Glyphs missing from the font would draw nothing, or boxes alike in both.
  const std::vector<std::pair<QWidget*, QWidget*>> pairs{
      {w.StatusBar1->findChild<QWidget*>("Panel0"), w.StatusBar1->findChild<QWidget*>("Panel2")},
      {box.BitBtn1, box.BitBtn2}};
  for (const auto& [a, b] : pairs) {
    const QImage inkA = Ink(a), inkB = Ink(b);
    QVERIFY2(!inkA.isNull() && !inkB.isNull(), qPrintable(a->objectName()));
    QVERIFY2(inkA.width() > 30, qPrintable(a->objectName()));  // four glyphs wide
    QVERIFY2(inkA != inkB, qPrintable(a->objectName() + " and " + b->objectName()));
  }
}

QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
