// The main window's behaviour: start and end, the tree and its clicks, the tile grid and the
// attribute box.
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <stdexcept>

#include "editor/MyMain.h"
#include "tilelib/uMySTG.h"
#include "tilelib/uMyTile.h"

using editortext::IntDef;
using editortext::Q;
using editortext::S;
using treenode::Level;

namespace {

// The tile's 32 x 32 picture as colours, black cleared where the tile is transparent.
QImage TileImage(const TTile& tile, bool transparent) {
  const image::Dib& dib = tile.Bitmap;
  QImage img(dib.Width(), dib.Height(), QImage::Format_ARGB32);
  const std::vector<uint32_t> rgb = dib.ToRGB();
  for (int y = 0; y < dib.Height(); ++y) {
    auto* line = reinterpret_cast<uint32_t*>(img.scanLine(y));
    for (int x = 0; x < dib.Width(); ++x) {
      const uint32_t c = rgb[size_t(y) * size_t(dib.Width()) + size_t(x)] & 0xFFFFFFu;
      line[x] = transparent && c == (tile.TransparentColor & 0xFFFFFFu) ? 0u : (0xFF000000u | c);
    }
  }
  return img;
}

}  // namespace

int TMainForm::TileCount() const { return Tiles ? Tiles->Count() : 0; }

void TMainForm::ShowError(const std::string& text) {
  FDialogs.ShowError(kApplicationTitle, editortext::ChineseErrorText(text));
}

void TMainForm::SetCaption(const std::string& LibFile) {
  setWindowTitle(Q(std::string(kCaptionPrefix) + " " + LibFile));
}

// ---- start and end ----

void TMainForm::FormCreate() {
  Tiles = std::make_unique<TTiles>();
  FLibFile = TileLibFile;
  FPictureFolder = FProgramFolder;
  FSaveFolder = FProgramFolder;
  LoadLibraryTree(FLibFile);
}

void TMainForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (e->spontaneous()) return;
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - frameGeometry().center() + pos());
  Guarded([this] { FormShow(); });
}

void TMainForm::FormShow() {
  tvw->setFocus(Qt::OtherFocusReason);
  tvwClick();
}

void TMainForm::closeEvent(QCloseEvent* e) {
  FormClose();
  e->accept();
}

void TMainForm::FormClose() {
  Tiles.reset();
  CurGroupNode = nullptr;
}

// ---- status bar ----

void TMainForm::SetStatusText(int Index, const std::string& Text) {
  StatusBar1->SetPanelText(Index, Q(Text));
  if (Index == 3) FLockShown = false;
}

bool TMainForm::TellLocked(const std::string& what, bool box) {
  if (!StgFileLocked(FLibFile)) return false;
  SetStatusText(3, " " + what + "失败：图库正被其它程序使用，未做任何修改！");
  FLockShown = true;
  if (box)
    ShowError(what + "失败：图库文件\n" + FLibFile +
              "\n正被其它程序使用，未做任何修改。\n请等该程序用完后再试"
              "（“恢复档案”重新读入图库）。");
  return true;
}

// ---- the tree ----

void TMainForm::LoadLibraryTree(const std::string& LibFile) {
  SetCaption(LibFile);
  tvw->setUpdatesEnabled(false);
  bool read = StgLoadRootNodes(LibFile, kRootCaption, *FTree);
  // Every node in index (pre-)order, visited from the last down.
  auto allNodes = [this] {
    std::vector<QTreeWidgetItem*> nodes;
    for (QTreeWidgetItemIterator it(tvw); *it; ++it) nodes.push_back(*it);
    return nodes;
  };
  const std::vector<QTreeWidgetItem*> upper = allNodes();
  // The root's own call finds nothing (no storage bears its caption); the others read.
  for (size_t i = upper.size(); i-- > 0;) {
    const bool ok = StgLoadChildNodes(LibFile, *FTree, upper[i], true);
    if (Level(upper[i]) > 0) read = ok && read;
  }
  const std::vector<QTreeWidgetItem*> all = allNodes();
  for (size_t i = all.size(); i-- > 0;)
    if (Level(all[i]) == 2) read = StgLoadChildNodes2(LibFile, *FTree, all[i], false) && read;
  tvw->setUpdatesEnabled(true);
  // A library held by another program shows as the root alone, as a lost one would: say why.
  // Once it is no longer held, that message goes.
  const bool lockShownBefore = FLockShown;
  FTreeLocked = !read && LibFile == FLibFile && TellLocked("读取图库", false);
  if (!FTreeLocked && lockShownBefore) SetStatusText(3, "");

  if (QTreeWidgetItem* root = tvw->topLevelItem(0)) {
    tvw->setCurrentItem(root);
    root->setExpanded(true);
  }
  if (Tiles) Tiles->Clear();
  CurGroupNode = nullptr;
  FGroupWhole = true;
  sgTile->repaint();
  tvwClick();
}

