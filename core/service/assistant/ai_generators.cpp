// One-shot generators over one model call each, with one fallback to the
// flash model: tags, a polished description, a branch name, a report summary.
#include <fmt/format.h>

#include <set>

#include "core/base/gojson.h"
#include "core/base/jsonread.h"
#include "core/service/assistant/ai_service.h"
#include "core/service/assistant/polish.h"
#include "core/service/assistant/protocol.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

// Turns a prompt into text with one call to the scene's model and, if that fails or comes back
// blank, one call to kFallbackModel. The four generators below share this path: each runs
// CheckInput on its source text, checks for an API key, builds a prompt, calls generate and shapes
// the reply. The flags hold their differences, namely whether a blank fallback reply is a result,
// whether it is saved, and which log lines appear. Tags, polish and branch names also record the
// successful call through SaveStandaloneAICall, while the report does not.
base::Result<AIService::GenOutcome> AIService::generate(const base::Ctx& ctx, std::string_view scene,
                                                        const std::string& prompt, int maxTokens,
                                                        const char* failedLine, const char* blankLine,
                                                        bool blankFallbackIsResult, bool saveBlankFallback,
                                                        const char* fallbackFailedLine) {
  auto log = tclog::WithContext(ctx);
  const std::string model = ModelFor(scene);
  auto first = ChatCompletion(ctx, {{"user", prompt}}, maxTokens, false, false, model, scene);
  // A terminal error ends the call at once, skipping both the pause and the fallback model.
  if (!first && IsTerminalAIError(first.error())) return base::Fail(first.error());
  // The primary reply is returned as received, with surrounding whitespace, whereas the fallback
  // reply is trimmed. A caller that needs trimmed text must trim it itself, as GenerateBranchName
  // does.
  if (first && !TrimSpace(*first).empty()) return GenOutcome{*first, model};
  if (!first) log.Warn(failedLine, "error", first.error().message());
  else log.Warn(blankLine);
  pause(ctx, std::chrono::milliseconds(500));
  auto second = ChatCompletion(ctx, {{"user", prompt}}, maxTokens, false, false, kFallbackModel, scene);
  if (!second) {
    // The tag and polish callers pass null here, so for them the error is returned without a log
    // line from this method.
    if (fallbackFailedLine) log.Error(fallbackFailedLine, "error", second.error().message());
    return base::Fail(second.error());
  }
  // A reply of only spaces or newlines counts as blank. The report accepts it and gets an empty
  // string; the other three callers get an error.
  if (TrimSpace(*second).empty() && !blankFallbackIsResult) {
    log.Error("empty content from fallback model");
    if (saveBlankFallback) SaveStandaloneAICall(ctx, prompt, *second);
    return base::Fail("AI returned empty response");
  }
  return GenOutcome{TrimSpace(*second), std::string(kFallbackModel)};
}

