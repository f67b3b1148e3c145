#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "app/core_bridge/core_service.h"
#include "app/core_bridge/system_facade.h"
#include "app/editor/mention_editing_controller.h"
#include "app/status/status_island_controller.h"

namespace vostrel::app {

// What the polish flow asks of the core.
struct AiPolishCalls {
  std::function<Future<std::string>(const TraceContext&, const std::string& text)> polish;
  std::function<Future<MemStats>()> memStats;
  std::function<void(const std::string& op, const std::string& context)> breadcrumb;
  static AiPolishCalls of(CoreService& core);
};

// The sheet that shows the polished text for preview and editing: the text the user applies, or
// none when it is dismissed.
using AiPolishSheet = std::function<Future<std::optional<QString>>(QWidget* context, const QString& pending)>;

// The editor's refresh: runs the change inside it, so the editor redraws once.
using EditorRefresh = std::function<void(const std::function<void()>& change)>;

// Sends the editor's text to be polished, shows the result in the sheet and loads what the user
// applies into the controller. Nothing happens for empty text or while a polish is running.
// Completes when the flow ends; never fails.
Future<Unit> runAiPolish(QWidget* view, MentionEditingController& controller, const std::string& logPrefix,
                         const EditorRefresh& refresh, StatusIslandController& status, const QString& fieldName,
                         const AiPolishCalls& calls, const AiPolishSheet& sheet);

}  // namespace vostrel::app
