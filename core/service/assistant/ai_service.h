// The assistant's model client: provider settings and per-scene models, one
// chat-completion request with its two usage records, the chat call and its
// retries, the intent classifier, and the content fence around every text.
// The network is behind ProviderTransport so tests script the provider.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/assistant.h"
#include "core/domain/secrets.h"
#include "core/fence/fence.h"
#include "core/repository/activity.h"
#include "core/repository/ai_usage.h"
#include "core/repository/chat.h"
#include "core/service/export_service.h"
#include "core/service/ports.h"

namespace vostrel::service {

inline constexpr base::ErrorKind ErrAICapabilityDisabled{"AI 能力未编入本构建"};
inline constexpr base::ErrorKind ErrAIEmptyContent{"AI returned empty content"};

inline constexpr std::string_view kFallbackModel = "deepseek-flash";

// What one chat call sends at most, in bytes; the turn's context document is
// built to fit it on its own.
inline constexpr size_t kChatBudgetBytes = 15000;

// One HTTP exchange with the provider. A transport reports a time-out (its
// own or the context's deadline) as an error of kind base::ErrDeadlineExceeded.
struct ProviderRequest {
  std::string Method;  // "GET" or "POST"
  std::string URL;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  std::chrono::milliseconds Timeout{60000};
  size_t MaxBytes = 4 << 20;  // replies are read up to this size
};
struct ProviderReply {
  int Status = 0;
  std::string Body;
};
class ProviderTransport {
 public:
  virtual ~ProviderTransport() = default;
  [[nodiscard]] virtual base::Result<ProviderReply> Send(const base::Ctx& ctx, const ProviderRequest& req) = 0;
};

// Hosts of the provider and the word-list folder (settings of the build; tests point them at a fake).
struct AIEndpoints {
  std::string DeepSeekBase = "https://api.deepseek.com";
  std::string MoonshotBase = "https://api.moonshot.cn";
  std::string FenceBase = std::string(fence::kRemoteBase);
};

struct CompletionMessage {
  std::string Role;
  std::string Content;
};

// The balance reply, passed on as the provider wrote it.
struct BalanceInfo {
  std::string Currency, TotalBalance, GrantedBalance, ToppedUpBalance;
};
struct BalanceResponse {
  bool IsAvailable = false;
  std::vector<BalanceInfo> BalanceInfos;
};

struct AIServiceDeps {
  std::shared_ptr<ProviderTransport> transport;
  std::shared_ptr<repository::AIConfigRepository> aiCfgRepo;
  std::shared_ptr<repository::ChatRepository> chatRepo;
  std::shared_ptr<repository::BalanceRepository> balanceRepo;
  std::shared_ptr<repository::AIRequestLogRepository> rtRepo;
  std::shared_ptr<repository::AICallRepository> aiCallRepo;
  std::shared_ptr<SettingStore> settingRepo;
  std::shared_ptr<repository::ContentFenceLogRepository> fenceRepo;
  AIEndpoints endpoints;
  std::string appVersion;
  // Runs background work (audit writes, refresh, clean-up, balance); inline when empty.
  std::function<void(const base::Ctx&, std::function<void(const base::Ctx&)>)> spawn;
  // Fixed pauses (the 3 s chat retry, the 500 ms generator fallback); Close ends them early.
  std::function<void(const base::Ctx&, std::chrono::milliseconds)> sleep;
};

class AIService final : public TagSuggester {
 public:
  explicit AIService(AIServiceDeps deps);
  AIService(const AIService&) = delete;
  AIService& operator=(const AIService&) = delete;

  // Ends pauses in progress; later pauses return at once.
  void Close();

  // ---- settings and models
  [[nodiscard]] base::Status UpdateConfig(const base::Ctx& ctx, std::string_view provider, std::string_view apiKey,
                                          std::string_view model);
  [[nodiscard]] base::Result<domain::AIConfig> GetConfig(const base::Ctx& ctx);
  [[nodiscard]] std::string ModelFor(std::string_view scene) const;
  void SetModel(std::string model);
  [[nodiscard]] bool HasAPIKey() const;
  [[nodiscard]] std::string APIBase() const;

  // ---- one request and the chat call
  [[nodiscard]] base::Result<std::string> ChatCompletion(const base::Ctx& ctx,
                                                         const std::vector<CompletionMessage>& messages,
                                                         int maxTokens, bool jsonMode, bool thinking,
                                                         std::string_view model, std::string_view scene);
  [[nodiscard]] base::Result<domain::ChatResponse> CallDeepSeekAPI(const base::Ctx& ctx, std::string_view systemPrompt,
                                                                   const std::vector<domain::ChatMessage>& history,
                                                                   std::string_view userMessage,
                                                                   std::string_view model, bool thinking);
  // The model's answer with one retry; the offline reply when there is no key or both attempts failed.
  [[nodiscard]] base::Result<domain::ChatResponse> GenerateChatResponse(const base::Ctx& ctx,
                                                                        std::string_view userMessage,
                                                                        const std::vector<domain::ChatMessage>& history,
                                                                        const model::Json& context);
  [[nodiscard]] std::string ClassifyIntent(const base::Ctx& ctx, std::string_view userMessage,
                                           const std::vector<domain::ChatMessage>& history);
  void SaveStandaloneAICall(const base::Ctx& ctx, std::string_view userText, std::string_view aiText);

