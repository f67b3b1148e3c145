#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/trace_context.h"
#include "app/models/msg_box.h"
#include "app/support/future.h"
#include "app/support/selection.h"
#include "app/support/timers.h"

namespace vostrel::app {

class CoreService;

// The message box's three operations; each gets the trace context of the user's action.
struct MsgBoxOps {
  std::function<Future<std::vector<MsgBoxMessage>>(const TraceContext&)> load;
  std::function<Future<Unit>(const TraceContext&)> markAllRead;
  std::function<Future<Unit>(const TraceContext&, const std::vector<std::int64_t>& ids)> remove;
  // The core's own: list, mark all read and delete, for messages without owner.
  static MsgBoxOps of(CoreService& core);
};

// The message box: the list, its select mode and the rows at least half on screen.
class MsgBoxState final : public QObject {
  Q_OBJECT
 public:
  static constexpr std::int64_t kDebounceMs = 250;
  static constexpr std::int64_t kDefaultVisibilityIntervalMs = 100;
  struct Deps {
    MsgBoxOps ops;
    Timers* timers = nullptr;
    std::int64_t visibilityUpdateIntervalMs = kDefaultVisibilityIntervalMs;
    std::function<std::int64_t()> nowMs;  // wall clock, Unix ms
    std::function<Future<bool>(int count)> confirmDelete;
    std::function<void(const QString& text, bool error)> snack;
  };

  explicit MsgBoxState(Deps deps, QObject* parent = nullptr);
  ~MsgBoxState() override;

  void start();
  void close();
  bool mounted() const { return mounted_; }
  std::int64_t visibilityUpdateIntervalMs() const { return deps_.visibilityUpdateIntervalMs; }
  Timers* timers() const { return deps_.timers; }

  const std::vector<MsgBoxMessage>& messages() const { return messages_; }
  bool loading() const { return loading_; }
  const std::optional<QString>& error() const { return error_; }
  bool selectMode() const { return selectMode_; }
  const OrderedSet<std::int64_t>& selected() const { return selected_; }
  const OrderedSet<std::int64_t>& visible() const { return visible_.ids(); }
  const OrderedSet<std::int64_t>& debouncedVisible() const { return debouncedVisible_; }
  int unreadCount() const;
  SelectionTriState capsuleState() const { return computeSelectionTriState(selected_, debouncedVisible_); }
  bool capsuleTappable() const { return !debouncedVisible_.empty(); }

  void onRowVisibilityChanged(std::int64_t id, double fraction);
  void enterSelectMode(std::optional<std::int64_t> seed = std::nullopt);
  void toggleSelect(std::int64_t id);
  void onCapsuleTap();
  void exitMultiSelect();
  Future<Unit> clearUnread();
  Future<Unit> deleteSelected();
  // A back request: leaves select mode and keeps the screen (true), else lets it close.
  bool handleBack();

 signals:
  void changed();

 private:
  Deps deps_;
  bool mounted_ = true;
  std::vector<MsgBoxMessage> messages_;
  bool loading_ = true;
  std::optional<QString> error_;
  bool selectMode_ = false;
  OrderedSet<std::int64_t> selected_;
  VisibleIdSet visible_;
  OrderedSet<std::int64_t> debouncedVisible_;
  std::unique_ptr<TimerHandle> debounce_;
};

}  // namespace vostrel::app
