#pragma once
// The Qt tree widget seen through the tile store's ITreeView, plus the node helpers the window
// uses: the data value, the image index, the level.
#include <QIcon>
#include <QTreeWidget>
#include <array>
#include <cstdint>

#include "tilelib/uMySTG.h"

namespace treenode {
// The data value: 1 marks a storage; 0 is none.
intptr_t Data(const QTreeWidgetItem* node);
void SetData(QTreeWidgetItem* node, intptr_t data);
int ImageIndex(const QTreeWidgetItem* node);
// 0 for a root node.
int Level(const QTreeWidgetItem* node);
}  // namespace treenode

// Shows every node with the icon of its image index, except the selected node, which shows
// icon 0 (its selected-image index is never set).
class TQtTreeView : public ITreeView {
 public:
  TQtTreeView(QTreeWidget& tree, std::array<QIcon, 3> icons);
  void Clear() override;
  Node AddRoot(const std::string& text) override;
  Node AddChild(Node parent, const std::string& text, intptr_t data) override;
  void SetImageIndex(Node node, int index) override;
  void Expand(Node node) override;
  std::string Text(Node node) const override;
  Node Parent(Node node) const override;

  // Re-applies the icon rule to the nodes that lost and gained the selection.
  void SelectionMoved(QTreeWidgetItem* now, QTreeWidgetItem* before);
  const QIcon& Icon(int index) const;

 private:
  QTreeWidget& tree_;
  std::array<QIcon, 3> icons_;
};
