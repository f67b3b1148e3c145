#pragma once

#include <QObject>
#include <QWidget>

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/assistant_facade.h"
#include "app/models/assistant.h"
#include "app/screens/ai/balance_entry.h"

class QLineEdit;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vostrel::engine {
class PreferencesPlugin;
}

// "设置AI模型": the API key, a model per scene and the balance.
namespace vostrel::app {

class Navigator;
struct ChatScreenEnv;

struct AiScene {
  const char* key;
  const char* icon;
  const char* label;
  const char* defaultModel;
};
inline constexpr AiScene kAiScenes[] = {
    {"chat", "💬", "Chat 对话", "flash"},   {"tag", "🏷️", "标签生成", "flash"}, {"polish", "✨", "描述润色", "flash"},
    {"branch", "🌿", "分支名", "flash"}, {"report", "📊", "日报/周报", "flash"},
};
struct AiModelOption {
  const char* value;
  const char* label;
};
inline constexpr AiModelOption kAiModels[] = {{"flash", "DeepSeek V4.1 Flash"}};
inline constexpr const char* kBalanceCacheKey = "deepseek_balance_cache";

// Exactly the five scenes, in order; a value that is no option takes the scene's default.
std::vector<std::pair<std::string, std::string>> normalizeModelMap(const std::map<std::string, std::string>& map);
QString modelLabel(const std::string& value);

class AIConfigModel final : public QObject {
  Q_OBJECT
 public:
  struct Deps {
    // Reads and saves go through one facade: it keeps the masked key it read, never sending it back.
    std::shared_ptr<AssistantFacade> assistant;
    engine::PreferencesPlugin* prefs = nullptr;
    std::function<void(const char* controlId)> tap;
    std::function<std::int64_t()> wallNowMs;
  };
  explicit AIConfigModel(Deps deps, QObject* parent = nullptr);
  ~AIConfigModel() override;
  void close() { shown_ = false; }

  Future<Unit> load();
  const QString& keyText() const { return keyText_; }
  void setKeyText(const QString& t);
  bool isDirty() const { return keyText_ != savedKey_; }
  const QString& savedKey() const { return savedKey_; }
  bool loading() const { return loading_; }
  bool saving() const { return saving_; }
  const std::vector<std::pair<std::string, std::string>>& models() const { return models_; }
  std::string modelJson() const;
  bool editing(const std::string& scene) const { return editing_.count(scene) && editing_.at(scene); }
  void openPicker(const std::string& scene);
  Future<Unit> pickModel(const std::string& scene, const std::optional<std::string>& value);
  Future<Unit> save();
  Future<Unit> refreshBalance();
  const std::optional<DeepSeekBalance>& balance() const { return balance_; }
  bool balanceLoading() const { return balanceLoading_; }
  const std::optional<std::string>& balanceError() const { return balanceError_; }
  std::optional<DeepSeekBalance> readCachedBalance() const;

 signals:
  void changed();
  void snack(const QString& text, bool error);

 private:
  std::function<bool()> guard();
  Deps deps_;
  bool shown_ = true;
  QString keyText_;
  QString savedKey_;
  bool loading_ = true;
  bool saving_ = false;
  std::vector<std::pair<std::string, std::string>> models_ = normalizeModelMap({});
  std::map<std::string, bool> editing_;
  std::optional<DeepSeekBalance> balance_;
  bool balanceLoading_ = true;
  std::optional<std::string> balanceError_;
};

class AIConfigScreen final : public QWidget {
  Q_OBJECT
 public:
  AIConfigScreen(AIConfigModel::Deps deps, std::function<void(const QUrl&)> openUrl, QWidget* parent = nullptr);
  ~AIConfigScreen() override;
  AIConfigModel& model() { return *model_; }
  QLineEdit* keyField() const { return key_; }
  // Back: true when the page may go now; while dirty it asks first and pops by itself on "放弃".
  bool mayPop();
  // The dashboard's balance entry and history screen; empty parts fall back to a plain entry.
  void setBalanceViews(BalanceViews views);
  // The amount's tap: the balance history, not waited for.
  void openBalanceDetail();

 private:
  void redraw();
  std::unique_ptr<AIConfigModel> model_;
  std::function<void(const QUrl&)> openUrl_;
  QLineEdit* key_ = nullptr;
  QLabel* dirty_ = nullptr;
  QWidget* balance_ = nullptr;
  QVBoxLayout* balanceSlot_ = nullptr;
  BalanceViews balanceViews_;
  QVBoxLayout* scenes_ = nullptr;
  QPushButton* save_ = nullptr;
  QLabel* saveHint_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* loading_ = nullptr;
};

// Pushes the page as the tracked route "设置AI模型"; settles when it closes.
Future<std::any> pushAIConfigScreen(Navigator* nav, CoreService& core, const ChatScreenEnv& env);

}  // namespace vostrel::app
