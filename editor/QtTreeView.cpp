/*
 * Adapts a QTreeWidget to ITreeView by keeping each node's data value and image index in two item
 * roles of column 0, and by drawing its icon from three pictures. Nodes are created with image
 * index 0. SetImageIndex and SelectionMoved apply one rule: the current item shows icon 0, and
 * every other item shows the icon of its stored index.
 */
#include "editor/QtTreeView.h"

namespace {
// The two roles are distinct, so a node's data value and image index never overwrite each other.
constexpr int kDataRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
// The Node values handed out by AddRoot and AddChild are QTreeWidgetItem pointers, so this cast
// recovers them.
QTreeWidgetItem* Item(ITreeView::Node node) { return static_cast<QTreeWidgetItem*>(node); }
}  // namespace

namespace treenode {
intptr_t Data(const QTreeWidgetItem* node) {
  // A null node reads as 0, the same value as "none".
  return node ? node->data(0, kDataRole).value<qlonglong>() : 0;
}
void SetData(QTreeWidgetItem* node, intptr_t data) {
  node->setData(0, kDataRole, qlonglong(data));
}
int ImageIndex(const QTreeWidgetItem* node) {
  return node ? node->data(0, kImageRole).toInt() : 0;
}
int Level(const QTreeWidgetItem* node) {
  int level = 0;
  // Counts ancestors: a root gives 0, its child 1, and a grandchild 2.
  for (const QTreeWidgetItem* p = node ? node->parent() : nullptr; p; p = p->parent()) ++level;
  return level;
}
}  // namespace treenode

TQtTreeView::TQtTreeView(QTreeWidget& tree, std::array<QIcon, 3> icons)
    : tree_(tree), icons_(std::move(icons)) {}

void TQtTreeView::Clear() { tree_.clear(); }

ITreeView::Node TQtTreeView::AddRoot(const std::string& text) {
  auto* item = new QTreeWidgetItem(&tree_, QStringList{QString::fromStdString(text)});
  treenode::SetData(item, 0);
  item->setData(0, kImageRole, 0);
  item->setIcon(0, icons_[0]);
  return item;
}

ITreeView::Node TQtTreeView::AddChild(Node parent, const std::string& text, intptr_t data) {
  auto* item = new QTreeWidgetItem(Item(parent), QStringList{QString::fromStdString(text)});
  treenode::SetData(item, data);
  item->setData(0, kImageRole, 0);
  item->setIcon(0, icons_[0]);
  return item;
}

void TQtTreeView::SetImageIndex(Node node, int index) {
  QTreeWidgetItem* item = Item(node);
  item->setData(0, kImageRole, index);
  // The current item keeps icon 0 whatever its index. The stored index is applied by
  // SelectionMoved once the selection leaves it.
  item->setIcon(0, item == tree_.currentItem() ? icons_[0] : Icon(index));
}

void TQtTreeView::Expand(Node node) { Item(node)->setExpanded(true); }

std::string TQtTreeView::Text(Node node) const { return Item(node)->text(0).toStdString(); }

ITreeView::Node TQtTreeView::Parent(Node node) const { return Item(node)->parent(); }

void TQtTreeView::SelectionMoved(QTreeWidgetItem* now, QTreeWidgetItem* before) {
  if (before) before->setIcon(0, Icon(treenode::ImageIndex(before)));
  if (now) now->setIcon(0, icons_[0]);
}

const QIcon& TQtTreeView::Icon(int index) const {
  // An out-of-range index falls back to icon 0; index 5 or -1 shows the selected-node picture.
  return icons_[size_t(index >= 0 && index < int(icons_.size()) ? index : 0)];
}
