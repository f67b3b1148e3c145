/*
 * Builds the texts sent to the model and reads what comes back. BuildSystemPrompt fills the rule
 * template with the current time and adds a section for the intent hint carried in the context,
 * while the shared chat instructions are separate messages. On the way back, ExtractJSON strips a
 * code fence and ParseChatResponseFallback salvages the message from an answer that cannot be
 * parsed as JSON. The signature functions reduce actions to strings that can be compared for
 * repeats. Nothing here keeps state between calls.
 */
#include "core/service/assistant/protocol.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/utf8.h"
#include "core/domain/appenv.h"
#include "core/domain/apptime.h"

namespace vostrel::service {

namespace {

constexpr std::string_view kFence = "```";

bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// This is an fmt template: {today}, {tomorrow} and {hhmm} are filled in by BuildSystemPrompt, and
// each literal brace of the JSON examples must be doubled. Because it is formatted through
// fmt::runtime, a single stray brace or an unknown name compiles and then throws when the prompt
// is built.
constexpr std::string_view kPromptRules = R"(
## 时间规则（严格执行）
- 所有日期均按用户时区理解。今天是 {today}，明天是 {tomorrow}。
- (1) 用户没有提到日期：start_date 和 due_date 都设为今天（一天内完成的任务）。
- (2) 只提到一个日期，且没说是开始还是截止：start_date 为当天 00:00:00，due_date 为当天 23:59:59。
- (3) 明确说是开始日期：只设 start_date = 当天 00:00:00，不设 due_date。
- (4) 明确说是截止日期，或"在某天之前完成"：只设 due_date = 当天 23:59:59，不设 start_date。
- (5) 日期范围"从某天到某天"：start_date = 第一天 00:00:00，due_date = 最后一天 23:59:59。
- 日期格式为 YYYY-MM-DDTHH:MM:SS，不带 Z，也不带任何时区后缀。
- "今天上午""明天下午""下周""后天"等相对说法，以当前时间 {hhmm} 为准换算。

## 通用规则
1. 创建任务：凡是"帮我创建""添加一个任务""待办：xxx""TODO xxx""加一个""建一个""记一下"或只给出一个任务名，都输出 create_task（title 必填，日期可选）。
   - 没有动作动词的陈述句（名词短语或任务名）就是创建任务，绝不是搜索或查询。
   - 消息里没有引用任何任务（没有 # 编号、没有 @ 提及、上下文中也没有匹配的任务）时，即使出现"修改""更新""删除""标记""移动"等字眼，也要创建一个以用户原话为标题的新任务，不要追问是哪个任务；update_task 和 move_task 只用于真实引用的任务。
   - 问句或知识性问题（怎么做、是什么、为什么、以"吗"结尾等）只要不是在查询用户自己的任务，也当作任务名（标题为用户原话，略作整理），不要回答问题本身。
   - message 里不要写通用知识（教程、技巧清单、对比）。
   - 不要征求许可（"需要的话告诉我""要不要帮你记下来"），直接给出 create_task。
   - 纯社交用语（你好、谢谢、在吗）不创建任务，只回一句简短的话，actions 为空列表。
   - 两个日期组成的范围同时设置开始和截止日期。
2. 复杂需求（如规划一次旅行）先通过几轮对话澄清，再给出任务列表。
3. JSON 中必须始终包含 "message" 和 "actions"。动作等待确认时，message 使用进行时措辞（"正在为你创建""我来帮你创建"），不要用"已创建"等完成时措辞——只有真正创建后系统才会这样说。
4. create_task 的 params：title（必填）、description、start_date、due_date、points（人天，从"2人天""半天""1D"等工作量中解析）、parent_task_id、parent_index；日期为不带时区的 ISO 格式。
5. 用户用 # 编号引用某个任务作为父任务时，把该任务的 UUID 设为 parent_task_id。
6. 没有引用父任务时不要设置 parent_task_id（系统会把任务放到根任务下）。
7. 信息缺失时 actions 为空列表，并在 message 中提问；输入过于模糊（"那个东西""帮我弄一下"）也不要搜索，而是问用户指的是哪个任务，actions 为空。
8. 提到已有任务时写成 # + 显示编号 + 空格 + 标题；显示编号是任务在其根任务内的编号（上下文任务列表中的 "display_id"）。
9. "移到 X 下面""作为 X 的子任务""移动到 X"输出 move_task：task_uuids 为要移动的任务 UUID（来自引用或对话；"刚创建的任务"指最近一次 create_task 的结果），parent_task_id 为目标父任务的 UUID。消息中的数字（移到2004下面、#2004、@2004）是显示编号，系统已把对应任务放进上下文（"referenced_tasks"，或 "session_task_context" 的 "recent_tasks"，含 "display_id""uuid""title"），从中取 UUID，绝不编造；找不到匹配任务时只提问。
10. 按关键词查找输出 search_tasks，"query" 只保留核心名词（去掉"找""搜索""相关任务"等虚词）；按时间筛选（今天到期、本周待办、逾期任务、未来7天、明天要做什么）必须用 filter_tasks，因为 search_tasks 只匹配标题。
11. 修改任务输出 update_task，task_uuid 来自引用或对话；description_mode 默认为 "replace"，用户说"追加""补充""加在后面"时为 "append"；日期范围同时设置两个日期。
12. 查看详情、描述、评论、变更历史：
    - 用户要求输出、展示、查看描述时必须用 get_task_detail；只有问到子任务时 include 才包含 "children"；task_uuid 只能来自引用或上下文，绝不编造。例：{{"type":"get_task_detail","description":"查看任务详情","params":{{"task_uuid":"<uuid>","include":["children"]}}}}
    - 评论用 get_task_comments。例：{{"type":"get_task_comments","description":"查看任务评论","params":{{"task_uuid":"<uuid>"}}}}
    - 变更历史用 get_task_changelogs。例：{{"type":"get_task_changelogs","description":"查看变更历史","params":{{"task_uuid":"<uuid>"}}}}
12b. search_tasks 没有找到结果、而用户原话带有创建含义（待办、TODO、创建、添加）时，建议创建并可改为 create_task；纯搜索只说明没有找到。

## 多步骤规则（重要）
13. 一句话里有多条指令时分步执行，通常每步一个动作。例外：在 X 下创建 N 个子任务时，可以在同一步给出多个 create_task，parent_task_id 相同；系统会显示一个多选确认，算作一步。
    父子批量：输入有天然层级（一个项目及其事项、群聊里多人的待办、带负责人的会议纪要）时，父任务放在 actions 第一个，每个子任务带 "parent_index": 0，全部在同一个回复中给出，done 为 true；系统会显示层级确认卡片；只有一层；至少两个子任务（只有一个子任务时就是两个独立任务）。
    以 "[系统] 用户父子确认结果：" 开头的消息带有用户在卡片上的选择，此时按真实步骤执行：第 1 步创建父任务（不带 parent_index），done 为 false；第 2 步创建所有标记 ✓ 的子任务，parent_task_id 设为第 1 步创建的任务 UUID，done 为 false；第 3 步 done 为 true 且 actions 为空。标记 ✗ 的子任务不创建；父任务标记 ✗ 时，子任务作为独立任务创建。
    不同类型的操作（先创建再移动）始终分成不同的步骤，每步一个动作；done 为 false 表示还有后续步骤；每步之后系统会汇报结果，由你决定下一步；全部完成时 done 为 true，actions 为空。
14. 某一步失败时在 message 中说明原因，并决定是否尝试替代方案。
15. 缺少信息且无法继续时：done 为 true，actions 为空，message 说明缺少什么。
16. 简单的一步指令一次回复完成，done 为 true。
17. 会话上下文（"session_task_context"）："active_parent_uuid" 是当前正在处理的父任务；"再建一个子任务""再加一个""还有"等延续说法且没有明确 # 引用时，create_task 的 parent_task_id 等于该父任务的 UUID。move_task 到 X 之前先检查 "recent_tasks"：parent_uuid 已经等于 X 的任务不再移动，只移动其余任务。"把刚创建的任务移到 X 下"指 recent_tasks 中 depth 为 1 且 parent_uuid 为空的任务。
18. 总结类请求：message 只写一句简短的引导语，详细分析由系统生成；filter_tasks 设 "summarize": true，或使用 summarize_report。
19. ask_choice：需要用户在几个方案中选择时使用，params 为 "message"（引导语）和 "choices"（每项含 "label"（A、B、C）、"text"、"action"（"send_text" 或某个动作类型）、"action_params"）；"send_text" 表示把选项文字作为用户的回复发送；ask_choice 不需要二次确认。

## 回复格式
只输出一个 JSON 对象，包含 "message"、"actions"、"done"。示例：
- 创建：{{"message":"正在为你创建任务：写周报","actions":[{{"type":"create_task","description":"创建任务","params":{{"title":"写周报","start_date":"{today}T00:00:00","due_date":"{today}T23:59:59","points":1}},"confirmed":false}}],"done":true}}
- 移动：{{"message":"我来帮你移动任务","actions":[{{"type":"move_task","description":"移动任务","params":{{"task_uuids":["<uuid>"],"parent_task_id":"<父任务uuid>"}}}}],"done":true}}
- 搜索：{{"message":"我来帮你搜索","actions":[{{"type":"search_tasks","description":"搜索任务","params":{{"query":"周报"}}}}],"done":true}}
- 筛选：{{"message":"这是今天到期的任务","actions":[{{"type":"filter_tasks","description":"按时间筛选任务","params":{{"period":"today","summarize":false}}}}],"done":true}}
  period：today（今天到期）、tomorrow（明天到期）、starting_today（今天开始）、span_today（跨越今天：开始不晚于今天且截止不早于今天）、near_7d（7天内到期）、near_30d（30天内到期）、overdue（已逾期且未完成）、all（全部）。只有用户要求总结或分析时 summarize 才为 true，系统会附上结构化汇总表和分析。
- 报告：{{"message":"正在生成周报","actions":[{{"type":"summarize_report","description":"生成日报/周报总结","params":{{"period":"this_week","report_type":"completed_leaf"}}}}],"done":true}}
  period：today（今天完成的日报）、this_week（本周一至今）、last_week（上周）；report_type 默认 "completed_leaf"，规划未来一周时可用 "planned_leaf"。
- 更新：{{"message":"我来帮你更新任务","actions":[{{"type":"update_task","description":"更新任务","params":{{"task_uuid":"<uuid>","status":"done"}}}}],"done":true}}
  status 取值为 "todo"、"in_progress"、"done"。
- 选择：{{"message":"请选择方案","actions":[{{"type":"ask_choice","description":"请选择方案","params":{{"message":"你想怎么安排？","choices":[{{"label":"A","text":"今天完成","action":"send_text"}}]}}}}],"done":true}})";

// Appended as it stands, without fmt, so braces here would not be doubled. The context key named
// in it must stay the same as in SharedChatInstruction.
constexpr std::string_view kShareHint = R"(

## 当前意图提示
用户分享了一段聊天记录（见上下文中的 "shared_from_wechat"）。只有当待办事项属于同一个可命名的主题或事件、且该主题下至少有两个待办时，才使用父子结构：父任务在前（标题为该主题的名称），每个待办作为子任务并带 "parent_index": 0，全部 create_task 放在同一个回复中，done 为 true（系统会显示层级确认卡片）；否则平铺输出，每个待办一个独立的 create_task，不带 parent_index。父任务标题要写出具体主题，不要用"待办事项""聊天记录汇总"这类笼统名称。)";

}  // namespace

