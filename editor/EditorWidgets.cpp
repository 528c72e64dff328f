#include "editor/EditorWidgets.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// ---- TDrawGrid ----

TDrawGrid::TDrawGrid(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TDrawGrid::SetColCount(int n) {
  colCount_ = std::max(n, 0);
  col_ = std::max(0, std::min(col_, colCount_ - 1));
  leftCol_ = std::min(leftCol_, col_);
  ScrollIntoView();
  update();
}

void TDrawGrid::SetRowCount(int n) {
  rowCount_ = std::max(n, 0);
  row_ = std::max(0, std::min(row_, rowCount_ - 1));
  topRow_ = std::min(topRow_, row_);
  ScrollIntoView();
  update();
}

void TDrawGrid::SetCol(int c) {
  if (c < 0 || c >= colCount_) throw EGridIndexError();
  if (c != col_) MoveTo(c, row_);
}

void TDrawGrid::SetRow(int r) {
  if (r < 0 || r >= rowCount_) throw EGridIndexError();
  if (r != row_) MoveTo(col_, r);
}

void TDrawGrid::MoveTo(int c, int r) {
  if (OnSelectCell) OnSelectCell(c, r);
  col_ = c;
  row_ = r;
  ScrollIntoView();
  update();
  if (OnClick) OnClick(false);
}

void TDrawGrid::ScrollIntoView() {
  const int pitchX = DefaultColWidth + GridLineWidth;
  const int pitchY = DefaultRowHeight + GridLineWidth;
  if (col_ < leftCol_) leftCol_ = col_;
  if (row_ < topRow_) topRow_ = row_;
  // Keep the whole current cell inside the widget when it fits at all.
  while (leftCol_ < col_ && (col_ - leftCol_) * pitchX + DefaultColWidth > width()) ++leftCol_;
  while (topRow_ < row_ && (row_ - topRow_) * pitchY + DefaultRowHeight > height()) ++topRow_;
}

QRect TDrawGrid::CellRect(int c, int r) const {
  const int pitchX = DefaultColWidth + GridLineWidth;
  const int pitchY = DefaultRowHeight + GridLineWidth;
  return QRect((c - leftCol_) * pitchX, (r - topRow_) * pitchY, DefaultColWidth,
               DefaultRowHeight);
}

bool TDrawGrid::MouseToCell(const QPoint& p, int* c, int* r) const {
  if (p.x() < 0 || p.y() < 0) return false;
  const int cc = leftCol_ + p.x() / (DefaultColWidth + GridLineWidth);
  const int rr = topRow_ + p.y() / (DefaultRowHeight + GridLineWidth);
  if (cc >= colCount_ || rr >= rowCount_) return false;
  *c = cc;
  *r = rr;
  return true;
}

void TDrawGrid::RepaintCell(int c, int r) { repaint(CellRect(c, r)); }

void TDrawGrid::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setClipRegion(event->region());
  p.fillRect(rect(), Qt::black);
  const QColor lineColor(128, 128, 128);
  const int pitchX = DefaultColWidth + GridLineWidth;
  const int pitchY = DefaultRowHeight + GridLineWidth;
  const int lastCol = std::min(colCount_ - 1, leftCol_ + width() / pitchX);
  const int lastRow = std::min(rowCount_ - 1, topRow_ + height() / pitchY);
  // Grid lines to the right of and below every visible cell.
  for (int c = leftCol_; c <= lastCol; ++c) {
    const QRect cell = CellRect(c, topRow_);
    p.fillRect(cell.right() + 1, 0, GridLineWidth, (lastRow - topRow_ + 1) * pitchY, lineColor);
  }
  for (int r = topRow_; r <= lastRow; ++r) {
    const QRect cell = CellRect(leftCol_, r);
    p.fillRect(0, cell.bottom() + 1, (lastCol - leftCol_ + 1) * pitchX, GridLineWidth, lineColor);
  }
  for (int r = topRow_; r <= lastRow; ++r) {
    for (int c = leftCol_; c <= lastCol; ++c) {
      const QRect cell = CellRect(c, r);
      if (!event->region().intersects(cell)) continue;
      if (OnDrawCell) {
        p.save();
        p.setClipRect(cell, Qt::IntersectClip);
        OnDrawCell(p, c, r, cell);
        p.restore();
      }
      // The mark of the current cell goes over what the owner drew, so that it shows on any
      // tile: a frame of alternating black and white dots.
      if (c == col_ && r == row_) {
        const QRect frame = cell.adjusted(0, 0, -1, -1);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(frame);
        QPen dots(Qt::white, 1, Qt::CustomDashLine);
        dots.setDashPattern({1, 1});
        p.setPen(dots);
        p.drawRect(frame);
      }
    }
  }
}

void TDrawGrid::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  pressed_ = false;
  if (e->button() != Qt::LeftButton) return;
  int c, r;
  if (!MouseToCell(e->position().toPoint(), &c, &r)) return;
  pressed_ = true;
  pressMoved_ = c != col_ || r != row_;
  if (pressMoved_) {
    if (OnSelectCell) OnSelectCell(c, r);
    col_ = c;
    row_ = r;
    ScrollIntoView();
    update();
  }
}

