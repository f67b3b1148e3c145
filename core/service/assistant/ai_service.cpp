/*
 * Sends the assistant's prompts to the provider's chat-completions endpoint and turns the replies
 * into checked text, chat answers or an intent word. ChatCompletion is the shared path: it copies
 * the settings, sends one POST, decodes the reply, runs the output fence and writes the usage
 * records on its way out. CallDeepSeekAPI wraps it for chat by trimming history and parsing the
 * JSON answer, and GenerateChatResponse adds the second attempt and the offline reply. Settings
 * and the default model are shared under mu_, while closed_ has its own mutex so that a waiting
 * pause does not hold up settings readers.
 */
#include "core/service/assistant/ai_service.h"

#include <fmt/format.h>

#include "core/base/gojson.h"
#include "core/base/ids.h"
#include "core/base/jsonread.h"
#include "core/domain/apptime.h"
#include "core/repository/errors.h"
#include "core/service/assistant/chat_ids.h"
#include "core/service/assistant/intent.h"
#include "core/service/assistant/protocol.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

// Never destroyed: background turns read them while the process exits.
const auto& kSceneModelDefaults = *new std::map<std::string, std::string, std::less<>>{
    {"chat", "flash"}, {"tag", "flash"}, {"polish", "flash"}, {"branch", "flash"}, {"report", "flash"}};
// Maps the short names used in scene settings to the identifier sent to the provider. A scene
// default whose short name is missing here makes ModelFor fall through to kFallbackModel.
const auto& kModelShortToAPI = *new std::map<std::string, std::string, std::less<>>{{"flash", "deepseek-flash"}};

// Storage-clock time, used for record timestamps and the recorded duration.
int64_t nowMs(const base::Ctx& ctx) {
  return domain::NowStorage(ctx);
}

// Monotonic time for the elapsed values in log lines. It has no relation to the calendar, so it
// must not be mixed with nowMs values or stored.
int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool IsTerminalAIError(const base::Error& e) {
  return e.is(ErrAIEmptyContent) || e.is(fence::ErrContentBlocked);
}

// A fence block counts as success because the provider did answer and the text was stopped
// afterwards. A null error means the call went through.
std::string ClassifyAIRtStatus(const base::Error* e) {
  if (!e || e->is(fence::ErrContentBlocked)) return "success";
  if (e->is(base::ErrDeadlineExceeded)) return "timeout";
  return "error";
}

// Keys enter the body in the order of these assignments, so moving a line changes the JSON that is
// sent. Optional keys are left out rather than sent empty: ClassifyIntent's call (300 tokens, no
// JSON mode, no thinking) yields model, messages, temperature, max_tokens and thinking "disabled",
// with no response_format or reasoning_effort.
std::string BuildCompletionBody(const std::vector<CompletionMessage>& messages, int maxTokens, bool jsonMode,
                                bool thinking, std::string_view model) {
  model::OJson body = model::OJson::object();
  body["model"] = std::string(model);
  model::OJson msgs = model::OJson::array();
  for (const auto& m : messages) msgs.push_back(model::OJson{{"role", m.Role}, {"content", m.Content}});
  body["messages"] = std::move(msgs);
  if (jsonMode) body["response_format"] = model::OJson{{"type", "json_object"}};
  body["temperature"] = 0.3;
  // Zero means no explicit limit, which is how the chat call uses it.
  if (maxTokens > 0) body["max_tokens"] = maxTokens;
  body["thinking"] = model::OJson{{"type", thinking ? "enabled" : "disabled"}};
  if (thinking) body["reasoning_effort"] = "low";
  return base::GoJson(body);
}

AIService::AIService(AIServiceDeps deps) : deps_(std::move(deps)) {
  // Until the stored settings apply, calls go to the DeepSeek base.
  settings_.apiBase = deps_.endpoints.DeepSeekBase + "/v1";
}

void AIService::Close() {
  std::lock_guard lk(closeMu_);
  // Set under closeMu_ so that a pause cannot test the flag, miss the notification and then sleep
  // its full time.
  closed_ = true;
  closeCv_.notify_all();
}