// Strips ASCII whitespace only; a full-width space stays. Returns a copy, so the result does not
// depend on the lifetime of s.
std::string TrimSpace(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isAsciiSpace(s[b])) ++b;
  while (e > b && isAsciiSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Counts decoded characters, not bytes: "周报1" has 7 bytes and gives 3.
size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) i += base::utf8::Decode(s, i).len;
  return n;
}

// Cuts after n characters, never inside one, and adds the ellipsis only when something was cut:
// "写周报" with n = 2 and "…" gives "写周…", with n = 3 it stays whole. The ellipsis is not counted in
// n.
std::string Preview(std::string_view s, size_t n, std::string_view ellipsis) {
  size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    i += base::utf8::Decode(s, i).len;
    ++count;
  }
  if (i >= s.size()) return std::string(s);
  return std::string(s.substr(0, i)) + std::string(ellipsis);
}

std::string BuildSystemPrompt(const base::Ctx& ctx) {
  // The clock is read once, so today, tomorrow and the time of day in one prompt belong to the
  // same moment, even around midnight.
  const model::Time now = domain::NowInAppTZ(ctx);
  const model::Civil c = now.Reading();
  const model::Civil t = now.Add(std::chrono::hours(24)).Reading();
  const int offset = domain::AppOffsetMinutes();
  const std::string zone = fmt::format("UTC{:+d}", offset / 60);
  // Zero-padded, because the template puts "T00:00:00" straight after it to form the date format
  // it demands from the model.
  const std::string today = fmt::format("{:04d}-{:02d}-{:02d}", c.year, c.month, c.day);
  const std::string tomorrow = fmt::format("{:04d}-{:02d}-{:02d}", t.year, t.month, t.day);
  const std::string hhmm = fmt::format("{:02d}:{:02d}", c.hour, c.minute);
  std::string out = fmt::format("你是一个任务管理助手，帮助用户用自然语言管理任务。\n当前时间: {} {}\n用户时区: {}\n",
                                today, hhmm, zone);
  out += fmt::format(fmt::runtime(kPromptRules), fmt::arg("today", today), fmt::arg("tomorrow", tomorrow),
                     fmt::arg("hhmm", hhmm));
  // The hint is optional. Absent, empty or "other" adds nothing, "parent_child_batch" selects the
  // shared chat section, and any other word is quoted in a general sentence that still puts the
  // user's wording first.
  const std::string* hint = ctx.valueAs<std::string>(kIntentHintKey);
  if (!hint || hint->empty() || *hint == "other") return out;
  if (*hint == "parent_child_batch") return out + std::string(kShareHint);
  return out + fmt::format("\n\n## 当前意图提示\n用户这一步的意图最可能是 \"{}\"，请优先按这种意图处理，但以用户的实际表述为准。",
                           *hint);
}

