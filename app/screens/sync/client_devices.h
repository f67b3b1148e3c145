#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/models/account.h"
#include "app/state/state.h"

class QVBoxLayout;

// "设备": the account's devices and when each last synced.
namespace vostrel::app {

class CoreService;

// The page's state, driven headless by tests: the phase and the last list. Each load carries a
// number; an answer older than the newest load is dropped.
class ClientDevicesState final : public StateNode {
 public:
  enum class Phase { loading, unauthorized, unsupported, failed, ready };
  using Lister = std::function<Future<ClientDeviceList>()>;

  explicit ClientDevicesState(Lister list, QObject* parent = nullptr);
  Phase phase() const { return phase_; }
  const std::optional<ClientDeviceList>& list() const { return list_; }
  // Back to the spinner, then a load.
  void retry();
  // A load that keeps what is shown until it answers.
  void refresh();

 private:
  void load();
  Lister lister_;
  Phase phase_ = Phase::loading;
  std::optional<ClientDeviceList> list_;
  std::uint64_t request_ = 0;
};

// "命令行（本机）" and "abc123 · 1.2.0 · 5 分钟前".
std::string clientDeviceTitle(const ClientDeviceEntry& e);
std::string clientDeviceSubtitle(const ClientDeviceEntry& e, std::int64_t serverNowMs);

class ClientDevicesScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit ClientDevicesScreen(ClientDevicesState::Lister list, QWidget* parent = nullptr);
  ClientDevicesState& state() { return *state_; }
  // Where "重新登录" leads when the sign-in has expired; without it the page only says so.
  void setSignIn(std::function<void()> signIn);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void rebuild();
  ClientDevicesState* state_;
  std::function<void()> signIn_;
  QWidget* body_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
};

QWidget* makeClientDevicesScreen(CoreService& core);

}  // namespace vostrel::app