// Accepts the reply as a JSON object or, failing that, as plain lines. A reply that yields no
// usable tag still succeeds, with an empty list and the model name filled in.
base::Result<GenerateTaskTagsResult> AIService::GenerateTaskTags(const base::Ctx& ctx, std::string_view title,
                                                                 std::string_view description,
                                                                 const std::vector<std::string>& existingTags,
                                                                 bool regenerate) {
  auto log = tclog::WithContext(ctx);
  std::string model;
  {
    // The lock covers only the copy of model_, which is used for the log line. The model that is
    // called comes from ModelFor inside generate.
    std::lock_guard lk(mu_);
    model = model_;
  }
  log.Debug("enter", "titleLen", title.size(), "descLen", description.size(), "model", model, "regenerate",
            regenerate);
  // Title and description are checked as one text, with a newline keeping the last word of one
  // apart from the first word of the other.
  if (auto f = CheckInput(ctx, std::string(title) + "\n" + std::string(description), "tag"); !f)
    return base::Fail(f.error());
  if (!HasAPIKey()) {
    log.Warn("AI API key not configured");
    return base::Fail("AI API key not configured");
  }
  if (TrimSpace(title).empty() && TrimSpace(description).empty()) {
    log.Warn("empty title and description");
    return base::Fail("title and description are empty");
  }
  std::string joined;
  for (size_t i = 0; i < existingTags.size(); ++i) joined += (i ? ", " : "") + existingTags[i];
  std::string rules = "1. 每个标签简短（2-4 个字，或 1-2 个英文单词），概括任务的性质（如：工作、开发、会议、紧急、个人、学习）\n";
  // Regenerating changes only the rules. The existing tags still appear in the prompt, with an
  // instruction to ignore them.
  if (regenerate)
    rules +=
        "2. 忽略已有标签，只根据任务本身的内容打标签\n"
        "3. 优先选择具体、有区分度的标签，而不是笼统的标签（例如优先用\"设备借用\"，而不是\"个人\"或\"需求\"）\n";
  else
    rules += "2. 尽量复用已有标签\n";
  // Doubled braces are fmt escapes, so the model sees single braces around the JSON sample.
  const std::string prompt = fmt::format(
      "请为下面的任务生成 1-3 个简短的标签（中文或英文）。\n\n任务标题：{}\n任务描述：{}\n已有标签：{}\n\n要求：\n{}\n"
      "只输出 JSON，格式为 {{\"tags\":[\"标签1\",\"标签2\",\"标签3\"]}}",
      SanitizePromptInput(title), SanitizePromptInput(description), SanitizePromptInput(joined), rules);
  auto out = generate(ctx, "tag", prompt, 200, "GenerateTaskTags primary model failed",
                      "empty content from primary model, falling back", false, true, nullptr);
  if (!out) return base::Fail(out.error());
  // Saved before parsing, so a reply that cannot be parsed is recorded as well.
  SaveStandaloneAICall(ctx, prompt, out->text);
  GenerateTaskTagsResult r;
  r.Model = out->model;
  try {
    const auto j = base::ParseJson<model::Json>(out->text);
    // Valid JSON that is not an object, such as a bare array, is thrown into the same catch as a
    // parse error and goes on to the line parser.
    if (!j.is_object()) throw model::Json::type_error::create(302, "not an object", &j);
    // An object without a "tags" array returns an empty list right away; the line parser is not
    // tried. Entries that are not strings are skipped.
    if (auto t = j.find("tags"); t != j.end() && t->is_array())
      for (const auto& v : *t)
        if (v.is_string()) r.Tags.push_back(v.get<std::string>());
    return r;
  } catch (const model::Json::exception&) {
  }
  std::set<std::string> seen;
  size_t at = 0;
  const std::string& text = out->text;
  // The last line sets at to size + 1 to end the loop. For "a\nb", size 3, at goes 0, 2, 4, so
  // both lines are read.
  while (at <= text.size() && r.Tags.size() < 3) {
    const size_t nl = text.find('\n', at);
    std::string line = TrimSpace(std::string_view(text).substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    at = nl == std::string::npos ? text.size() + 1 : nl + 1;
    // Removes one leading bullet of each kind, so "- 开发" becomes "开发" after the second trim.
    if (line.starts_with('-')) line.erase(0, 1);
    if (line.starts_with('*')) line.erase(0, 1);
    line = TrimSpace(line);
    // The limit counts bytes, not characters. At three UTF-8 bytes per Chinese character, six fit
    // in 18 bytes and seven, at 21, are dropped. The bracket and quote test keeps fragments of
    // broken JSON from becoming tags.
    if (line.empty() || line.size() > 20 || line.find_first_of("{}[]\"") != std::string::npos) continue;
    if (seen.insert(line).second) r.Tags.push_back(line);
  }
  return r;
}

// Hides references and URLs behind placeholders, lets the model rewrite the rest, then puts them
// back. Damaged references reject the whole result, while lost URLs are only logged.
base::Result<std::string> AIService::PolishDescription(const base::Ctx& ctx, std::string_view text) {
  auto log = tclog::WithContext(ctx);
  if (auto f = CheckInput(ctx, text, "polish"); !f) return base::Fail(f.error());
  if (!HasAPIKey()) {
    log.Warn("AI API key not configured");
    return base::Fail("AI API key not configured");
  }
  if (TrimSpace(text).empty()) return base::Fail("text is empty");
  // References are masked first, so the URL search runs on text that already holds their
  // placeholders. Both parts lists are needed later for restoring.
  const Masked refs = MaskRefTokens(text);
  const Masked urls = ExtractURLs(refs.text);
  log.Info("polish description enter", "textLen", text.size(), "urlCount", urls.parts.size(), "refTokenCount",
           refs.parts.size(), "preview", Preview(text, 100, "…"));
  log.Debug("polish masked text", "masked", urls.text);
  // Joined with + and not fmt::format, so the double braces around URL_N and REF_N reach the model
  // exactly as written.
  const std::string prompt =
      "请把下面这段零散的任务描述整理成结构清晰、语句通顺、专业的描述。要求（按优先级）：\n"
      "1. 保留并完善一级、二级标题：以 \"# \" 或 \"## \" 开头的行保持为标题；内容明显有层次或主题时可以添加标题。\n"
      "2. 不要长段落：连续的纯文本不超过 50 个字，较长的内容改为列表。\n"
      "3. 标题下的步骤和要点使用以 \"1.\" 开头的有序列表，嵌套层级分别缩进 3 个和 6 个空格。\n"
      "4. {{URL_N}} 和 {{REF_N}} 是系统占位符，必须原样保留在原来的位置：不要翻译、改写、增加、删除、复制或调换顺序。\n"
      "5. 保留全部信息，不要添加任何事实。\n"
      "6. 改正错别字和语病。\n"
      "7. 保持链接完整：链接内不换行、不拆分、不删除。\n\n"
      "原始描述：\n" +
      urls.text + "\n\n只输出整理后的描述，不要任何解释。";
  auto out = generate(ctx, "polish", prompt, 2000, "PolishDescription primary model failed",
                      "empty content from primary model, falling back", false, true, nullptr);
  if (!out) return base::Fail(out.error());
  SaveStandaloneAICall(ctx, prompt, out->text);
  log.Debug("polish raw reply", "reply", out->text);
  // Headings and paragraphs are reshaped while the placeholders are still in place, so the
  // splitting works on short tokens and not on the real links.
  std::string result = SplitLongParagraphs(AddHeadingNumbers(out->text));
  // Must succeed before anything is returned: on an error the polished text is dropped and the
  // caller gets the wrapped message.
  auto restored = RestoreRefTokens(result, refs.parts);
  if (!restored) {
    log.Error("ref token integrity check FAILED", "error", restored.error().message(), "refTokenCount",
              refs.parts.size());
    return base::Fail(restored.error().wrapZh("润色会破坏描述里的引用，已放弃"));
  }
  result = std::move(*restored);
  if (!urls.parts.empty()) {
    // Kept only to tell from the comparison below whether any placeholder was replaced.
    const std::string before = result;
    result = RestoreURLs(result, urls.parts);
    log.Info(result == before ? "restoreURLs: no placeholder found in AI response" : "restoreURLs: restored URLs",
             "urlCount", urls.parts.size());
    if (auto lost = FindLostURLs(result, urls.parts); !lost.empty()) {
      log.Warn("restoreURLs: URLs lost in AI response", "lostURLs", fmt::format("{}", lost.size()));
      log.Warn("post-processing may have corrupted URLs", "lostURLs", fmt::format("{}", lost.size()));
    }
  }
  // Compares totals: with three URLs masked and two found at the end, an error is logged. The text
  // is returned in either case.
  const size_t finalCount = FindURLs(result).size();
  if (finalCount < urls.parts.size())
    log.Error("URL integrity check FAILED", "originalURLCount", urls.parts.size(), "finalURLCount", finalCount);
  else
    log.Info("polish description success", "resultLen", result.size(), "urlIntegrity", "pass", "finalURLCount",
             finalCount);
  return result;
}

// Asks for a name that starts with the task's displayId, then normalises the reply, since the
// model may add a code fence, punctuation or capitals.
base::Result<AIService::BranchName> AIService::GenerateBranchName(const base::Ctx& ctx, std::string_view taskJSON) {
  auto log = tclog::WithContext(ctx);
  log.Info("generate branch name enter", "jsonLen", taskJSON.size());
  if (auto f = CheckInput(ctx, taskJSON, "branch"); !f) return base::Fail(f.error());
  if (!HasAPIKey()) {
    log.Warn("AI API key not configured");
    return base::Fail("AI API key not configured");
  }
  if (TrimSpace(taskJSON).empty()) {
    log.Warn("empty task JSON");
    return base::Fail("task JSON is empty");
  }
  int64_t displayID = 0;
  try {
    const auto j = base::ParseJson<model::Json>(taskJSON);
    // Only an integer is taken, so a displayId of "42" in quotes or a missing field leaves 0, as
    // does JSON that fails to parse.
    if (auto it = j.find("displayId"); it != j.end() && it->is_number_integer()) displayID = it->get<int64_t>();
  } catch (const model::Json::exception&) {
    log.Warn("failed to parse displayId from JSON, using 0");
  }
  // Argument {1} is used twice, so for id 42 both the format rule and the example start with
  // "42-".
  const std::string prompt = fmt::format(
      "Generate a short git branch name for the task below (JSON). Consider all fields, especially tags, path "
      "(ancestor tasks) and status.\n\nTask:\n{0}\n\nRules:\n1. Format: {1}-word1-word2-word3\n"
      "2. Exactly three English keywords separated by hyphens\n3. All lower case\n"
      "4. Use the most representative keywords or abbreviations\n5. Keep words short\n\n"
      "Output only the branch name, without explanation, Markdown or JSON. Example: {1}-fix-login-bug",
      SanitizePromptInput(taskJSON), displayID);
  auto out = generate(ctx, "branch", prompt, 500, "generate branch name primary model failed",
                      "empty content from primary model, falling back", false, false,
                      "generate branch name fallback also failed");
  if (!out) return base::Fail(out.error());
  SaveStandaloneAICall(ctx, prompt, out->text);
  // The clean-up order matters: trim so the fences sit at the ends, remove them, trim what they
  // enclosed, then drop trailing punctuation. "```42-Fix_Login bug.```" becomes "42-Fix_Login bug"
  // here and "42-fix-login-bug" after the loop.
  std::string b = TrimSpace(out->text);
  if (b.starts_with("```")) b.erase(0, 3);
  // The ends_with test proves at least three characters remain, so the subtraction cannot wrap.
  if (b.ends_with("```")) b.resize(b.size() - 3);
  b = TrimSpace(b);
  while (!b.empty() && std::string_view(".,;:!?").find(b.back()) != std::string_view::npos) b.pop_back();
  // Only ASCII capitals, spaces and underscores are changed; other bytes pass through untouched.
  for (char& c : b) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == ' ' || c == '_') c = '-';
  }
  log.Info("generate branch name success", "result", b, "model", out->model);
  return BranchName{b, out->model};
}