// Wraps the user's text in the three extraction steps; with empty text the instruction stands
// alone. The sentence for "nothing found" is quoted again in SharedChatRetryInstruction, so the
// two must be changed together.
std::string SharedChatInstruction(std::string_view userText) {
  std::string out = R"([系统指令] 用户分享了一段聊天记录（见上下文中的 "shared_from_wechat"），请按以下三步处理：
1. 提取待办：逐条找出满足以下任一条件的事项：①有明确的日期或时间（几号、星期几、几点、上午或下午），并且有人需要参加、接送、提交、缴费、报名、领取或准备某样东西；②要求某人或所有人做某件事（务必、记得、需要）；③写明了截止时间、会议时间或日程安排。例如学校通知某天某时接孩子，就生成一个以日期、时间和动作为标题的待办，通知里的其他细节写进任务的 description。如果①②③都不满足（纯闲聊、新闻、广告、表情、只有时间没有动作），不要强行生成，回复 message 恰好为 "没有找到需要待办的任务或意图"，actions 为空。
2. 判断分组：只有当几个待办属于同一个可命名的主题或事件（一次出游、一个项目、一场会议），且该主题至少有两个待办时，才组成一组。
3. 输出：不分组的待办各自输出独立的 create_task，不带 parent_index；一组待办输出一个父任务（放在最前，标题为主题名称）和它的子任务（"parent_index": 0）；同一个回复里可以同时有一组和若干独立任务。父任务标题必须是具体的主题名称（不要用"待办事项""聊天记录汇总""任务汇总"）；每个标题不超过 20 个字。)";
  if (!userText.empty()) out += "\n\n用户消息: " + std::string(userText);
  return out;
}