void AIService::pause(const base::Ctx& ctx, std::chrono::milliseconds d) {
  if (deps_.sleep) return deps_.sleep(ctx, d);
  std::unique_lock lk(closeMu_);
  // The predicate covers both a spurious wake-up, which goes back to waiting, and a pause started
  // after Close, which returns without waiting.
  closeCv_.wait_for(lk, d, [&] { return closed_; });
}

void AIService::spawn(const base::Ctx& ctx, std::function<void(const base::Ctx&)> fn) {
  if (deps_.spawn) return deps_.spawn(ctx, std::move(fn));
  fn(ctx);
}

// Returns a copy, so a caller works with one consistent key and base even if UpdateConfig swaps
// the settings halfway through a request. It takes mu_, which is not recursive: calling it with
// mu_ held would deadlock.
AIService::Settings AIService::settings() const {
  std::lock_guard lk(mu_);
  return settings_;
}

bool AIService::HasAPIKey() const {
  return !settings().apiKey.empty();
}

std::string AIService::APIBase() const {
  return settings().apiBase;
}

// Sets the model that ChatCompletion uses when it is given an empty model name. Calls that name a
// model are unaffected.
void AIService::SetModel(std::string model) {
  std::lock_guard lk(mu_);
  model_ = std::move(model);
}

// Stores the configuration first and swaps the in-memory settings last. If the write fails, the
// method returns early and calls go on with the previous key, base and model map.
base::Status AIService::UpdateConfig(const base::Ctx& ctx, std::string_view provider, std::string_view apiKey,
                                     std::string_view model) {
  auto log = tclog::WithContext(ctx);
  log.Debug("enter", "func", "UpdateConfig", "provider", std::string(provider));
  std::string useModel(model);
  // An empty model argument means "keep what is stored", so changing just the key or the provider
  // does not wipe the per-scene choices.
  if (useModel.empty() && deps_.aiCfgRepo) {
    if (auto stored = deps_.aiCfgRepo->Get(ctx); stored && !stored->Model.empty()) {
      useModel = stored->Model;
      log.Debug("preserving existing configModel", "model", useModel);
    }
  }
  if (deps_.aiCfgRepo) {
    if (auto s = deps_.aiCfgRepo->Upsert(ctx, provider, apiKey, useModel); !s) {
      log.Error("persist ai config failed", "error", s.error().message());
      return s;
    }
  }
  Settings next;
  next.apiKey = std::string(apiKey);
  // Any provider name other than "kimi" selects the DeepSeek base. The "/v1" suffix must match the
  // one GetConfig compares against.
  next.apiBase = (provider == "kimi" ? deps_.endpoints.MoonshotBase : deps_.endpoints.DeepSeekBase) + "/v1";
  next.configModel = std::move(useModel);
  next.hasBalanceClient = !next.apiKey.empty();
  // The new value is built completely before the lock is taken, so readers see either the old
  // settings or the new ones and no repository call runs under mu_.
  std::lock_guard lk(mu_);
  settings_ = std::move(next);
  return {};
}

base::Result<domain::AIConfig> AIService::GetConfig(const base::Ctx& ctx) {
  tclog::WithContext(ctx).Debug("enter", "func", "GetConfig");
  if (deps_.aiCfgRepo) {
    auto cfg = deps_.aiCfgRepo->Get(ctx);
    if (cfg) return cfg;
    // A missing row is not a failure: the answer is then built from the settings in memory. Other
    // repository errors go back to the caller.
    if (!cfg.error().is(repository::ErrNotFound)) {
      tclog::WithContext(ctx).Error("get ai config failed", "error", cfg.error().message());
      return cfg;
    }
  }
  const Settings s = settings();
  domain::AIConfig out;
  // The settings hold no provider name, so it is derived from the base URL. If both endpoints are
  // configured to the same host, this reports "kimi".
  out.Provider = s.apiBase == deps_.endpoints.MoonshotBase + "/v1" ? "kimi" : "deepseek";
  out.APIKey = s.apiKey;
  out.Model = s.configModel;
  return out;
}

