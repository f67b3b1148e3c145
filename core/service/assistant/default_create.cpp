/*
 * Sorts short chat text with fixed word lists and substring tests, and builds a create_task reply
 * from text that passes them. MaybeInjectDefaultCreate and ResolveCreateTitleFromHistory both go
 * through DefaultCreateBlockReason, so a current message and an earlier one reused as a title meet
 * the same content rules. Two of those rules rest on IsChitchat and on StripBareScaffold, which
 * peels off filler words until nothing more comes away; an empty rest means the text named no
 * task. The word lists are the only shared state and are just read.
 */
#include "core/service/assistant/default_create.h"

#include <algorithm>

#include "core/base/utf8.h"

namespace vostrel::service {

namespace {

using Words = std::vector<std::string_view>;

// Never destroyed: a chat turn still running on a background thread reads them while the process
// exits.

const Words& kChitchatExact = *new Words{"你好", "您好", "哈喽", "hi", "hello", "谢谢", "多谢", "感谢", "辛苦了",
                              "好的", "收到", "在吗", "晚安", "早上好", "下午好", "晚上好", "ok"};
// The first entry that matches is taken, so a longer form stands before its own beginning. With
// "用这个" ahead of "用这个来", a stray "来" would be left over and the text would no longer count as
// bare.
const Words& kBarePrefixes = *new Words{"帮我", "帮忙", "麻烦", "直接", "就用", "用这个来", "用它来", "用这个", "用它",
                             "创建", "新建", "添加", "增加", "记一下", "记录一下", "记录", "一个", "一条",
                             "一份", "一项", "请", "建", "做", "加", "待办", "todo", "就"};
const Words& kBareSuffixes = *new Words{"一个", "一条", "一份", "一项", "个", "条", "份", "项",
                             "待办", "任务", "事项", "todo", "一下", "吧", "呢", "啊"};
// Longer phrases come first because each is cut out wherever it stands: removing "它" first would
// turn "用它作为标题" into "用作为标题", which no later entry matches.
const Words& kBareReferential = *new Words{"用它作为标题", "用这个作为标题", "这个作为标题", "刚才那个", "上面那条",
                                "上一条", "这条", "那条", "用它", "用这个", "它", "这个", "那个"};
const Words& kBareParticles = *new Words{"吧", "呢", "啊", "呀"};
const Words& kBareVerbs = *new Words{"创建", "新建", "添加", "建个", "建一个", "建", "记一下", "记下", "待办", "todo"};
const Words& kQuerySignals = *new Words{"查看", "有什么", "有哪些", "找一下", "搜索", "查找", "列出"};
const Words& kPlanSignals = *new Words{"规划", "安排", "攻略", "行程"};
const Words& kVagueSignals = *new Words{"那个", "这个", "那事", "这事", "弄一下", "搞一下"};

constexpr std::string_view kGreetingChars = "你好您谢谢多谢感谢辛苦了大伙家各位早晚下午安哈喽嗨呀啊吧呢哦嗯了啦嘛么的";
constexpr std::string_view kTrimSet = " \t\r\n，。！？、；：,.!?;:~～…—-";
constexpr std::string_view kChitchatDrop = " \t\r\n!！?？。.，,、~～;；:：";

// Advances by the decoded length, so Decode must report at least one byte for a non-empty rest, or
// this loop and the similar ones below would not end.
bool inSet(std::string_view set, std::string_view rune) {
  for (size_t i = 0; i < set.size();) {
    const auto r = base::utf8::Decode(set, i);
    if (set.substr(i, r.len) == rune) return true;
    i += r.len;
  }
  return false;
}

std::string_view trimBlanks(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

size_t runes(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) i += base::utf8::Decode(s, i).len;
  return n;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return out;
}

// Searches from the start after each erase, so a word formed by the joined halves goes too. The
// word must not be empty, since an empty one is found forever.
void removeAll(std::string& s, std::string_view word) {
  for (size_t p; (p = s.find(word)) != std::string::npos;) s.erase(p, word.size());
}

}  // namespace

std::string_view TrimCreateText(std::string_view s) {
  while (!s.empty()) {
    const auto r = base::utf8::Decode(s, 0);
    if (!inSet(kTrimSet, s.substr(0, r.len))) break;
    s.remove_prefix(r.len);
  }
  while (!s.empty()) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte, so a three-byte mark such as
    // "。" is tested and removed whole.
    size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (!inSet(kTrimSet, s.substr(start))) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

bool MatchSignal(std::string_view text, const std::vector<std::string_view>& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != text.npos; });
}