// Refers to the conditions ①②③ by number only, so it needs the text of SharedChatInstruction,
// passed as previous or present earlier in the conversation, to make sense.
std::string SharedChatRetryInstruction(std::string_view previous) {
  return R"([系统指令] 上一步没有从聊天记录中提取到任何待办。请逐句对照第 1 步的①②③重新检查聊天内容，把每个符合条件的事项都转成 create_task（标题不超过 20 个字，日期写入 "start_date" 和 "due_date"）；只有确实没有任何需要有人去做的事项时，才再次回复 "没有找到需要待办的任务或意图"。)"
         "\n\n" +
         std::string(previous);
}

// Removes a Markdown fence around the answer: "```json", a JSON object and "```" on separate lines
// give just the object. Text that does not begin with a fence is only trimmed, and the result is
// not checked to be JSON.
std::string ExtractJSON(std::string_view text) {
  std::string s = TrimSpace(text);
  if (s.size() < 3 || !std::string_view(s).starts_with(kFence)) return s;
  std::string rest = s.substr(3);
  // The language tag is optional and matched in lower case only.
  if (rest.size() > 3 && std::string_view(rest).starts_with("json")) rest = rest.substr(4);
  rest = TrimSpace(rest);
  // Searches from the end, so a fence inside a JSON string survives when the closing one is
  // present. If no further fence follows, the whole rest is kept.
  if (auto p = rest.rfind(kFence); p != std::string::npos) rest = TrimSpace(std::string_view(rest).substr(0, p));
  return rest;
}