// Resolves a scene in two steps, scene to short name and short name to API name. With configModel
// {"chat":"flash"}, "chat" gives "flash" and then "deepseek-flash". A scene that is missing, not a
// string, empty or mapped to an unknown short name falls to the built-in defaults, and a scene
// without a default gets kFallbackModel.
std::string AIService::ModelFor(std::string_view scene) const {
  const Settings s = settings();
  if (!s.configModel.empty()) {
    try {
      const auto j = base::ParseJson<model::Json>(s.configModel);
      if (j.is_object()) {
        auto it = j.find(std::string(scene));
        if (it != j.end() && it->is_string() && !it->get<std::string>().empty()) {
          if (auto m = kModelShortToAPI.find(it->get<std::string>()); m != kModelShortToAPI.end()) return m->second;
        }
      }
    } catch (const model::Json::exception&) {
    }
  }
  if (auto d = kSceneModelDefaults.find(scene); d != kSceneModelDefaults.end()) {
    if (auto m = kModelShortToAPI.find(d->second); m != kModelShortToAPI.end()) return m->second;
  }
  return std::string(kFallbackModel);
}

// Writes up to two rows for one finished call: the call log with its token counts and the request
// log with status, duration and error text. Either repository may be absent, and a failed write is
// logged without changing the call's result.
void AIService::recordCall(const base::Ctx& ctx, std::string_view model, std::string_view scene,
                           const base::Error* err, int64_t promptTokens, int64_t completionTokens,
                           int64_t startedMs) {
  auto log = tclog::WithContext(ctx);
  const bool success = !err || err->is(fence::ErrContentBlocked);
  if (deps_.aiCallRepo) {
    domain::AICallLog row;
    row.UUID = base::NanoId();
    row.Model = std::string(model);
    row.Scene = std::string(scene);
    row.Success = success ? 1 : 0;
    row.PromptTokens = promptTokens;
    row.CompletionTokens = completionTokens;
    row.CreatedAt = nowMs(ctx);
    if (auto s = deps_.aiCallRepo->Record(ctx, row); !s)
      log.Error("record ai call failed", "error", s.error().message());
    else
      log.Info("ai_call_record", "scene", std::string(scene), "success", success, "model", std::string(model),
               "tokens_in", promptTokens, "tokens_out", completionTokens);
  }
  if (!deps_.rtRepo) return;
  // Recorded also when the call ran out of time.
  const base::Ctx quiet = ctx.withoutCancel();
  domain::AIRequestLog row;
  row.UUID = base::NanoId();
  row.CreatedAt = row.UpdatedAt = nowMs(ctx);
  row.Scene = std::string(scene);
  row.Model = std::string(model);
  row.Status = ClassifyAIRtStatus(err);
  row.StartedAt = startedMs;
  // Both ends come from the storage clock, which can be set back during a call, so a negative
  // difference is recorded as 0. A start of 1000 and an end of 1450 give 450.
  row.DurationMs = std::max<int64_t>(0, row.CreatedAt - startedMs);
  if (err) {
    std::string text = err->message();
    // A blocked call has status "success", so the error text with its scene is what sets it apart
    // from an ordinary success.
    if (err->is(fence::ErrContentBlocked)) text += " scene=" + std::string(scene);
    row.Error = Preview(text, 200);
  }
  if (auto s = deps_.rtRepo->Append(quiet, row); !s)
    log.Error("recordAIRt append failed", "error", s.error().message());
}

