#include "editor/MyMain.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "editor/uInputBox.h"
#include "platform/image/Dib.h"
#include "tilelib/uMySTG.h"
#include "tilelib/uMyTile.h"

namespace editortext {

std::string Trim(const std::string& s) {
  size_t first = 0, last = s.size();
  while (first < last && static_cast<unsigned char>(s[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ') --last;
  return s.substr(first, last - first);
}

int32_t IntDef(const std::string& s, int32_t fallback) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return fallback;
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return fallback;
    value = value * 10 + (s[i] - '0');
    if (value > int64_t(INT32_MAX) + 1) return fallback;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return fallback;
  return int32_t(value);
}

std::string AsciiUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

std::string UpperFileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, start) + AsciiUpper(path.substr(start));
}

bool HasForbiddenChar(const std::string& name) {
  return name.find_first_of("\\/:!") != std::string::npos;
}

}  // namespace editortext

using editortext::IntDef;
using editortext::Trim;
using treenode::Level;

QFont EditorFont() {
  QFont font;
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                    QStringLiteral("AR PL UMing CN"), QStringLiteral("WenQuanYi Micro Hei")});
  font.setPixelSize(12);
  return font;
}

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The three pictures of the tree's image list: 0 the selected node, 1 a storage, 2 a tile.
std::array<QIcon, 3> MakeTreeIcons() {
  std::array<QIcon, 3> icons;
  for (int i = 0; i < 3; ++i) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    if (i == 0) {  // an open folder with a marker
      p.setPen(QColor(128, 64, 0));
      p.setBrush(QColor(255, 224, 96));
      p.drawPolygon(QPolygon({QPoint(1, 5), QPoint(6, 5), QPoint(7, 3), QPoint(14, 3),
                              QPoint(14, 13), QPoint(1, 13)}));
      p.setBrush(QColor(200, 0, 0));
      p.drawEllipse(QPoint(8, 9), 2, 2);
    } else if (i == 1) {  // a closed folder
      p.setPen(QColor(128, 96, 0));
      p.setBrush(QColor(224, 192, 96));
      p.drawRect(1, 4, 13, 9);
      p.drawRect(1, 2, 5, 2);
    } else {  // a tile: a small chequered square
      p.fillRect(2, 2, 12, 12, QColor(0, 128, 0));
      p.fillRect(2, 2, 6, 6, QColor(160, 96, 32));
      p.fillRect(8, 8, 6, 6, QColor(160, 96, 32));
      p.setPen(Qt::black);
      p.drawRect(2, 2, 11, 11);
    }
    icons[size_t(i)] = QIcon(pm);
  }
  return icons;
}

QToolButton* AddButton(QToolBar* bar, const char* name, const QString& caption) {
  auto* b = new QToolButton(bar);
  b->setObjectName(name);
  b->setText(caption);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setFixedHeight(24);
  b->setFixedWidth(QFontMetrics(EditorFont()).horizontalAdvance(caption) + 12);
  b->setAutoRaise(true);
  bar->addWidget(b);
  return b;
}

QAction* AddSeparator(QToolBar* bar, const char* name) {
  QAction* a = bar->addSeparator();
  a->setObjectName(name);
  return a;
}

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