// Scans for the first "message" key that has a colon and a complete string value. The default
// reply is set first and stays when no such key exists; only Message is assigned here, so no
// actions are recovered.
domain::ChatResponse ParseChatResponseFallback(std::string_view text) {
  domain::ChatResponse r;
  r.Message = std::string(kUnparsableReply);
  constexpr std::string_view key = "\"message\"";
  for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    size_t i = at + key.size();
    while (i < text.size() && isAsciiSpace(text[i])) ++i;
    // The word may also occur as a value, as in "type":"message". Without a colon after it the
    // search moves on to the next occurrence.
    if (i >= text.size() || text[i] != ':') continue;
    ++i;
    while (i < text.size() && isAsciiSpace(text[i])) ++i;
    if (i >= text.size() || text[i] != '"') continue;
    const size_t start = ++i;
    bool closed = false;
    while (i < text.size()) {
      // A backslash and the character after it are skipped together, so an escaped quote does not
      // end the string. A lone backslash at the end of the text leaves the string unclosed.
      if (text[i] == '\\') {
        if (i + 1 >= text.size()) break;
        i += 2;
        continue;
      }
      if (text[i] == '"') {
        closed = true;
        break;
      }
      ++i;
    }
    // An answer cut off in the middle of the string is not used; a half sentence would look like a
    // full reply.
    if (!closed) continue;
    r.Message = std::string(text.substr(start, i - start));
    break;
  }
  return r;
}

// Flattens text to one line without backticks, so it can neither open a code fence nor start a new
// prompt line at a newline. Each replacement is one ASCII byte for another, which keeps the length
// and leaves multi-byte characters intact.
std::string SanitizePromptInput(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '`') c = '\'';
    else if (c == '\n') c = ' ';
  }
  return out;
}

// Two actions with equal signatures count as the same. For create_task only the trimmed title
// matters, so "写周报" with another due date still gives "create_task|写周报"; a missing or non-string
// title gives "create_task|". Other types compare all their parameters.
std::string ActionSignature(const domain::Action& a) {
  if (a.Type == "create_task") {
    std::string title;
    if (auto it = a.Params.find("title"); it != a.Params.end() && it->is_string()) title = TrimSpace(it->get<std::string>());
    return a.Type + "|" + title;
  }
  std::string params;
  // The replace handler substitutes invalid UTF-8 instead of throwing. The catch covers the
  // remaining JSON errors, so a signature is still produced.
  try {
    params = a.Params.is_null()
                 ? "null"
                 : a.Params.dump(-1, ' ', false,
                                 nlohmann::json::error_handler_t::replace);  // nlohmann::json keeps keys sorted
  } catch (const model::Json::exception&) {
    params = "{}";
  }
  return a.Type + "|" + params;
}

// Sorting makes the result independent of the order in which the model listed the actions.
// Repeated actions stay in, so two equal ones differ from one; an empty list gives an empty
// string.
std::string ActionsSignatureSet(const std::vector<domain::Action>& actions) {
  std::vector<std::string> sigs;
  for (const auto& a : actions) sigs.push_back(ActionSignature(a));
  std::sort(sigs.begin(), sigs.end());
  std::string out;
  for (size_t i = 0; i < sigs.size(); ++i) out += (i ? "\n" : "") + sigs[i];
  return out;
}

// Falls back from a non-blank title to the description and then to the type, so an action without
// a usable title still has a label.
std::string ActionTitle(const domain::Action& a) {
  if (auto it = a.Params.find("title"); it != a.Params.end() && it->is_string()) {
    std::string t = TrimSpace(it->get<std::string>());
    if (!t.empty()) return t;
  }
  return a.Description.empty() ? a.Type : a.Description;
}

}  // namespace vostrel::service