// Makes a single attempt; retrying is the caller's decision. The result is trimmed text that
// passed the fence and went through ExtractJSON. Provider, transport and decoding problems come
// back as errors, and the error kind tells callers whether the content was empty or blocked.
base::Result<std::string> AIService::ChatCompletion(const base::Ctx& ctx,
                                                    const std::vector<CompletionMessage>& messages, int maxTokens,
                                                    bool jsonMode, bool thinking, std::string_view modelName,
                                                    std::string_view scene) {
  const Settings s = settings();
  // Returns before finish exists, so a call refused here leaves no usage record.
  if (s.apiBase.empty()) return base::Fail(ErrAICapabilityDisabled());
  auto log = tclog::WithContext(ctx);
  const int64_t startedMs = nowMs(ctx);
  const int64_t startSteady = steadyMs();
  std::string model(modelName);
  // model_ is read under mu_ because SetModel may run on another thread.
  if (model.empty()) {
    std::lock_guard lk(mu_);
    model = model_;
  }
  int64_t promptTokens = 0, completionTokens = 0;
  // Each return below goes through this lambda so that the call is recorded once. It captures the
  // counters by reference, so tokens decoded before a later failure, such as empty content or a
  // fence block, are still recorded, while a failed request records 0.
  auto finish = [&](base::Result<std::string> r) {
    recordCall(ctx, model, scene, r ? nullptr : &r.error(), promptTokens, completionTokens, startedMs);
    return r;
  };
  log.Info("chatCompletion start", "messages", messages.size(), "maxTokens", maxTokens, "model", model, "appVersion",
           deps_.appVersion);
  if (!deps_.transport) return finish(base::Fail(base::Error("http request: no HTTP client")));
  ProviderRequest req;
  req.Method = "POST";
  req.URL = s.apiBase + "/chat/completions";
  req.Headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + s.apiKey}};
  req.Body = BuildCompletionBody(messages, maxTokens, jsonMode, thinking, model);
  req.Timeout = std::chrono::seconds(60);
  auto reply = deps_.transport->Send(ctx, req);
  if (!reply) {
    log.Error("HTTP request failed", "elapsed_ms", steadyMs() - startSteady, "error", reply.error().message());
    // ClassifyAIRtStatus finds "timeout" by the error's kind, so the wrapped error has to keep the
    // kind set by the transport.
    return finish(base::Fail(reply.error().wrap("http request")));
  }
  log.Debug("HTTP response received", "status", reply->Status, "elapsed_ms", steadyMs() - startSteady);
  if (reply->Status != 200) {
    log.Error("API non-OK status", "status", reply->Status, "body", reply->Body);
    return finish(base::Fail(fmt::format("AI API error: status={}, body={}", reply->Status, reply->Body)));
  }
  const std::string preview = Preview(reply->Body, 500);
  log.Debug("raw response body", "preview", preview);
  std::string content, reasoning;
  bool hasChoice = false;
  try {
    const auto j = base::ParseJson<model::Json>(reply->Body);
    // Raised as a JSON exception so that an array or a bare value takes the same decode-failure
    // path as malformed text.
    if (!j.is_object()) throw model::Json::type_error::create(302, "reply is not an object", &j);
    if (auto u = j.find("usage"); u != j.end() && u->is_object()) {
      promptTokens = u->value("prompt_tokens", int64_t{0});
      completionTokens = u->value("completion_tokens", int64_t{0});
    }
    if (auto c = j.find("choices"); c != j.end() && c->is_array() && !c->empty()) {
      hasChoice = true;
      // value() returns a temporary whose life the reference extends. A choice without a message
      // gives an empty object, which ends as empty content rather than as a decode error.
      const auto& msg = (*c)[0].value("message", model::Json::object());
      if (auto it = msg.find("content"); it != msg.end() && it->is_string()) content = it->get<std::string>();
      if (auto it = msg.find("reasoning_content"); it != msg.end() && it->is_string())
        reasoning = it->get<std::string>();
    }
  } catch (const model::Json::exception& e) {
    // Usage is read before choices, so counts may already be set when a later field throws; a
    // reply that failed to decode is recorded with none.
    promptTokens = completionTokens = 0;
    log.Error("decode response failed", "error", std::string(e.what()), "body", preview);
    return finish(base::Fail(fmt::format("decode response: {}", e.what())));
  }
  if (!hasChoice) {
    log.Warn("no choices in response", "body", preview);
    return finish(base::Fail("no choices in response"));
  }
  content = TrimSpace(content);
  if (!reasoning.empty()) log.Debug("llm reasoning", "len", reasoning.size(), "head", Preview(reasoning, 800));
  if (content.empty()) {
    log.Warn("empty content in response, returning error so caller can retry", "reasoningLen", reasoning.size());
    // A separate error kind, because GenerateChatResponse answers it by switching thinking off
    // instead of waiting.
    return finish(base::Fail(ErrAIEmptyContent()));
  }
  log.Debug("raw content", "len", content.size(), "preview", Preview(content, 200));
  // The fence sees the whole content before ExtractJSON reduces it, so text around the JSON is
  // checked as well.
  if (auto f = CheckOutput(ctx, content, scene); !f) return finish(base::Fail(f.error()));
  std::string out = ExtractJSON(content);
  if (out != content) log.Debug("stripped markdown fences", "before", content.size(), "after", out.size());
  log.Info("chatCompletion done", "elapsed_ms", steadyMs() - startSteady, "respLen", out.size());
  return finish(std::move(out));
}

