#pragma once

#include <QWidget>

#include <optional>

#include "app/models/filter_state.h"
#include "app/support/future.h"

class QPushButton;
class QVBoxLayout;

// The sheet that edits one level's filter as a whole, on a private copy; it stores nothing and
// answers the confirmed filter, or nothing.
namespace vostrel::app {

class FilterSheet final : public QWidget {
  Q_OBJECT
 public:
  static Future<std::optional<FilterState>> show(QWidget* window, const FilterState& current);

  explicit FilterSheet(FilterState initial, QWidget* parent = nullptr);

  // The working copy as a new filter (the picked sort key travels this way).
  FilterState buildResult() const;
  void clearAll();
  // The labels of the chips now highlighted, in sheet order.
  QStringList highlighted() const;

 private:
  void render();
  QPushButton* chip(const QString& text, bool selected, bool mark, std::function<void()> onTap, QWidget* parent);
  void finish(std::optional<FilterState> result);

  FilterState initial_;
  std::string period_;
  FilterLabels statuses_;
  bool star_, hasTag_, hasEmoji_;
  FilterLabels parentChild_;
  std::string sortBy_;
  bool sortAsc_;
  std::optional<std::string> mentionUUID_, mentionLabel_, tagUUID_, tagLabel_, assigneeUUID_, assigneeLabel_;
  QWidget* body_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
};

}  // namespace vostrel::app