// Unlike the other generators, a missing API key is not an error here: it gives an empty summary,
// as does an empty task list. Callers must therefore accept an empty string as success.
base::Result<std::string> AIService::SummarizeTaskResults(const base::Ctx& ctx, std::string_view reportType,
                                                          const std::vector<TaskExportJSON>& tasks) {
  auto log = tclog::WithContext(ctx);
  log.Debug("enter", "reportType", std::string(reportType), "taskCount", tasks.size());
  std::string checked;
  // The text of every task is checked, including those past the twentieth that are left out of the
  // prompt.
  for (const auto& t : tasks) checked += t.Title + "\n" + t.Description + "\n";
  if (auto f = CheckInput(ctx, checked, "report"); !f) return base::Fail(f.error());
  if (!HasAPIKey() || tasks.empty()) return std::string();
  model::OJson list = model::OJson::array();
  // At most 20 tasks are sent, in the order given, so with 25 the last five are not described to
  // the model.
  for (size_t i = 0; i < tasks.size() && i < 20; ++i) {
    const auto& t = tasks[i];
    model::OJson e = model::OJson::object();
    e["title"] = t.Title;
    e["description"] = t.Description;
    e["status"] = t.Status;
    // Keeps the first ten characters, the date part of an ISO timestamp. A missing or shorter
    // value leaves the field out.
    if (t.DueDate && t.DueDate->size() >= 10) e["dueDate"] = t.DueDate->substr(0, 10);
    e["points"] = t.Points;
    e["displayId"] = t.DisplayID;
    if (!t.Tags.empty()) e["tags"] = t.Tags;
    if (!t.Path.empty()) {
      model::OJson path = model::OJson::array();
      // Only the ancestors' titles go into the path.
      for (const auto& a : t.Path) path.push_back(a.Title);
      e["path"] = std::move(path);
    }
    list.push_back(std::move(e));
  }
  // Any type other than "daily" or "weekly" gets the general analysis opening.
  std::string opening;
  if (reportType == "daily") opening = "以下是今天完成的任务，请写一份简洁的日报，说明完成了什么、进展如何、有无阻碍。";
  else if (reportType == "weekly") opening = "以下是本周或上周的任务，请写一份简洁的周报，说明成果、关键进展和下周需要关注的事项。";
  else opening = "以下是筛选出的任务，请简洁地分析整体状况、风险和优先级建议。";
  const std::string prompt = opening + "\n\n任务数据（JSON）：\n" + base::GoJson(list) +
                             "\n\n要求：\n1. 使用简洁的 Markdown，不超过 10 行\n2. 句子简短，多用列表，少用长段落\n"
                             "3. 每个任务最多一句话，不要逐条罗列全部内容\n4. 突出风险、优先级建议、关键数字以及逾期或受阻的提醒\n"
                             "5. 不要重复标题，直接进入分析\n6. 输出纯 Markdown 文本，不要 JSON";
  // The first flag accepts a blank fallback reply, so the report may come back empty without an
  // error.
  auto out = generate(ctx, "report", prompt, 600, "SummarizeTaskResults primary model failed",
                      "SummarizeTaskResults: empty response from primary model, falling back", true, false,
                      "SummarizeTaskResults fallback also failed");
  if (!out) return base::Fail(out.error());
  log.Info("SummarizeTaskResults done", "resultLen", out->text.size());
  return out->text;
}

}  // namespace vostrel::service