// Sends the system prompt, the user and assistant turns of the history and the new message, then
// parses the JSON answer. Text that is not valid JSON or does not fit ChatResponse goes to
// ParseChatResponseFallback, so a badly formed answer does not count as a failed call.
base::Result<domain::ChatResponse> AIService::CallDeepSeekAPI(const base::Ctx& ctx, std::string_view systemPrompt,
                                                              const std::vector<domain::ChatMessage>& history,
                                                              std::string_view userMessage, std::string_view model,
                                                              bool thinking) {
  auto log = tclog::WithContext(ctx);
  log.Debug("enter", "func", "callDeepSeekAPI", "model", std::string(model), "promptLen", systemPrompt.size(),
            "history", history.size(), "msgLen", userMessage.size());
  std::vector<CompletionMessage> msgs;
  msgs.push_back({"system", std::string(systemPrompt)});
  for (const auto& m : history)
    if (m.Role == "user" || m.Role == "assistant") msgs.push_back({m.Role, m.Content});
  msgs.push_back({"user", std::string(userMessage)});
  size_t total = 0;
  for (const auto& m : msgs) total += m.Content.size();
  // Drops the oldest history first; index 0 is the system prompt and the last entry is the new
  // message. System 6000, history 5000, 4000 and 3000, and message 1000 make 19000 bytes: removing
  // the 5000 leaves 14000, and the loop stops. At three messages it stops regardless of size, so
  // the prompt, the latest history entry and the new message stay.
  while (total > kChatBudgetBytes && msgs.size() > 3) {
    total -= msgs[1].Content.size();
    msgs.erase(msgs.begin() + 1);
  }
  auto text = ChatCompletion(ctx, msgs, 0, true, thinking, model, "chat");
  if (!text) {
    // A block becomes a finished refusal instead of an error, which keeps GenerateChatResponse
    // from retrying it or going offline.
    if (text.error().is(fence::ErrContentBlocked)) {
      log.Warn("chat output blocked by fence");
      domain::ChatResponse r;
      r.Message = std::string(kFenceRefusal);
      r.Source = "fence";
      r.Done = true;
      return r;
    }
    return base::Fail(text.error());
  }
  domain::ChatResponse r;
  try {
    r = base::ParseJson<model::Json>(*text).get<domain::ChatResponse>();
  } catch (const std::exception& e) {
    log.Warn("JSON unmarshal failed, trying to recover message", "error", std::string(e.what()), "contentPreview",
             Preview(*text, 200));
    return ParseChatResponseFallback(*text);
  }
  // Confirmation belongs to the user, so a value the model wrote into its own reply is cleared.
  for (auto& a : r.Actions) a.Confirmed = false;
  r.Source = "api";
  log.Debug("parsed successfully", "messageLen", r.Message.size(), "actions", r.Actions.size(), "segments",
            r.Segments.size());
  return r;
}

