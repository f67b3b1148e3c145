#pragma once

#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;

namespace vostrel::app {

class DescriptionUndoController;
class StatusIslandController;

enum class ToolbarButtonType { lineStart, headingNumber, inlineWrap, bulletList, orderedList, aiAction };

struct ToolbarButtonDef {
  QString label;
  QString insertText;
  ToolbarButtonType type;
  QString tooltip;
};

// The fixed buttons of the description toolbar, in display order.
const std::vector<ToolbarButtonDef>& toolbarButtonDefs();

struct DescriptionToolbarSettings {
  bool formatEnabled = false;
  bool canPolish = false;
  bool showFormatButtons = true;
  bool showAiButton = true;
  bool showUndoRedo = true;
  bool canNumberHeadings = false;
  DescriptionUndoController* undoController = nullptr;
  std::function<void()> onSelectLines;
  std::function<void()> onDeleteLines;
  std::function<void()> onNumberHeadings;
  std::function<void(const ToolbarButtonDef&)> onTap;
  std::function<void()> onAiPolish;
  StatusIslandController* aiStatusController = nullptr;
};

// The row of formatting and editing buttons under a description editor. It changes no text:
// every button calls back into its owner, which rebuilds it with new settings.
class DescriptionToolbar final : public QWidget {
  Q_OBJECT

 public:
  explicit DescriptionToolbar(DescriptionToolbarSettings settings, QWidget* parent = nullptr);

  void setSettings(DescriptionToolbarSettings settings);
  const DescriptionToolbarSettings& settings() const { return settings_; }
  // Every button, by its object name ("toolbar-format-0" … for the table's format rows).
  QAbstractButton* button(const QString& name) const;
  bool aiRunning() const;

 private:
  void rebuild();
  void refreshHistory();

  DescriptionToolbarSettings settings_;
  QMetaObject::Connection undoConnection_;
  QMetaObject::Connection aiConnection_;
};

}  // namespace vostrel::app