TMainForm::TMainForm(IEditorDialogs& dialogs, std::string programFolder, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FDialogs(dialogs),
      FProgramFolder(std::move(programFolder)) {
  setObjectName("MainForm");
  BuildComponents();
  BuildMenus();
  FormCreate();
}

TMainForm::~TMainForm() {
  // The child widgets outlive this body; keep their signals from reaching a dead window.
  tvw->blockSignals(true);
  tvw->viewport()->removeEventFilter(this);
  sgTile->OnDrawCell = nullptr;
  sgTile->OnSelectCell = nullptr;
  sgTile->OnClick = nullptr;
  Tiles.reset();
}

void TMainForm::BuildComponents() {
  setFont(EditorFont());
  auto* client = new QWidget(this);
  client->setObjectName("Client");
  auto* column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Tool bar.
  ToolBar1 = new QToolBar(client);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setFixedHeight(30);
  ToolBar1->setContentsMargins(0, 0, 0, 0);
  ToolBar1->layout()->setSpacing(1);
  ToolBar1->setAutoFillBackground(true);
  {
    QPalette pal = ToolBar1->palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    ToolBar1->setPalette(pal);
  }
  ToolButton1 = AddSeparator(ToolBar1, "ToolButton1");
  btnAddType = AddButton(ToolBar1, "btnAddType", QStringLiteral("增加图片分类"));
  Label1 = new QLabel(QStringLiteral(" 新类名称："), ToolBar1);
  Label1->setObjectName("Label1");
  ToolBar1->addWidget(Label1);
  edType = new QLineEdit(QStringLiteral("树林"), ToolBar1);
  edType->setObjectName("edType");
  edType->setFixedWidth(64);
  ToolBar1->addWidget(edType);
  ToolButton4 = AddSeparator(ToolBar1, "ToolButton4");
  btnDelType = AddButton(ToolBar1, "btnDelType", QStringLiteral("删除分类"));
  ToolButton2 = AddSeparator(ToolBar1, "ToolButton2");
  btnAddBMP = AddButton(ToolBar1, "btnAddBMP", QStringLiteral("增加图片"));
  btnMend = AddButton(ToolBar1, "btnMend", QStringLiteral("修改图片"));
  btnDelBMP = AddButton(ToolBar1, "btnDelBMP", QStringLiteral("删除图片"));
  ToolButton3 = AddSeparator(ToolBar1, "ToolButton3");
  btnSave = AddButton(ToolBar1, "btnSave", QStringLiteral("存盘"));
  btnExit = AddButton(ToolBar1, "btnExit", QStringLiteral("退出"));
  column->addWidget(ToolBar1);

  auto* middle = new QHBoxLayout;
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  column->addLayout(middle, 1);

  // Tree on the left.
  Panel4 = new QWidget(client);
  Panel4->setObjectName("Panel4");
  Panel4->setFixedWidth(187);
  auto* left = new QVBoxLayout(Panel4);
  left->setContentsMargins(0, 0, 0, 0);
  tvw = new QTreeWidget(Panel4);
  tvw->setObjectName("tvw");
  tvw->setHeaderHidden(true);
  tvw->setColumnCount(1);
  tvw->setIndentation(19);
  tvw->setSelectionMode(QAbstractItemView::SingleSelection);
  tvw->setEditTriggers(QAbstractItemView::NoEditTriggers);  // tvwEditing refuses every edit
  tvw->setIconSize(QSize(16, 16));
  tvw->setUniformRowHeights(true);
  {
    QPalette pal = tvw->palette();
    pal.setColor(QPalette::Base, QColor(192, 192, 192));
    // The selection shows also without the focus.
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
      pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
    tvw->setPalette(pal);
  }
  left->addWidget(tvw);
  middle->addWidget(Panel4);
  FTree = std::make_unique<TQtTreeView>(*tvw, MakeTreeIcons());
  tvw->viewport()->installEventFilter(this);
  connect(tvw, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* now, QTreeWidgetItem* before) { TreeSelectionMoved(now, before); });

  // The grid and the attribute box on the right.
  Panel1 = new QWidget(client);
  Panel1->setObjectName("Panel1");
  auto* right = new QVBoxLayout(Panel1);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(0);
  Panel2 = new QWidget(Panel1);
  Panel2->setObjectName("Panel2");
  Panel2->setFixedHeight(5);
  right->addWidget(Panel2);
  Splitter3 = new QSplitter(Qt::Vertical, Panel1);
  Splitter3->setObjectName("Splitter3");
  Splitter3->setHandleWidth(12);
  Splitter3->setChildrenCollapsible(false);
  sgTile = new TDrawGrid(Splitter3);
  sgTile->setObjectName("sgTile");
  sgTile->SetColCount(20);
  sgTile->SetRowCount(10);
  GroupBox1 = new QGroupBox(QStringLiteral(" 基本图片单元属性设置 "), Splitter3);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setMinimumHeight(87);
  Splitter3->addWidget(sgTile);
  Splitter3->addWidget(GroupBox1);
  Splitter3->setStretchFactor(0, 1);
  Splitter3->setStretchFactor(1, 0);
  Splitter3->setSizes({280, 87});
  right->addWidget(Splitter3, 1);
  middle->addWidget(Panel1, 1);

  Image1 = new TImage(GroupBox1);
  Image1->setObjectName("Image1");
  Image1->setGeometry(10, 17, 64, 64);
  Image1->setEnabled(false);
  chkTankCanPass = new QCheckBox(QStringLiteral("坦克可以通过"), GroupBox1);
  chkTankCanPass->setObjectName("chkTankCanPass");
  chkTankCanPass->setGeometry(90, 22, 110, 20);
  chkTankCanPass->setChecked(false);
  chkBulletCanPass = new QCheckBox(QStringLiteral("炮弹可以通过"), GroupBox1);
  chkBulletCanPass->setObjectName("chkBulletCanPass");
  chkBulletCanPass->setGeometry(90, 52, 110, 20);
  chkBulletCanPass->setChecked(true);
  lbLife = new QLabel(QStringLiteral("生命力"), GroupBox1);
  lbLife->setObjectName("lbLife");
  lbLife->setGeometry(215, 25, 40, 16);
  lbLife->setEnabled(false);
  edLife = new TLimitedEdit(6, true, GroupBox1);
  edLife->setObjectName("edLife");
  edLife->setGeometry(258, 22, 80, 22);
  edLife->setText(QStringLiteral("999000"));
  edLife->setEnabled(false);
  btnLifeUD = new TSpinButton(GroupBox1);
  btnLifeUD->setObjectName("btnLifeUD");
  btnLifeUD->setGeometry(338, 22, 16, 22);
  btnLifeUD->FocusControl = edLife;
  btnLifeUD->setEnabled(false);
  btnLifeUD->OnUpClick = [this] { Guarded([this] { btnLifeUDUpClick(); }); };
  btnLifeUD->OnDownClick = [this] { Guarded([this] { btnLifeUDDownClick(); }); };
  // A change of the tick, by the user or by ShowTileAttributes, runs the handler.
  connect(chkBulletCanPass, &QCheckBox::toggled, this,
          [this] { Guarded([this] { chkBulletCanPassClick(); }); });

  sgTile->OnDrawCell = [this](QPainter& p, int c, int r, const QRect& rect) {
    sgTileDrawCell(p, c, r, rect);
  };
  sgTile->OnSelectCell = [this](int c, int r) { sgTileSelectCell(c, r); };
  sgTile->OnClick = [this](bool byMouseOnCurrent) {
    Guarded([&] {
      // A click on the current cell keeps the box's edits: they are stored before the tile is
      // shown again.
      if (byMouseOnCurrent) StoreTileAttributes(sgTile->Col(), sgTile->Row());
      sgTileClick();
    });
  };

  StatusBar1 = new TStatusBar({52, 110, 56, 399}, client);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setFixedHeight(20);
  StatusBar1->SetPanelText(0, QStringLiteral("图片大小"));
  StatusBar1->SetPanelText(2, QStringLiteral("提示信息"));
  column->addWidget(StatusBar1);

  setCentralWidget(client);

  auto bind = [this](QToolButton* b, void (TMainForm::*handler)()) {
    connect(b, &QToolButton::clicked, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
  };
  bind(btnAddType, &TMainForm::btnAddTypeClick);
  bind(btnDelType, &TMainForm::btnDelTypeClick);
  bind(btnAddBMP, &TMainForm::btnAddBMPClick);
  bind(btnMend, &TMainForm::btnMendClick);
  bind(btnDelBMP, &TMainForm::btnDelBMPClick);
  bind(btnSave, &TMainForm::btnSaveClick);
  bind(btnExit, &TMainForm::btnExitClick);
}

void TMainForm::BuildMenus() {
  mnuMain = new QMenuBar(this);
  mnuMain->setObjectName("mnuMain");
  mnuMain->setNativeMenuBar(false);
  setMenuBar(mnuMain);
  auto add = [this](QMenu* menu, const char* name, const QString& caption,
                    void (TMainForm::*handler)()) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
    return a;
  };
  auto separator = [](QMenu* menu, const char* name) {
    QAction* a = menu->addSeparator();
    a->setObjectName(name);
    return a;
  };
  F1 = mnuMain->addMenu(QStringLiteral("档案(&F)"));
  F1->setObjectName("F1");
  mnuNew = add(F1, "mnuNew", QStringLiteral("开新档案(&N)"), &TMainForm::mnuNewClick);
  mnuOpen = add(F1, "mnuOpen", QStringLiteral("开启旧档(&O)..."), &TMainForm::mnuOpenClick);
  mnRestore = add(F1, "mnRestore", QStringLiteral("恢复档案"), &TMainForm::mnRestoreClick);
  N3 = separator(F1, "N3");
  mnSaveAs = add(F1, "mnSaveAs", QStringLiteral("另储新档(&A)..."), &TMainForm::mnSaveAsClick);
  N1 = separator(F1, "N1");
  mnuExit = add(F1, "mnuExit", QStringLiteral("结束(&X)"), &TMainForm::btnExitClick);

  mnuTiles = mnuMain->addMenu(QStringLiteral("图库(&T)"));
  mnuTiles->setObjectName("mnuTiles");
  N4 = add(mnuTiles, "N4", QStringLiteral("增加分类"), &TMainForm::btnAddTypeClick);
  N5 = add(mnuTiles, "N5", QStringLiteral("删除分类"), &TMainForm::btnDelTypeClick);
  N6 = separator(mnuTiles, "N6");
  mnuAdd = add(mnuTiles, "mnuAdd", QStringLiteral("新增图片(&A)"), &TMainForm::btnAddBMPClick);
  mnuRemove = add(mnuTiles, "mnuRemove", QStringLiteral("移除图片(&R)"), &TMainForm::btnDelBMPClick);
  N2 = separator(mnuTiles, "N2");
  mnAutoExpand = mnuTiles->addAction(QStringLiteral("自动展开"));
  mnAutoExpand->setObjectName("mnAutoExpand");
  mnAutoExpand->setCheckable(true);
  mnAutoExpand->setChecked(false);
  connect(mnAutoExpand, &QAction::triggered, this, [this] {
    // The handler toggles the tick itself; undo Qt's own toggle first.
    mnAutoExpand->setChecked(!mnAutoExpand->isChecked());
    Guarded([this] { mnAutoExpandClick(); });
  });

  // Client area 632 x 434 below the menu bar; fixed size.
  setFixedSize(632, 434 + mnuMain->sizeHint().height());
}

