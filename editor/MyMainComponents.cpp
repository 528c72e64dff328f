// The main window's components: tool bar, tree, grid, attribute box, status bar and menus, with
// their settings and the bindings of their events to the window's handlers.
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "editor/MyMain.h"
#include "tilelib/uMyTile.h"

// The family list lets Qt fall back to the first installed face. The size is in pixels, not
// points, so it does not scale with the screen's DPI. AddButton measures captions with this same
// font, and TFrmInput uses it too.
QFont EditorFont() {
  QFont font;
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                    QStringLiteral("AR PL UMing CN"), QStringLiteral("WenQuanYi Micro Hei")});
  font.setPixelSize(12);
  return font;
}

namespace {

// The three pictures of the tree's image list: 0 the selected node, 1 a storage, 2 a tile.
std::array<QIcon, 3> MakeTreeIcons() {
  // Index i of the array is the image index that TQtTreeView::Icon and SetImageIndex look up.
  std::array<QIcon, 3> icons;
  for (int i = 0; i < 3; ++i) {
    QPixmap pm(16, 16);
    // Starting transparent leaves the undrawn pixels showing the tree's grey base.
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

// The width is the caption's advance in the editor font plus 12 pixels of padding; a caption 48
// pixels wide gives a 60-pixel button. The 24-pixel height fits inside the 30-pixel bar, which
// takes ownership of the button.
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

// The separator's action is returned and named so it can be stored and found by object name like
// the buttons.
QAction* AddSeparator(QToolBar* bar, const char* name) {
  QAction* a = bar->addSeparator();
  a->setObjectName(name);
  return a;
}


}  // namespace

// CustomizeWindowHint with only WindowTitleHint asks for a title bar without the minimize,
// maximize and close buttons, so the window is left through btnExit or mnuExit.
TMainForm::TMainForm(IEditorDialogs& dialogs, std::string programFolder, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FDialogs(dialogs),
      FProgramFolder(std::move(programFolder)) {
  setObjectName("MainForm");
  BuildComponents();
  BuildMenus();
  // FormCreate runs only after both builders, so every widget and menu member is set by then.
  FormCreate();
}

TMainForm::~TMainForm() {
  // The child widgets outlive this body; keep their signals from reaching a dead window.
  tvw->blockSignals(true);
  tvw->OnClick = nullptr;
  sgTile->OnDrawCell = nullptr;
  sgTile->OnSelectCell = nullptr;
  // blockSignals stops only Qt signals. The On… callbacks are plain members holding lambdas that
  // capture this, so each one is cleared separately.
  sgTile->OnClick = nullptr;
  // Tiles is released explicitly in the body, so it goes before every other member is destroyed
  // and while the child widgets, which the QMainWindow base deletes later, still exist.
  Tiles.reset();
}

void TMainForm::BuildComponents() {
  // Set on the window, the font is inherited by every child that does not set its own.
  setFont(EditorFont());
  auto* client = new QWidget(this);
  client->setObjectName("Client");
  auto* column = new QVBoxLayout(client);
  // Zero margins and spacing make the tool bar, the middle row and the status bar touch one
  // another.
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
  // Without auto-fill, a child widget's palette Window colour is not painted, and the grey set
  // below would not show.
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

  // The middle row gets stretch 1 in the column, so it takes all the height the tool bar and
  // status bar leave.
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
  tvw = new TTreeWidget(Panel4);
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
    // The grey base matches the tool bar's background colour.
    pal.setColor(QPalette::Base, QColor(192, 192, 192));
    // The selection shows also without the focus.
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
      pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
    tvw->setPalette(pal);
  }
  left->addWidget(tvw);
  middle->addWidget(Panel4);
  // FTree is built only after tvw exists, because it keeps a reference to it.
  FTree = std::make_unique<TQtTreeView>(*tvw, MakeTreeIcons());
  // The tree's click runs on every left-button click in the tree, on a node or not.
  tvw->OnClick = [this] { Guarded([this] { tvwClick(); }); };
  // Unlike the other handlers, this one is not wrapped in Guarded. It swaps icons on every change
  // of the current item, programmatic ones included.
  connect(tvw, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
            FTree->SelectionMoved(now, before);
          });

  // The grid and the attribute box on the right.
  Panel1 = new QWidget(client);
  Panel1->setObjectName("Panel1");
  auto* right = new QVBoxLayout(Panel1);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(0);
  // Panel2 is an empty 5-pixel strip above the splitter.
  Panel2 = new QWidget(Panel1);
  Panel2->setObjectName("Panel2");
  Panel2->setFixedHeight(5);
  right->addWidget(Panel2);
  Splitter3 = new QSplitter(Qt::Vertical, Panel1);
  Splitter3->setObjectName("Splitter3");
  Splitter3->setHandleWidth(12);
  // Non-collapsible panes keep the group box at least at its 87-pixel minimum height.
  Splitter3->setChildrenCollapsible(false);
  sgTile = new TDrawGrid(Splitter3);
  sgTile->setObjectName("sgTile");
  GroupBox1 = new QGroupBox(QStringLiteral(" 基本图片单元属性设置 "), Splitter3);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setMinimumHeight(87);
  Splitter3->addWidget(sgTile);
  Splitter3->addWidget(GroupBox1);
  Splitter3->setStretchFactor(0, 1);
  Splitter3->setStretchFactor(1, 0);
  // The handle is not counted in these sizes. If the splitter's real height differs from 280 + 87,
  // the difference is shared between the panes in the ratio 280:87.
  Splitter3->setSizes({280, 87});
  right->addWidget(Splitter3, 1);
  middle->addWidget(Panel1, 1);

  // GroupBox1 has no layout, so its children are placed by absolute setGeometry calls inside it.
  Image1 = new TImage(GroupBox1);
  Image1->setObjectName("Image1");
  Image1->setGeometry(10, 17, 64, 64);
  Image1->setEnabled(false);
  chkTankCanPass = new QCheckBox(QStringLiteral("坦克可以通过"), GroupBox1);
  chkTankCanPass->setObjectName("chkTankCanPass");
  chkTankCanPass->setGeometry(90, 22, 110, 20);
  // The tank box starts unticked and the bullet box ticked.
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
  edLife->setText(QString::fromUtf8(kStartLife));
  edLife->setEnabled(false);
  btnLifeUD = new TSpinButton(GroupBox1);
  btnLifeUD->setObjectName("btnLifeUD");
  btnLifeUD->setGeometry(338, 22, 16, 22);
  btnLifeUD->FocusControl = edLife;
  btnLifeUD->setEnabled(false);
  // These handlers go through Guarded, like every bound handler here. The only exceptions are the
  // grid's draw and select callbacks and the tree's currentItemChanged.
  btnLifeUD->OnUpClick = [this] { Guarded([this] { btnLifeUDUpClick(); }); };
  btnLifeUD->OnDownClick = [this] { Guarded([this] { btnLifeUDDownClick(); }); };
  // A change of the tick, by the user or by ShowTileAttributes, runs the handler.
  connect(chkBulletCanPass, &QCheckBox::toggled, this,
          [this] { Guarded([this] { chkBulletCanPassClick(); }); });

  // Cell painting and cell selection call the handlers directly, without Guarded.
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

  // Only panels 0 and 2 get captions here; panels 1 and 3 start with no text.
  StatusBar1 = new TStatusBar({52, 110, 56, 399}, client);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->SetPanelText(0, QStringLiteral("图片大小"));
  StatusBar1->SetPanelText(2, QStringLiteral("提示信息"));
  column->addWidget(StatusBar1);

  // The window takes ownership of client and everything parented under it.
  setCentralWidget(client);

  // The handler pointer is copied into each connection's lambda. The inner lambda reads that copy
  // through the reference capture.
  auto bind = [this](QToolButton* b, void (TMainForm::*handler)()) {
    connect(b, &QToolButton::clicked, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
  };
  // The menu entries in BuildMenus reuse these same handlers, so each button and its menu twin
  // behave alike.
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
  // A non-native bar stays inside the window, even on platforms with a global menu bar. Its
  // sizeHint height can then be added to the client height when the fixed window size is set.
  mnuMain->setNativeMenuBar(false);
  setMenuBar(mnuMain);
  // The helper names the action, routes its triggered signal through Guarded, and returns it for
  // storing in a member.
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
  // Exit from the menu runs the same handler as the tool bar's btnExit.
  mnuExit = add(F1, "mnuExit", QStringLiteral("结束(&X)"), &TMainForm::btnExitClick);

  mnuTiles = mnuMain->addMenu(QStringLiteral("图库(&T)"));
  mnuTiles->setObjectName("mnuTiles");
  // These four entries reuse the tool bar handlers rather than having handlers of their own.
  N4 = add(mnuTiles, "N4", QStringLiteral("增加分类"), &TMainForm::btnAddTypeClick);
  N5 = add(mnuTiles, "N5", QStringLiteral("删除分类"), &TMainForm::btnDelTypeClick);
  N6 = separator(mnuTiles, "N6");
  mnuAdd = add(mnuTiles, "mnuAdd", QStringLiteral("新增图片(&A)"), &TMainForm::btnAddBMPClick);
  mnuRemove = add(mnuTiles, "mnuRemove", QStringLiteral("移除图片(&R)"), &TMainForm::btnDelBMPClick);
  N2 = separator(mnuTiles, "N2");
  mnAutoExpand = mnuTiles->addAction(QStringLiteral("自动展开"));
  mnAutoExpand->setObjectName("mnAutoExpand");
  mnAutoExpand->setCheckable(true);
  // Qt flips a checkable action's tick before triggered is emitted, which is why the slot below
  // reverts it.
  mnAutoExpand->setChecked(false);
  connect(mnAutoExpand, &QAction::triggered, this, [this] {
    // The handler toggles the tick itself; undo Qt's own toggle first.
    mnAutoExpand->setChecked(!mnAutoExpand->isChecked());
    Guarded([this] { mnAutoExpandClick(); });
  });

  // Client area 632 x 434 below the menu bar; fixed size.
  setFixedSize(632, 434 + mnuMain->sizeHint().height());
}