void TDrawGrid::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  if (OnClick) OnClick(!pressMoved_);
}

void TDrawGrid::keyPressEvent(QKeyEvent* e) {
  if (colCount_ == 0 || rowCount_ == 0) return QWidget::keyPressEvent(e);  // no cell to move to
  int c = col_, r = row_;
  switch (e->key()) {
    case Qt::Key_Left: c = std::max(0, c - 1); break;
    case Qt::Key_Right: c = std::min(colCount_ - 1, c + 1); break;
    case Qt::Key_Up: r = std::max(0, r - 1); break;
    case Qt::Key_Down: r = std::min(rowCount_ - 1, r + 1); break;
    default: QWidget::keyPressEvent(e); return;
  }
  if (c != col_ || r != row_) MoveTo(c, r);
}

// ---- TTreeWidget ----

TTreeWidget::TTreeWidget(QWidget* parent) : QTreeWidget(parent) {
  connect(this, &QTreeWidget::currentItemChanged, this, &TTreeWidget::CurrentMoved);
  connect(this, &QTreeWidget::itemSelectionChanged, this, &TTreeWidget::KeepCurrentHighlighted);
}

void TTreeWidget::KeepCurrentHighlighted() {
  QTreeWidgetItem* current = currentItem();
  if (!current) return;
  const QList<QTreeWidgetItem*> selected = selectedItems();
  if (selected.size() == 1 && selected.front() == current) return;
  selectionModel()->select(currentIndex(),
                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TTreeWidget::CurrentMoved(QTreeWidgetItem* now, QTreeWidgetItem* before) {
  KeepCurrentHighlighted();
  if (!AutoExpand) return;
  if (mouseDown_) {
    // The first move of this press remembers where the selection was before it.
    if (!expandPending_) selectedBeforePress_ = before ? indexFromItem(before) : QModelIndex();
    expandPending_ = true;
    return;
  }
  ExpandSingle(now, before);
}

void TTreeWidget::ExpandSingle(QTreeWidgetItem* now, QTreeWidgetItem* before) {
  if (!now) return;
  for (QTreeWidgetItem* p = before; p; p = p->parent()) {
    bool leadsToNow = false;
    for (QTreeWidgetItem* q = now; q && !leadsToNow; q = q->parent()) leadsToNow = q == p;
    if (leadsToNow) break;
    p->setExpanded(false);
  }
  now->setExpanded(true);
}

void TTreeWidget::mousePressEvent(QMouseEvent* e) {
  // Only the left button selects: a node highlighted by another button would not be the one
  // the window shows and acts on, since the tree's click runs for the left button only.
  if (e->button() != Qt::LeftButton) {
    e->accept();
    return;
  }
  mouseDown_ = true;
  QTreeWidget::mousePressEvent(e);
}

void TTreeWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    e->accept();
    return;
  }
  QTreeWidget::mouseDoubleClickEvent(e);
}

void TTreeWidget::mouseReleaseEvent(QMouseEvent* e) {
  const bool left = e->button() == Qt::LeftButton;
  if (left)
    QTreeWidget::mouseReleaseEvent(e);
  else
    e->accept();
  if (e->buttons() == Qt::NoButton && mouseDown_) {
    mouseDown_ = false;
    if (expandPending_) {
      expandPending_ = false;
      QTreeWidgetItem* before = itemFromIndex(selectedBeforePress_);
      if (AutoExpand && currentItem() != before) ExpandSingle(currentItem(), before);
    }
  }
  if (left && OnClick) OnClick();
}

// ---- TImage ----

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::paintEvent(QPaintEvent*) {
  if (Picture.isNull()) return;
  QPainter p(this);
  p.drawImage(QRect(0, 0, width(), height()), Picture);
}

// ---- TLimitedEdit ----

TLimitedEdit::TLimitedEdit(int maxLength, bool selectOnFocus, QWidget* parent)
    : QLineEdit(parent), MaxLength(maxLength), selectOnFocus_(selectOnFocus) {
  // textChanged follows every change, the program's and the user's; textEdited only the
  // user's. An edit that makes a text longer than the limit and longer than before is undone.
  connect(this, &QLineEdit::textChanged, this, [this] { accepted_ = text(); });
  connect(this, &QLineEdit::textEdited, this, [this](const QString& now) {
    if (now.size() > MaxLength && now.size() > accepted_.size()) {
      const int cursor = std::max(0, cursorPosition() - int(now.size() - accepted_.size()));
      const QString previous = accepted_;
      setText(previous);
      setCursorPosition(std::min(cursor, int(previous.size())));
    }
  });
}

void TLimitedEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  if (!selectOnFocus_) deselect();
}

// ---- TSpinButton ----