void TMainForm::tvwClick() {
  QTreeWidgetItem* node = tvw->currentItem();
  const int L = node ? Level(node) : -1;
  btnAddType->setEnabled(L == 0);
  btnDelType->setEnabled(L == 1);
  btnAddBMP->setEnabled(L == 1);
  btnDelBMP->setEnabled(L == 2);
  btnMend->setEnabled(L == 2);
  btnSave->setEnabled(L == 2 || L == 3);
  if (node == CurGroupNode || !Tiles) return;

  if (L == 2) {
    CurGroupNode = node;
    Tiles->Clear();
    FGroupWhole = false;
    sgTile->SetColCount(1);
    sgTile->SetRowCount(1);
    LoadPictureGroup(node);
    bool loaded;
    try {
      loaded = Tiles->LoadAll();
    } catch (const image::BitmapError& e) {
      // The error box names the library and the group the unreadable tile is in.
      throw std::runtime_error(editortext::ChineseErrorText(e.what()) + "\n" + FLibFile + "\n" +
                               S(node->parent()->text(0)) + "\\" + S(node->text(0)));
    }
    if (!loaded) {
      uMyTile::Beep();
      if (!TellLocked("读取图片组", false))
        SetStatusText(3, " 图片组( " + S(node->text(0)) + " )中有图片读不出来！");
      return;
    }
    FGroupWhole = true;
    SizeGrid();
    ShowTileAttributes(0, 0);
    sgTileClick();
  } else if (L == 3) {
    if (node->parent() == CurGroupNode) {
      const std::string name = S(node->text(0));
      const int row = IntDef(name.substr(0, 2), 0);
      const int col = IntDef(name.size() > 2 ? name.substr(2, 2) : std::string(), 0);
      sgTile->SetCol(col);
      sgTile->SetRow(row);
    } else {
      tvw->setCurrentItem(node->parent());
      tvwClick();
    }
  }
}

void TMainForm::LoadPictureGroup(QTreeWidgetItem* Node) {
  SetStatusText(1, "");
  Tiles->Clear();
  int maxRow = 0, maxCol = 0;
  auto position = [](const QTreeWidgetItem* child, int* row, int* col) {
    const std::string name = S(child->text(0));
    *row = IntDef(name.substr(0, 2), 0);
    *col = IntDef(name.size() > 2 ? name.substr(2, 2) : std::string(), 0);
  };
  for (int i = 0; i < Node->childCount(); ++i) {
    const QTreeWidgetItem* child = Node->child(i);
    if (treenode::Data(child) != 0) continue;
    Tiles->Add();
    int row, col;
    position(child, &row, &col);
    maxRow = std::max(maxRow, row);
    maxCol = std::max(maxCol, col);
  }
  SetStatusText(1, std::to_string(maxCol + 1) + "*" + std::to_string(maxRow + 1));
  Tiles->Rows = maxRow + 1;
  Tiles->Cols = maxCol + 1;
  const std::string prefix = S(Node->parent()->text(0)) + "\\" + S(Node->text(0)) + "\\";
  for (int i = 0; i < Node->childCount(); ++i) {
    const QTreeWidgetItem* child = Node->child(i);
    if (treenode::Data(child) != 0) continue;
    int row, col;
    position(child, &row, &col);
    // Names outside the rectangle of the tiles listed (holes, repeats, names that are not
    // four digits) name no tile of the list.
    if (row < 0 || col < 0) continue;
    if (TTile* tile = Tiles->GetTile(Tiles->Cols * row + col)) tile->Path = prefix + S(child->text(0));
  }
}