base::Result<domain::ChatResponse> AIService::GenerateChatResponse(const base::Ctx& ctx, std::string_view userMessage,
                                                                   const std::vector<domain::ChatMessage>& history,
                                                                   const model::Json& context) {
  auto log = tclog::WithContext(ctx);
  const bool hasKey = HasAPIKey();
  log.Info("AI-Chat entry", "msgLen", userMessage.size(), "history", history.size(), "hasAPIKey", hasKey);
  if (!hasKey) {
    log.Info("AI-Chat offline (no API key)", "msgLen", userMessage.size());
    return GenerateOfflineResponse(ctx, userMessage, context, history);
  }
  std::string prompt = BuildSystemPrompt(ctx);
  try {
    // The right-hand side is built before anything is appended, so if serialising throws, the
    // prompt stays whole and is sent without the context.
    prompt += "\n\n当前上下文:\n" + base::GoJson(context);
  } catch (const std::exception&) {
  }
  const int64_t start = steadyMs();
  std::string model = ModelFor("chat");
  log.Info("calling DeepSeek API for chat", "model", model);
  auto r = CallDeepSeekAPI(ctx, prompt, history, userMessage, model, true);
  // Empty content is retried at once without thinking. Other errors wait 3 s and repeat the call
  // with thinking on. Either way there are at most two attempts.
  if (!r && r.error().is(ErrAIEmptyContent)) {
    log.Warn("chat returned empty content, retrying with thinking disabled", "elapsed_ms", steadyMs() - start,
             "attempt", 1);
    r = CallDeepSeekAPI(ctx, prompt, history, userMessage, model, false);
  } else if (!r) {
    log.Warn("DeepSeek API first attempt failed, retrying in 3s", "error", r.error().message(), "elapsed_ms",
             steadyMs() - start, "attempt", 1);
    pause(ctx, std::chrono::seconds(3));
    // Resolved again because the settings may have changed during the pause; ChatCompletion
    // likewise takes a new copy of the key and base.
    model = ModelFor("chat");
    log.Info("retrying DeepSeek API for chat", "model", model, "attempt", 2);
    r = CallDeepSeekAPI(ctx, prompt, history, userMessage, model, true);
  }
  if (!r) {
    log.Warn("AI-Chat fallback to offline after API failures", "error", r.error().message(), "attempts", 2,
             "total_elapsed_ms", steadyMs() - start);
    return GenerateOfflineResponse(ctx, userMessage, context, history);
  }
  log.Debug("DeepSeek API success", "actions", r->Actions.size());
  return r;
}

// Returns an intent word and reports no error, so a turn can go on without one. A missing key, a
// timeout or a failed call gives "other".
std::string AIService::ClassifyIntent(const base::Ctx& ctx, std::string_view userMessage,
                                      const std::vector<domain::ChatMessage>& history) {
  auto log = tclog::WithContext(ctx);
  log.Debug("enter", "func", "ClassifyIntent", "msgLen", userMessage.size(), "historyCount", history.size(),
            "msgHead", Preview(userMessage, 200));
  if (!HasAPIKey()) {
    log.Debug("ClassifyIntent skipped: no API key");
    return "other";
  }
  // The 3 s deadline of this context is far shorter than the request's own 60 s, so classification
  // cannot hold up the turn for long. The model is fixed to kFallbackModel, so the scene settings
  // have no effect here.
  auto [cctx, cancel] = ctx.withTimeout(std::chrono::seconds(3));
  auto reply = ChatCompletion(cctx, {{"user", ClassifyPrompt(history, userMessage)}}, 300, false, false,
                              kFallbackModel, "classify");
  cancel();
  if (!reply) {
    log.Warn("ClassifyIntent failed, degrading to other", "error", reply.error().message());
    return "other";
  }
  bool ok = false;
  std::string word = ReadIntentWord(*reply, &ok);
  if (ok) log.Debug("ClassifyIntent result", "intent", word);
  else log.Debug("ClassifyIntent unrecognized result, degrading to other", "raw", *reply);
  return word;
}

// Stores a question and its answer as two chat messages with one shared timestamp. The saves are
// independent: if the first fails, the second is still tried, and failures are just logged.
void AIService::SaveStandaloneAICall(const base::Ctx& ctx, std::string_view userText, std::string_view aiText) {
  if (!deps_.chatRepo) return;
  const int64_t now = nowMs(ctx);
  domain::ChatMessage u;
  u.MessageID = GenerateChatID(ctx);
  u.Role = "user";
  u.Content = std::string(userText);
  u.CreatedAt = u.UpdatedAt = now;
  if (auto s = deps_.chatRepo->SaveMessage(ctx, u, "api"); !s)
    tclog::WithContext(ctx).Warn("save standalone user message failed", "error", s.error().message());
  domain::ChatMessage a;
  a.MessageID = GenerateChatID(ctx);
  a.Role = "assistant";
  a.Content = std::string(aiText);
  a.CreatedAt = a.UpdatedAt = now;
  if (auto s = deps_.chatRepo->SaveMessage(ctx, a, "api"); !s)
    tclog::WithContext(ctx).Warn("save standalone ai message failed", "error", s.error().message());
}

}  // namespace vostrel::service