TSpinButton::TSpinButton(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  UpButton = new QToolButton(this);
  DownButton = new QToolButton(this);
  UpButton->setObjectName("UpButton");
  DownButton->setObjectName("DownButton");
  UpButton->setArrowType(Qt::UpArrow);
  DownButton->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {UpButton, DownButton}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(b);
    connect(b, &QToolButton::pressed, this, [this] {
      if (FocusControl) FocusControl->setFocus(Qt::OtherFocusReason);
    });
  }
  connect(UpButton, &QToolButton::clicked, this, [this] {
    if (OnUpClick) OnUpClick();
  });
  connect(DownButton, &QToolButton::clicked, this, [this] {
    if (OnDownClick) OnDownClick();
  });
}

// ---- TStatusBar ----

// One sunken panel whose text wraps inside it.
class TStatusPanel : public QFrame {
 public:
  explicit TStatusPanel(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
  }
  QString Text;

  // The lines the text takes at the panel's width, kMaxLines at most (the last of them ends in
  // "…" when more would be needed, and then cut is set), and where they go: each line's
  // baseline lies baseline pixels below its top, and the lines are pitch apart. Both come from the fonts
  // that draw the lines, fallback fonts included, so that no glyph reaches into the next line:
  // the panel font's own line spacing may be less than its glyphs' height, and a fallback
  // font's ascent or descent more than the panel font's.
  struct Layout {
    QStringList lines;
    bool cut = false;
    int baseline = 0;
    int pitch = 0;
  };
  Layout Lines() const {
    Layout out;
    const QFontMetrics metrics = fontMetrics();
    const QFontMetricsF exact(font());
    qreal ascent = exact.ascent(), descent = exact.descent();
    auto take = [&](const QTextLine& line) {
      ascent = std::max(ascent, line.ascent());
      descent = std::max(descent, line.descent());
    };
    const int width = TextRect().width();
    if (!Text.isEmpty() && width > 0) {
      QTextLayout layout(Text, font());
      QTextOption option;
      option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      layout.setTextOption(option);
      layout.beginLayout();
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (out.lines.size() == TStatusBar::kMaxLines - 1) {
          const QString rest = Text.mid(line.textStart());
          out.lines.push_back(metrics.elidedText(rest, Qt::ElideRight, width));
          out.cut = out.lines.back() != rest;
          break;
        }
        take(line);
        out.lines.push_back(Text.mid(line.textStart(), line.textLength()));
      }
      layout.endLayout();
      if (out.cut) {  // the shortened line may draw "…" from another font
        QTextLayout last(out.lines.back(), font());
        last.beginLayout();
        take(last.createLine());
        last.endLayout();
      }
    }
    // As a text line's own height: the sum rounded up; the baseline goes as low as the
    // descent lets it.
    out.pitch = std::max(metrics.lineSpacing(), int(std::ceil(ascent + descent)));
    out.baseline = out.pitch - int(std::ceil(descent));
    return out;
  }

  // The height the panel needs for its lines, frame and margins included.
  int HeightFor(const Layout& layout) const {
    return 2 * frameWidth() + 2 + int(std::max<qsizetype>(layout.lines.size(), 1)) * layout.pitch;
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QFrame::paintEvent(e);
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const Layout layout = Lines();
    const QRect r = TextRect();
    // One line sits in the middle, as a label's text does; more start at the top. Each line is
    // drawn at its baseline, unclipped: the room it needs is in the pitch.
    int y = layout.lines.size() <= 1 ? r.top() + (r.height() - layout.pitch) / 2 : r.top();
    for (const QString& line : layout.lines) {
      p.drawText(QPoint(r.left(), y + layout.baseline), line);
      y += layout.pitch;
    }
  }

 private:
  // Inside the frame, a little in from its left; the fixed width counts before the panel has
  // been laid out.
  QRect TextRect() const {
    const int frame = frameWidth();
    return QRect(frame + 2, frame + 1, minimumWidth() - 2 * frame - 2, height() - 2 * frame - 2);
  }
};

TStatusBar::TStatusBar(const std::vector<int>& widths, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 2, 0, 0);
  layout->setSpacing(2);
  for (size_t i = 0; i < widths.size(); ++i) {
    auto* panel = new TStatusPanel(this);
    panel->setObjectName(QString("Panel%1").arg(i));
    panel->setFixedWidth(widths[i]);
    layout->addWidget(panel);
    panels_.push_back(panel);
  }
  layout->addStretch(1);
  setFixedHeight(kOneLineHeight);
}

void TStatusBar::SetPanelText(int index, const QString& text) {
  if (index < 0 || index >= PanelCount()) return;
  TStatusPanel* panel = panels_[size_t(index)];
  panel->Text = text;
  panel->setToolTip(panel->Lines().cut ? text : QString());
  FitHeight();
  panel->update();
}

QString TStatusBar::PanelText(int index) const {
  if (index < 0 || index >= PanelCount()) return {};
  return panels_[size_t(index)]->Text;
}

void TStatusBar::FitHeight() {
  // The layout's top margin above the panels; one line keeps the bar's usual height.
  int height = kOneLineHeight;
  for (const TStatusPanel* panel : panels_)
    height = std::max(height, 2 + panel->HeightFor(panel->Lines()));
  if (height != this->height() || height != minimumHeight()) setFixedHeight(height);
}
