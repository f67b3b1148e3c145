/*
 * Answers chat messages by keyword for offline use, and writes the prompt and reads the answer for
 * a one-word intent classification. GenerateOfflineResponse tries its cases in a fixed order and
 * returns at the first match. Its create case may swap a bare instruction for the previous user
 * message, then has ParseTaskIntent split the text into title, due date and points for a
 * create_task action; its query case does the same with ParseQueryIntent and filters.
 * ClassifyPrompt and ReadIntentWord must agree on the same six intent words. Nothing is kept
 * between calls.
 */
#include "core/service/assistant/intent.h"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "core/domain/apptime.h"
#include "core/service/assistant/default_create.h"
#include "core/service/assistant/protocol.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

// Longest first: "下周" also stands inside "下下周" and "下周三".
constexpr std::array<std::pair<std::string_view, int>, 7> kDueWords = {{
    {"下下周", 14}, {"下周三", 7}, {"这周末", 5}, {"下周", 7}, {"后天", 2}, {"明天", 1}, {"今天", 0}}};

bool isDigitI(char c) {
  return c >= '0' && c <= '9';
}
bool isBlankI(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Byte offsets into the string that was searched, with end one past the unit; they mean nothing
// for another string or after an edit.
struct Span {
  size_t begin = 0, end = 0;
  std::string number;
};

// A number (digits, optionally "." and digits) at `i`, blanks, then `unit`.
std::optional<Span> numberWithUnit(std::string_view s, size_t i, std::string_view unit, bool wholeOnly) {
  // A start in the middle of a number is refused, or "15天" would also be read as "5天" from its
  // second digit.
  if (i >= s.size() || !isDigitI(s[i]) || (i > 0 && isDigitI(s[i - 1]))) return std::nullopt;
  size_t j = i;
  while (j < s.size() && isDigitI(s[j])) ++j;
  // The point counts only when a digit follows it, so "1.5天" gives "1.5" but "3.天" gives no match.
  if (!wholeOnly && j + 1 < s.size() && s[j] == '.' && isDigitI(s[j + 1])) {
    j += 2;
    while (j < s.size() && isDigitI(s[j])) ++j;
  }
  Span sp{i, 0, std::string(s.substr(i, j - i))};
  while (j < s.size() && isBlankI(s[j])) ++j;
  if (s.substr(j).starts_with(unit)) {
    sp.end = j + unit.size();
    return sp;
  }
  return std::nullopt;
}

std::vector<Span> findAll(std::string_view s, std::string_view unit, bool wholeOnly = false) {
  std::vector<Span> out;
  for (size_t i = 0; i < s.size();) {
    if (auto sp = numberWithUnit(s, i, unit, wholeOnly)) {
      out.push_back(*sp);
      // Jumps past the match, which keeps the spans in ascending order and free of overlap, as
      // removeSpans requires.
      i = sp->end;
    } else {
      ++i;
    }
  }
  return out;
}

// Copies the gaps between spans. The spans must come from this same string, sorted and not
// overlapping, or the length of a gap would wrap below zero.
std::string removeSpans(std::string_view s, const std::vector<Span>& spans) {
  std::string out;
  size_t at = 0;
  for (const auto& sp : spans) {
    out.append(s.substr(at, sp.begin - at));
    at = sp.end;
  }
  out.append(s.substr(at));
  return out;
}

std::string lowerI(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool containsAnyI(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (s.find(w) != std::string_view::npos) return true;
  return false;
}

void eraseFirstI(std::string& s, std::string_view w) {
  if (auto p = s.find(w); p != std::string::npos) s.erase(p, w.size());
}

domain::ChatResponse offlineReply(std::string message) {
  domain::ChatResponse r;
  r.Message = std::move(message);
  r.Source = "offline";
  return r;
}

constexpr std::string_view kHelpText =
    "Vostrel 是一个 AI 驱动的任务管理工具。\n\n你可以这样使用：\n• \"创建一个明天交报告的任务\"\n• \"查看本周待办\"\n"
    "• \"任务 task-001 延期到下周\"\n• \"今天有什么安排\"\n\n需要我帮你做什么？";

}  // namespace

// Cuts each recognized part out of the description so that the rest can serve as a title. "明天交报告
// 2人天" gives a due date 24 hours from now, 2 points and the description "交报告".
domain::ParseIntent ParseTaskIntent(const base::Ctx& ctx, std::string_view text) {
  tclog::WithContext(ctx).Debug("enter", "func", "ParseTaskIntent", "input", std::string(text));
  domain::ParseIntent r;
  r.Intent = "create";
  r.Description = std::string(text);
  const model::Time now = domain::NowInAppTZ(ctx);
  // The table's order decides, not the position in the text: "今天写，明天交" takes "明天" and leaves "今天"
  // in the description.
  for (const auto& [word, days] : kDueWords) {
    if (text.find(word) == std::string_view::npos) continue;
    r.DueDate = now.Add(std::chrono::hours(24 * days));
    eraseFirstI(r.Description, word);
    break;
  }
  // "N天后" and "N天内" name a due date, never a workload.
  std::string pointsText(text);
  // The first positive "N天" replaces a due date set by a word above. "3天后交报告" is due in 72 hours
  // and has no points, while "写文档3天" is due in 72 hours and also gets 3 points, because its phrase
  // stays in pointsText.
  for (size_t i = 0; i < text.size(); ++i) {
    auto sp = numberWithUnit(text, i, "天", true);
    if (!sp) continue;
    const std::string_view after = text.substr(sp->end);
    const bool relative = after.starts_with("后") || after.starts_with("内");
    // Cutting the number to nine digits keeps stoll in range; a long run of digits would otherwise
    // make it throw.
    const int64_t n = std::stoll(sp->number.substr(0, 9));
    if (n <= 0) continue;
    r.DueDate = now.Add(std::chrono::hours(24 * n));
    if (relative) {
      // The 3 is the UTF-8 length of "后" or "内", so the phrase ends on a character boundary.
      const std::string phrase(text.substr(sp->begin, sp->end + 3 - sp->begin));
      eraseFirstI(r.Description, phrase);
      eraseFirstI(pointsText, phrase);
    }
    break;
  }
  // The first unit with a hit wins and the others are left alone. "2人天" never matches plain "天",
  // since the unit must directly follow the number and its blanks.
  for (std::string_view unit : {"人天", "天", "d", "D"}) {
    auto hits = findAll(pointsText, unit);
    if (unit == "d") {
      // Both letter cases are merged and sorted by position, so the earliest one sets the points:
      // "2D 和 1d" gives 2. The separate "D" round therefore has nothing left to do.
      auto upper = findAll(pointsText, "D");
      hits.insert(hits.end(), upper.begin(), upper.end());
      std::sort(hits.begin(), hits.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    } else if (unit == "D") {
      continue;
    }
    if (hits.empty()) continue;
    r.Points = std::stod(hits.front().number);
    // Searches the description anew because it has already lost the due phrases, so offsets from
    // pointsText would not fit. All hits are removed, though only the first one set the points.
    r.Description = removeSpans(r.Description, findAll(r.Description, unit));
    if (unit == "d") r.Description = removeSpans(r.Description, findAll(r.Description, "D"));
    break;
  }
  std::string d = TrimSpace(r.Description);
  // Each prefix is tried once, in this order. "帮我创建一个周报" loses "帮我", then "创建一个"; with "创建" first,
  // "一个" would stay in the title.
  for (std::string_view p : {"帮我", "请", "创建一个", "创建"})
    if (std::string_view(d).starts_with(p)) d.erase(0, p.size());
  r.Description = TrimSpace(d);
  tclog::WithContext(ctx).Info("parse task intent", "description", r.Description);
  return r;
}

domain::ParseIntent ParseQueryIntent(const base::Ctx& ctx, std::string_view text) {
  tclog::WithContext(ctx).Debug("enter", "func", "ParseQueryIntent", "input", std::string(text));
  domain::ParseIntent r;
  r.Intent = "query";
  // Time range and state are chosen independently, and the first match in each chain wins.
  // "近7天未完成" gives near_7d and active; a filter with no matching word is left out.
  if (containsAnyI(text, {"今天"})) r.Filters["time_range"] = "today";
  else if (containsAnyI(text, {"近7天", "本周", "这周"})) r.Filters["time_range"] = "near_7d";
  else if (containsAnyI(text, {"近30天", "本月", "这个月"})) r.Filters["time_range"] = "near_30d";
  if (containsAnyI(text, {"未完成", "待办"})) r.Filters["status"] = "active";
  else if (containsAnyI(text, {"已完成", "做完"})) r.Filters["status"] = "done";
  else if (containsAnyI(text, {"逾期", "过期"})) r.Filters["overdue"] = "true";
  return r;
}

bool IsShareContent(std::string_view message, const model::Json& context) {
  // The context need not be an object, and an empty flag string does not count as shared. The
  // marker sentence in the message is the second way to recognize shared content.
  if (context.is_object()) {
    auto it = context.find("shared_from_wechat");
    if (it != context.end() && it->is_string() && !it->get<std::string>().empty()) return true;
  }
  return message.find("以下是从微信分享过来的聊天记录") != std::string_view::npos;
}

domain::ChatResponse GenerateOfflineResponse(const base::Ctx& ctx, std::string_view message,
                                             const model::Json& context,
                                             const std::vector<domain::ChatMessage>& history) {
  auto log = tclog::WithContext(ctx);
  // Must come before the keyword cases, since a shared conversation may contain "创建" or "查看" by
  // chance and would then start an action.
  if (IsShareContent(message, context)) {
    log.Info("[ShareFlow] offline block share content", "msgLen", message.size());
    return offlineReply("AI 服务暂不可用，无法解析分享内容，请稍后重试。");
  }
  const std::string low = lowerI(message);
  if (containsAnyI(low, {"创建", "添加", "新建"})) {
    log.Debug("offline: create intent matched");
    std::string source(message);
    if (IsBareCreateInstruction(message) || IsReferentialCreateInstruction(message)) {
      const std::string prev = LastUserMessage(history);
      // The previous message has to pass the default creation rules. After "周五前交报告", "创建一个任务"
      // takes that as its source; after "谢谢" the reply asks what the task is.
      if (prev.empty() || !DefaultCreateBlockReason(prev, false, true).empty()) {
        log.Info("offline: bare create instruction without usable previous message", "prevLen", prev.size());
        return offlineReply("你想创建的任务具体是什么？");
      }
      log.Info("offline: bare create instruction resolved", "prevLen", prev.size());
      source = prev;
    }
    const domain::ParseIntent p = ParseTaskIntent(ctx, source);
    std::string title = TrimSpace(p.Description);
    // Parsing can use up the whole text: "创建明天" loses "明天" as the due date and "创建" as a prefix,
    // so the source itself becomes the title.
    if (title.empty()) title = source;
    auto r = offlineReply("好的，我来帮你创建任务: " + title);
    model::Json params = {{"title", title}, {"description", title}, {"due_date", nullptr}, {"points", p.Points}};
    if (p.DueDate) {
      // The message and the due_date parameter use the same location, so the date shown matches
      // the one sent.
      const model::Civil c = p.DueDate->In(domain::LocationFromCtx(ctx)).Reading();
      r.Message += fmt::format("，截止日期: {:04d}-{:02d}-{:02d}", c.year, c.month, c.day);
      params["due_date"] = p.DueDate->In(domain::LocationFromCtx(ctx)).FormatRFC3339Nano();
    }
    r.Actions.push_back({"create_task", "创建任务", std::move(params), false, 0});
    return r;
  }
  if (containsAnyI(low, {"查看", "列出", "有什么"})) {
    log.Debug("offline: query intent matched");
    const domain::ParseIntent p = ParseQueryIntent(ctx, message);
    const auto it = p.Filters.find("time_range");
    const std::string range = it == p.Filters.end() ? "" : it->second;
    std::string text = "我来帮你查看任务";
    if (range == "today") text = "这是今天的任务：";
    else if (range == "near_7d") text = "这是近7天的任务：";
    else if (range == "near_30d") text = "这是近30天的任务：";
    auto r = offlineReply(std::move(text));
    model::Json filters = model::Json::object();
    for (const auto& [k, v] : p.Filters) filters[k] = v;
    r.Actions.push_back({"query_tasks", "查询任务", std::move(filters), false, 0});
    return r;
  }
  if (containsAnyI(low, {"帮助", "怎么用"})) {
    log.Debug("offline: help intent matched");
    return offlineReply(std::string(kHelpText));
  }
  // "作为" counts only together with "子任务", because it also occurs in phrases such as "用它作为标题".
  if (containsAnyI(low, {"移到", "移动", "挪到"}) || (containsAnyI(low, {"作为"}) && containsAnyI(low, {"子任务"}))) {
    log.Debug("offline: move intent matched");
    return offlineReply("请 #提及 要移动的任务和目标位置，我来帮你操作。");
  }
  log.Debug("offline: no intent matched, returning fallback");
  return offlineReply("抱歉，我还没完全理解你的意思。你可以说\"帮我创建一个...任务\"或\"查看今天的任务\"。");
}

std::string RenderClassifyHistory(const std::vector<domain::ChatMessage>& history) {
  if (history.empty()) return {};
  std::string out = "【最近对话】\n";
  // Keeps the last four messages: ten messages start at index 6. The size test prevents the
  // unsigned subtraction from wrapping on a shorter history.
  const size_t from = history.size() > 4 ? history.size() - 4 : 0;
  for (size_t i = from; i < history.size(); ++i) {
    const auto& m = history[i];
    const char* who = m.Role == "user" ? "用户: " : m.Role == "assistant" ? "助手: " : "系统: ";
    out += who + Preview(m.Content, 200) + "\n";
  }
  return out + "\n";
}

// Ends with an open label so that the model's next output is the intent word. A new intent word
// must also be added to ReadIntentWord, or its answer is read as "other".
std::string ClassifyPrompt(const std::vector<domain::ChatMessage>& history, std::string_view message) {
  return "你是一个意图分类器，分析用户的消息并只输出一个表示意图类型的单词。\n\n"
         "意图类型：\n"
         "create：用户想新建任务，包括只给出一个任务名或一行待办（如\"写周报\"\"待办：交电费\"\"帮我记一下明天开会\"）\n"
         "move：把一个任务移到另一个任务下面，或设为子任务（如\"把它移到1024下面\"\"作为#12的子任务\"）\n"
         "search：查找任务（如\"找一下周报相关的任务\"）\n"
         "update：修改任务或标记完成（如\"把#12改到明天\"\"#8已完成\"）\n"
         "query：列出任务（如\"今天有什么任务\"\"本周待办\"）\n"
         "other：以上都不是，或无法判断\n\n"
         "规则：\n"
         "1. 只输出一个单词，不要解释、标点或换行。\n"
         "2. 没有动词的任务名属于 create。\n"
         "3. 待办类说法属于 create。\n"
         "4. 把一个任务移到另一个任务下或设为其子任务的说法属于 move。\n"
         "5. 无法判断时优先选 create 而不是 query，因为用户来聊天大多是为了记录任务。\n"
         "6. 带指代或省略的短消息，要结合最近对话判断。\n"
         "7. 最近对话中助手的最后一条消息说没有找到或无法处理，而新消息要求整理或提取之前的内容时，结果是 create。\n"
         "8. 问句（包括知识性问题）默认属于 create，除非明确在问用户自己的任务，此时为 query 或 search。\n\n" +
         RenderClassifyHistory(history) + "用户消息: " + std::string(message) + "\n\n意图类型:";
}

// Only the exact word counts after trimming and lowering: " Create\n" gives "create", but
// "create." gives "other". The flag tells that fallback from a real "other" answer, and it may be
// null.
std::string ReadIntentWord(std::string_view raw, bool* recognized) {
  const std::string w = lowerI(TrimSpace(raw));
  for (std::string_view k : {"create", "move", "search", "update", "query", "other"}) {
    if (w == k) {
      if (recognized) *recognized = true;
      return w;
    }
  }
  if (recognized) *recognized = false;
  return "other";
}

}  // namespace vostrel::service