int TMainForm::TileCount() const { return Tiles ? Tiles->Count() : 0; }

void TMainForm::ShowError(const std::string& text) { FDialogs.ShowError(kApplicationTitle, text); }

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
}

// ---- the tree ----

void TMainForm::LoadLibraryTree(const std::string& LibFile) {
  SetCaption(LibFile);
  tvw->setUpdatesEnabled(false);
  StgLoadRootNodes(LibFile, kRootCaption, *FTree);
  // Every node in index (pre-)order, visited from the last down.
  auto allNodes = [this] {
    std::vector<QTreeWidgetItem*> nodes;
    for (QTreeWidgetItemIterator it(tvw); *it; ++it) nodes.push_back(*it);
    return nodes;
  };
  const std::vector<QTreeWidgetItem*> upper = allNodes();
  for (size_t i = upper.size(); i-- > 0;) StgLoadChildNodes(LibFile, *FTree, upper[i], true);
  const std::vector<QTreeWidgetItem*> all = allNodes();
  for (size_t i = all.size(); i-- > 0;)
    if (Level(all[i]) == 2) StgLoadChildNodes2(LibFile, *FTree, all[i], false);
  tvw->setUpdatesEnabled(true);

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

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // The tree's click runs on every left-button click in the tree, on an item or not.
  if (watched == tvw->viewport() && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Guarded([this] { tvwClick(); });
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::TreeSelectionMoved(QTreeWidgetItem* now, QTreeWidgetItem* before) {
  FTree->SelectionMoved(now, before);
  if (!FAutoExpand || !now) return;
  // Single-expand mode: the branch selected before collapses, up to the first node that also
  // leads to the new selection; the new selection expands.
  for (QTreeWidgetItem* p = before; p; p = p->parent()) {
    bool leadsToNow = false;
    for (QTreeWidgetItem* q = now; q; q = q->parent())
      if (q == p) leadsToNow = true;
    if (leadsToNow) break;
    p->setExpanded(false);
  }
  now->setExpanded(true);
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
    if (!Tiles->LoadAll()) {
      uMyTile::Beep();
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
  FAutoExpand = mnAutoExpand->isChecked();
  if (FAutoExpand)
    tvw->expandAll();
  else
    tvw->collapseAll();
}

// ---- commands ----

void TMainForm::ListSiblingNames(QTreeWidgetItem* Node, intptr_t Value,
                                 std::vector<std::string>& Strings) {
  if (!Node || Level(Node) == 0) return;
  Strings.clear();
  QTreeWidgetItem* parent = Node->parent();
  for (int i = 0; i < parent->childCount(); ++i) {
    const QTreeWidgetItem* child = parent->child(i);
    if (Value >= 0 && treenode::Data(child) == Value) Strings.push_back(S(child->text(0)));
  }
}

namespace {
// The scratch list's search: the whole name, letter case ignored.
bool InList(const std::vector<std::string>& list, const std::string& name) {
  const QString wanted = Q(name);
  return std::any_of(list.begin(), list.end(), [&](const std::string& entry) {
    return Q(entry).compare(wanted, Qt::CaseInsensitive) == 0;
  });
}
}  // namespace

bool TMainForm::RefuseName(const std::string& name) {
  // A separator inside a name would split the library path and reach another element.
  if (!editortext::HasForbiddenChar(name)) return false;
  SetStatusText(3, " 名称( " + name + " )中不能含有 \\ / : ! 字符，请换名后再试！");
  return true;
}

void TMainForm::btnAddTypeClick() {
  const std::string name = editortext::AsciiUpper(Trim(S(edType->text())));
  edType->setText(Q(name));
  QTreeWidgetItem* root = tvw->topLevelItem(0);
  if (!root) return;
  if (RefuseName(name)) return;
  if (root->childCount() > 0) {
    ListSiblingNames(root->child(0), 1, Memo);
    if (InList(Memo, name)) {
      SetStatusText(3, " 该分类( " + name + " )已经存在，请换名后再试！");
      return;
    }
  }
  auto* node = static_cast<QTreeWidgetItem*>(FTree->AddChild(root, name, 1));
  FTree->SetImageIndex(node, 1);
  node->setExpanded(true);
}

void TMainForm::btnAddBMPClick() {
  QTreeWidgetItem* node = tvw->currentItem();
  if (!node || Level(node) != 1 || treenode::Data(node) != 1 || !FrmInput) return;
  if (node->childCount() > 0)
    ListSiblingNames(node->child(0), 1, Memo);
  else
    Memo.clear();
  FrmInput->setWindowTitle(QStringLiteral("输入图片组名称"));
  FrmInput->Edit1->setText(node->text(0));
  for (;;) {
    FDialogs.RunNameBox(*FrmInput);
    const std::string name = Trim(S(FrmInput->Edit1->text()));
    if (name.empty()) return;
    if (RefuseName(name)) return;
    if (!InList(Memo, name)) {
      auto* group = static_cast<QTreeWidgetItem*>(FTree->AddChild(node, name, 1));
      FTree->SetImageIndex(group, 1);
      node->setExpanded(true);
      tvw->scrollToItem(group);
      return;
    }
    FrmInput->setWindowTitle(QStringLiteral("该图片组名称已有，请输入其它名称"));
  }
}

void TMainForm::btnDelTypeClick() {
  QTreeWidgetItem* node = tvw->currentItem();
  if (!node || Level(node) != 1) return;
  const std::string name = S(node->text(0));
  if (!FDialogs.Confirm("确认删除", "将要删除整个分类( " + name + " )中的所有图片，并不能恢复！"))
    return;
  StgDeleteElement(FLibFile, name);
  LoadLibraryTree(FLibFile);
}

void TMainForm::btnDelBMPClick() {
  QTreeWidgetItem* node = tvw->currentItem();
  if (!node || Level(node) != 2) return;
  const std::string name = S(node->text(0));
  if (!FDialogs.Confirm("确认删除",
                        "将要删除整个图片组( " + name + " )中的所有图片，并不能恢复！"))
    return;
  StgDeleteElement2(FLibFile, S(node->parent()->text(0)), name);
  LoadLibraryTree(FLibFile);
}

TMainForm::Naming TMainForm::NameNewLibrary() {
  if (TileLibFile != AppPath + kNewLibraryName) return Naming::Go;
  const std::optional<std::string> chosen = FDialogs.SaveLibrary(FSaveFolder);
  if (!chosen) return Naming::Stop;
  const std::string N = editortext::UpperFileName(*chosen);
  if (N == TileLibFile) return Naming::Stop;
  FLibFile = N;
  TileLibFile = N;
  SetCaption(N);
  return Naming::GoNamed;
}

void TMainForm::btnMendClick() {
  QTreeWidgetItem* node = tvw->currentItem();
  if (!node || Level(node) != 2 || treenode::Data(node) != 1) return;
  const std::string G = S(node->text(0));
  const std::string C = S(node->parent()->text(0));
  const std::optional<std::string> file = FDialogs.OpenPicture(FPictureFolder);
  if (!file) return;
  const size_t slash = file->rfind('/');
  if (slash != std::string::npos) FPictureFolder = file->substr(0, slash + 1);

  // From here on the command ends with a rebuild of the tree, also when it fails.
  try {
    const image::Dib picture = image::LoadDibFile(*file);
    if (picture.Width() < 32 || picture.Height() < 32) throw std::runtime_error("图片太小！");
    if (NameNewLibrary() != Naming::Stop) {
      const int cols = std::min(8, picture.Width() / 32);
      const int rows = std::min(6, picture.Height() / 32);
      for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
          TTile tile;
          for (int y = 0; y < TileRect.Bottom - TileRect.Top; ++y)
            for (int x = 0; x < TileRect.Right - TileRect.Left; ++x)
              tile.Bitmap.SetPixelRGB(TileRect.Left + x, TileRect.Top + y,
                                      picture.PixelRGB(TileX[j] + x, TileY[i] + y));
          char stream[32];
          std::snprintf(stream, sizeof stream, "%02d%02d", i, j);
          tile.Path = C + "\\" + G + "\\" + stream;
          tile.SaveToLibrary(i == 0 && j == 0);
        }
      }
    }
  } catch (...) {
    LoadLibraryTree(FLibFile);
    throw;
  }
  LoadLibraryTree(FLibFile);
}

void TMainForm::btnSaveClick() {
  // A group whose load stopped early holds unread blank tiles: writing them would replace the
  // group in the file with blanks.
  if (CurGroupNode && !FGroupWhole) {
    uMyTile::Beep();
    return;
  }
  const int col = sgTile->Col(), row = sgTile->Row();
  if (Tiles && Tiles->Cols * row + col < TileCount()) StoreTileAttributes(col, row);
  const Naming naming = NameNewLibrary();
  if (naming == Naming::Stop) return;
  if (!Tiles || !Tiles->SaveAll()) uMyTile::Beep();
  if (naming == Naming::GoNamed) {
    // The tree showed the unnamed library; show the file the group went to.
    LoadLibraryTree(FLibFile);
    return;
  }
  QTreeWidgetItem* node = tvw->currentItem();
  const int L = node ? Level(node) : -1;
  if (L == 2) {
    tvwClick();
  } else if (L == 3) {
    tvw->setCurrentItem(node->parent());
    tvwClick();
  }
}

void TMainForm::mnuNewClick() {
  TileLibFile = AppPath + kNewLibraryName;
  FLibFile = TileLibFile;
  tvw->clear();
  SetCaption(FLibFile);
  LoadLibraryTree(FLibFile);
}

void TMainForm::mnuOpenClick() {
  std::string first = AppPath;
  if (!FOpenedLast.empty()) {
    const size_t slash = FOpenedLast.rfind('/');
    first = slash == std::string::npos ? std::string() : FOpenedLast.substr(0, slash + 1);
  }
  const std::optional<std::string> chosen = FDialogs.OpenLibrary(first);
  if (!chosen) return;
  FOpenedLast = *chosen;
  TileLibFile = *chosen;
  FLibFile = TileLibFile;
  LoadLibraryTree(FLibFile);
}

void TMainForm::mnRestoreClick() { LoadLibraryTree(FLibFile); }

void TMainForm::mnSaveAsClick() {
  const std::optional<std::string> chosen = FDialogs.SaveLibrary(FSaveFolder);
  if (!chosen) return;
  const std::string N = editortext::UpperFileName(*chosen);
  if (N == TileLibFile) return;
  StgCopyFile(TileLibFile, N);
  TileLibFile = N;
  FLibFile = N;
  SetCaption(N);
  LoadLibraryTree(FLibFile);
}

void TMainForm::btnExitClick() { close(); }
