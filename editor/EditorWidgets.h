#pragma once
// Small widgets of the editor window whose behaviour differs from Qt's stock widgets.
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// Raised by TDrawGrid when its current cell is set outside the grid.
class EGridIndexError : public std::runtime_error {
 public:
  EGridIndexError() : std::runtime_error("表格索引超出范围") {}
};

// A grid of equal cells drawn by its owner: no headers, no scroll bars, no editing, no range
// selection. Every move of the current cell, by mouse, keyboard or code, first runs OnSelectCell
// for the cell about to become current, then moves, then runs OnClick. A mouse click on the
// current cell runs OnClick alone. Changing the counts moves the current cell silently. With no
// columns or no rows the grid has no cell at all (its current cell stays at 0, 0).
class TDrawGrid : public QWidget {
  Q_OBJECT
 public:
  explicit TDrawGrid(QWidget* parent = nullptr);

  int ColCount() const { return colCount_; }
  int RowCount() const { return rowCount_; }
  void SetColCount(int n);
  void SetRowCount(int n);
  int Col() const { return col_; }
  int Row() const { return row_; }
  // Throw EGridIndexError outside the grid; do nothing when the value does not change.
  void SetCol(int c);
  void SetRow(int r);

  int DefaultColWidth = 32;
  int DefaultRowHeight = 32;
  int GridLineWidth = 1;

  // The rectangle of a cell in widget coordinates (scrolled so the current cell shows).
  QRect CellRect(int c, int r) const;
  // The cell under a widget point; false outside every cell.
  bool MouseToCell(const QPoint& p, int* c, int* r) const;
  // Paints one cell at once (the current cell after a click).
  void RepaintCell(int c, int r);

  // Draws a cell over the default painting; when unset or it returns false the default
  // painting stays.
  std::function<void(QPainter&, int c, int r, const QRect&)> OnDrawCell;
  std::function<void(int c, int r)> OnSelectCell;
  // byMouseOnCurrent: the click landed on the cell that was already current.
  std::function<void(bool byMouseOnCurrent)> OnClick;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  void MoveTo(int c, int r);
  void ScrollIntoView();
  int colCount_ = 5, rowCount_ = 5;
  int col_ = 0, row_ = 0;
  int leftCol_ = 0, topRow_ = 0;
  bool pressed_ = false;
  bool pressMoved_ = false;
};

// A tree that keeps its one highlighted node on the current node (Qt's tree would drop the
// highlight on a click on empty space or a control click), with a single-expand mode, and a
// click callback that runs after every left-button click, on a node or on empty space. Other
// mouse buttons do nothing in it.
class TTreeWidget : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TTreeWidget(QWidget* parent = nullptr);

  // Single-expand mode: selecting a node expands it and collapses the branch selected before,
  // up to the first node that also leads to the new selection. A selection made by a mouse
  // press changes the branches only once the buttons are up, so that no row slides under the
  // pointer while Qt still picks the row to select.
  bool AutoExpand = false;
  // Runs after the tree has handled a left-button release.
  std::function<void()> OnClick;

 protected:
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;

 private:
  void CurrentMoved(QTreeWidgetItem* now, QTreeWidgetItem* before);
  void ExpandSingle(QTreeWidgetItem* now, QTreeWidgetItem* before);
  void KeepCurrentHighlighted();
  bool mouseDown_ = false;  // a mouse button is held down over the tree
  bool expandPending_ = false;
  QPersistentModelIndex selectedBeforePress_;
};

// The tile shown at double size. Painted the same whether enabled or not.
class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent = nullptr);
  QImage Picture;  // null until the first tile is shown
 protected:
  void paintEvent(QPaintEvent*) override;
};

// A one-line edit whose typing stops at MaxLength characters; a longer text set by the program
// is kept whole and can be shortened by the user. Optionally leaves the text unselected when the
// edit gets the focus.
class TLimitedEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TLimitedEdit(int maxLength, bool selectOnFocus, QWidget* parent = nullptr);
  int MaxLength;

 protected:
  void focusInEvent(QFocusEvent*) override;

 private:
  QString accepted_;
  bool selectOnFocus_;
};

// A spin button: an up half and a down half. Pressing a half moves the focus to FocusControl;
// a half held down repeats its click.
class TSpinButton : public QWidget {
  Q_OBJECT
 public:
  explicit TSpinButton(QWidget* parent = nullptr);
  QToolButton* UpButton;
  QToolButton* DownButton;
  QWidget* FocusControl = nullptr;
  std::function<void()> OnUpClick;
  std::function<void()> OnDownClick;
};

class TStatusPanel;

// A status bar of fixed-width panels; it shows its panels only, never transient messages. A
// text wider than its panel wraps (at word boundaries where it can, anywhere where it must) and
// the bar grows to show all its lines; past kMaxLines the last line ends in "…" and the panel's
// tool tip holds the whole text.
class TStatusBar : public QWidget {
  Q_OBJECT
 public:
  TStatusBar(const std::vector<int>& widths, QWidget* parent = nullptr);
  int PanelCount() const { return int(panels_.size()); }
  void SetPanelText(int index, const QString& text);
  QString PanelText(int index) const;

  static constexpr int kOneLineHeight = 20;
  static constexpr int kMaxLines = 8;

 private:
  void FitHeight();
  std::vector<TStatusPanel*> panels_;
};