void TMainForm::SizeGrid() {
  if (TileCount() == 0) return;
  sgTile->SetRowCount(Tiles->Rows);
  sgTile->SetColCount(Tiles->Cols);
}

// ---- the grid ----

void TMainForm::sgTileDrawCell(QPainter& Canvas, int ACol, int ARow, const QRect& Rect) {
  if (TileCount() == 0) return;
  const bool current = ACol == sgTile->Col() && ARow == sgTile->Row();
  Canvas.fillRect(Rect, current ? QColor(0, 0, 128) : QColor(Qt::black));
  if (ACol < 0 || ARow < 0) return;
  if (const TTile* tile = Tiles->GetTile(Tiles->Cols * ARow + ACol))
    Canvas.drawImage(Rect.topLeft(), TileImage(*tile, tile->Transparent));
}

void TMainForm::sgTileSelectCell(int ACol, int ARow) {
  if (TileCount() == 0) return;
  StoreTileAttributes(sgTile->Col(), sgTile->Row());
  ShowTileAttributes(ACol, ARow);
}

void TMainForm::sgTileClick() {
  SetStatusText(3, "");
  if (TileCount() == 0) return;
  const int col = sgTile->Col(), row = sgTile->Row();
  const int i = Tiles->Cols * row + col;
  const TTile* tile = Tiles->GetTile(i);
  if (!tile) return;  // a cell outside the tiles listed
  sgTile->RepaintCell(col, row);
  // The tile at double size, opaque: 64 x 64 from the 32 x 32 square at the top left.
  QImage picture(64, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(picture.scanLine(y));
    for (int x = 0; x < 64; ++x) line[x] = 0xFF000000u | tile->Bitmap.PixelRGB(x / 2, y / 2);
  }
  Image1->Picture = picture;
  Image1->update();
  ShowTileAttributes(col, row);
  SetStatusText(3, "选择第 " + std::to_string(i + 1) + " 张图片" + " X=" + std::to_string(col) +
                       " Y=" + std::to_string(row));
}

// ---- the attribute box ----

void TMainForm::StoreTileAttributes(int ACol, int ARow) {
  if (TileCount() == 0 || ACol < 0 || ARow < 0) return;
  TTile* tile = Tiles->GetTile(Tiles->Cols * ARow + ACol);
  if (!tile) return;
  TTileAttrs attrs = 0;
  attrs = WithAttr(attrs, taTankPass, chkTankCanPass->isChecked());
  attrs = WithAttr(attrs, taBulletPass, chkBulletCanPass->isChecked());
  tile->Attributes = attrs;
  tile->Life = IntDef(S(edLife->text()), 90000);
}

void TMainForm::ShowTileAttributes(int ACol, int ARow) {
  if (TileCount() == 0 || ACol < 0 || ARow < 0) return;
  const TTile* tile = Tiles->GetTile(Tiles->Cols * ARow + ACol);
  if (!tile) return;
  chkTankCanPass->setChecked(HasAttr(tile->Attributes, taTankPass));
  chkBulletCanPass->setChecked(HasAttr(tile->Attributes, taBulletPass));
  edLife->setText(QString::number(tile->Life));
}

void TMainForm::chkBulletCanPassClick() {
  const bool on = !chkBulletCanPass->isChecked();
  lbLife->setEnabled(on);
  edLife->setEnabled(on);
  btnLifeUD->setEnabled(on);
}

void TMainForm::btnLifeUDDownClick() {
  const int64_t v = IntDef(S(edLife->text()), 1000);
  edLife->setText(QString::number(std::max<int64_t>(v - 100, 0)));
}

void TMainForm::btnLifeUDUpClick() {
  const int64_t v = IntDef(S(edLife->text()), 1000);
  edLife->setText(QString::number(std::min<int64_t>(v + 100, 999999)));
}

void TMainForm::mnAutoExpandClick() {
  mnAutoExpand->setChecked(!mnAutoExpand->isChecked());
  tvw->AutoExpand = mnAutoExpand->isChecked();
  if (tvw->AutoExpand)
    tvw->expandAll();
  else
    tvw->collapseAll();
}