// Drops blanks and punctuation anywhere in the text, then accepts an exact phrase or a text made
// up of greeting characters alone. "OK！" becomes "ok" and matches exactly; "谢谢大家" passes character
// by character. Text of punctuation alone, or of more than six characters, is not chitchat.
bool IsChitchat(std::string_view text) {
  std::string norm;
  for (size_t i = 0; i < text.size();) {
    const auto r = base::utf8::Decode(text, i);
    const std::string_view rune = text.substr(i, r.len);
    i += r.len;
    if (inSet(kChitchatDrop, rune)) continue;
    norm += lowerAscii(rune);
  }
  const size_t n = runes(norm);
  if (n == 0 || n > 6) return false;
  if (std::find(kChitchatExact.begin(), kChitchatExact.end(), norm) != kChitchatExact.end()) return true;
  for (size_t i = 0; i < norm.size();) {
    const auto r = base::utf8::Decode(norm, i);
    if (!inSet(kGreetingChars, std::string_view(norm).substr(i, r.len))) return false;
    i += r.len;
  }
  return true;
}

// Takes at most one prefix and one suffix per pass and stops when a pass changes nothing.
// "帮我创建一个任务" becomes "创建一个" in the first pass and empty in the second, while "创建周报" stops at "周报".
// Callers trim the text first, because a leading mark would hide the first prefix.
std::string StripBareScaffold(std::string_view text, bool referential) {
  std::string cur(text);
  for (;;) {
    std::string s = cur;
    if (referential) {
      for (auto w : kBareReferential) {
        removeAll(s, w);
        s = std::string(TrimCreateText(s));
      }
      for (auto w : kBareParticles) {
        removeAll(s, w);
        s = std::string(TrimCreateText(s));
      }
    }
    for (auto p : kBarePrefixes) {
      if (std::string_view(s).starts_with(p)) {
        s = std::string(TrimCreateText(std::string_view(s).substr(p.size())));
        break;
      }
    }
    for (auto w : kBareSuffixes) {
      if (std::string_view(s).ends_with(w)) {
        s = std::string(TrimCreateText(std::string_view(s).substr(0, s.size() - w.size())));
        break;
      }
    }
    if (s == cur) return s;
    cur = std::move(s);
  }
}

bool IsBareCreateInstruction(std::string_view text) {
  const std::string_view t = TrimCreateText(text);
  return !t.empty() && StripBareScaffold(t, false).empty();
}

// Needs a create verb as well, so "那个" alone does not qualify. "创建上面那条" does: cutting out "上面那条"
// leaves "创建", which is then stripped as a prefix. Without the referential step "上面那" would
// remain.
bool IsReferentialCreateInstruction(std::string_view text) {
  if (!MatchSignal(lowerAscii(text), kBareVerbs)) return false;
  const std::string_view t = TrimCreateText(text);
  return !t.empty() && StripBareScaffold(t, true).empty();
}

std::string LastUserMessage(const std::vector<domain::ChatMessage>& history) {
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->Role != "user") continue;
    const std::string_view t = trimBlanks(it->Content);
    if (!t.empty()) return std::string(t);
  }
  return {};
}

// The history must end before the current message, since otherwise the instruction itself could be
// picked as the previous one.
std::optional<std::string> ResolveCreateTitleFromHistory(std::string_view text,
                                                         const std::vector<domain::ChatMessage>& history) {
  if (!IsBareCreateInstruction(text) && !IsReferentialCreateInstruction(text)) return std::nullopt;
  std::string prev = LastUserMessage(history);
  if (prev.empty() || !DefaultCreateBlockReason(prev, false, true).empty()) return std::nullopt;
  return prev;
}

std::string DefaultCreateBlockReason(std::string_view text, bool hasWriteAction, bool plainText) {
  const std::string_view t = trimBlanks(text);
  if (t.empty()) return "empty";
  // Counts characters, not bytes: a single "好" takes three bytes but is still too short.
  if (runes(t) < 2) return "too-short";
  if (hasWriteAction) return "has-write-action";
  if (!plainText) return "not-plain-text";
  if (IsChitchat(t)) return "chitchat";
  if (IsBareCreateInstruction(t)) return "bare-create-instruction";
  if (MatchSignal(t, kQuerySignals)) return "signal:query";
  if (MatchSignal(t, kPlanSignals)) return "signal:plan";
  if (MatchSignal(t, kVagueSignals)) return "signal:vague";
  return {};
}

bool MaybeInjectDefaultCreate(std::string_view text, bool plainText, domain::ChatResponse& reply) {
  if (!DefaultCreateBlockReason(text, !reply.Actions.empty(), plainText).empty()) return false;
  // Copied before the reply is changed, so the title stays valid even if the text views the
  // reply's own message.
  const std::string title(trimBlanks(text));
  domain::Action a;
  a.Type = "create_task";
  a.Description = "创建任务";
  a.Params = model::Json::object({{"title", title}});
  reply.Actions = {std::move(a)};
  reply.Message = "正在为您创建任务：" + title;
  return true;
}

}  // namespace vostrel::service