  // ---- content fence
  void InitFence(const base::Ctx& ctx);
  void SetFenceGuard(std::shared_ptr<fence::Guard> guard);
  using FenceFetch = std::function<base::Result<fence::WordList>(const base::Ctx&)>;
  using FenceVerify = std::function<base::Result<fence::WordList>(const base::Ctx&, std::string_view data,
                                                                  std::string_view sig, std::string_view source)>;
  void SetFenceFetch(FenceFetch fetch);
  void SetFenceVerify(FenceVerify verify);
  [[nodiscard]] base::Status CheckInput(const base::Ctx& ctx, std::string_view text, std::string_view scene);
  [[nodiscard]] base::Status CheckOutput(const base::Ctx& ctx, std::string_view text, std::string_view scene);
  void RefreshFenceIfDue(const base::Ctx& ctx);
  void CleanupFenceLogsIfNeeded(const base::Ctx& ctx);
  [[nodiscard]] std::string FenceVersion() const;

  // ---- generators
  base::Result<GenerateTaskTagsResult> GenerateTaskTags(const base::Ctx& ctx, std::string_view title,
                                                        std::string_view description,
                                                        const std::vector<std::string>& existingTags,
                                                        bool regenerate) override;
  [[nodiscard]] base::Result<std::string> PolishDescription(const base::Ctx& ctx, std::string_view text);
  struct BranchName {
    std::string Branch, Model;
  };
  [[nodiscard]] base::Result<BranchName> GenerateBranchName(const base::Ctx& ctx, std::string_view taskJSON);
  [[nodiscard]] base::Result<std::string> SummarizeTaskResults(const base::Ctx& ctx, std::string_view reportType,
                                                               const std::vector<TaskExportJSON>& tasks);

  // ---- balance and usage records
  [[nodiscard]] base::Result<BalanceResponse> QueryBalance(const base::Ctx& ctx);
  bool QueryBalanceIfDue(const base::Ctx& ctx);
  [[nodiscard]] base::Result<std::vector<domain::BalanceSnapshot>> ListBalanceSnapshots(const base::Ctx& ctx,
                                                                                        int64_t since, int64_t until,
                                                                                        int64_t limit, int64_t beforeTs,
                                                                                        int64_t beforeID);
  struct SnapshotRange {
    std::vector<domain::BalanceSnapshot> Snapshots;
    std::string Provider, Currency;
  };
  [[nodiscard]] base::Result<SnapshotRange> ListBalanceSnapshotsByRange(const base::Ctx& ctx, int64_t since,
                                                                        int64_t until);
  [[nodiscard]] base::Result<std::vector<domain::AIRequestLog>> ListAIRequestLogs(const base::Ctx& ctx, int64_t since,
                                                                                  int64_t until, int64_t limit,
                                                                                  int64_t beforeTs, int64_t beforeID);
  [[nodiscard]] base::Result<std::vector<domain::AISceneStat>> TopScenes(const base::Ctx& ctx, int64_t since,
                                                                         int64_t until, int64_t limit,
                                                                         const domain::TopSort& sort);

 private:
  struct Settings {
    std::string apiKey;
    std::string apiBase;
    std::string configModel;
    bool hasBalanceClient = false;
  };
  [[nodiscard]] Settings settings() const;
  base::Status checkFence(const base::Ctx& ctx, std::string_view text, std::string_view direction,
                          std::string_view scene);
  void auditFence(const base::Ctx& ctx, const fence::Verdict& v, std::string_view direction, std::string_view scene);
  std::optional<fence::WordList> loadCachedWordList(const base::Ctx& ctx);
  base::Result<fence::WordList> defaultFenceFetch(const base::Ctx& ctx);
  void recordCall(const base::Ctx& ctx, std::string_view model, std::string_view scene, const base::Error* err,
                  int64_t promptTokens, int64_t completionTokens, int64_t startedMs);
  base::Result<BalanceResponse> queryBalance(const base::Ctx& ctx, bool heartbeat);
  base::Result<BalanceResponse> balanceRequest(const base::Ctx& ctx, const std::string& key);
  // A generator's call with its one fallback to the flash model.
  struct GenOutcome {
    std::string text, model;
  };
  base::Result<GenOutcome> generate(const base::Ctx& ctx, std::string_view scene, const std::string& prompt,
                                    int maxTokens, const char* failedLine, const char* blankLine,
                                    bool blankFallbackIsResult, bool saveBlankFallback, const char* fallbackFailedLine);
  void spawn(const base::Ctx& ctx, std::function<void(const base::Ctx&)> fn);
  void pause(const base::Ctx& ctx, std::chrono::milliseconds d);

  AIServiceDeps deps_;
  mutable std::mutex mu_;
  Settings settings_;
  std::string model_ = std::string(kFallbackModel);
  std::atomic<std::shared_ptr<fence::Guard>> fenceGuard_;
  FenceFetch fenceFetch_;
  FenceVerify fenceVerify_;
  std::mutex balanceGateMu_;
  int64_t lastBalanceQueryHourStart_ = 0;
  std::mutex closeMu_;
  std::condition_variable closeCv_;
  bool closed_ = false;
};

// Errors that a generator does not retry: empty content and a fence block.
[[nodiscard]] bool IsTerminalAIError(const base::Error& e);
// "success" (also for a fence block), "timeout" or "error".
[[nodiscard]] std::string ClassifyAIRtStatus(const base::Error* e);
// The request body in the provider's key order.
[[nodiscard]] std::string BuildCompletionBody(const std::vector<CompletionMessage>& messages, int maxTokens,
                                              bool jsonMode, bool thinking, std::string_view model);

void to_json(model::OJson& j, const BalanceInfo& v);
void to_json(model::OJson& j, const BalanceResponse& v);

}  // namespace vostrel::service
