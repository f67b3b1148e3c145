/*
 * Keeps the recent search queries as one JSON array of strings in a single setting and offers four
 * RPC calls on it. Get, Save and Delete start with read(), which parses the stored text and drops
 * queries that use a retired keyword. Save, Delete and Clear finish with write(), which replaces
 * the whole array. The edit between the two happens on a copy in memory, and the reply is filled
 * only once the write has succeeded.
 */
#include "core/ffi/searchhistory_module.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "core/base/gojson.h"
#include "core/base/jsonread.h"
#include "core/repository/errors.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace {

// Field prefixes of an older search language; queries saved with them no longer mean anything.
constexpr std::array<std::string_view, 2> kRetiredPrefixes = {"TITLE:", "DESC:"};

// The word must already be upper-cased by the caller. "TITLE:FOO" matches, "SUBTITLE:FOO" does
// not, because the prefix has to stand at the very start.
bool retiredWord(std::string_view upperWord) {
  return std::any_of(kRetiredPrefixes.begin(), kRetiredPrefixes.end(),
                     [&](std::string_view p) { return upperWord.starts_with(p); });
}

// U8_APPEND sets `bad` for a value that UTF-8 cannot encode, such as a lone surrogate; nothing is
// appended then.
void appendRune(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t n = 0;
  UBool bad = false;
  U8_APPEND(buf, n, U8_MAX_LENGTH, c, bad);
  if (!bad) out.append(buf, static_cast<size_t>(n));
}

// Text that is not JSON and JSON that is not a list of strings both come back as errors with the
// same lead text; the parser's exception is turned into a Result here.
base::Result<std::vector<std::string>> parseHistory(std::string_view value) {
  Json j;
  try {
    j = base::ParseJson<Json>(base::ValidUtf8(value));
  } catch (const Json::exception& e) {
    // The library's "[json.exception.parse_error.101] " tag says nothing to a reader.
    std::string_view what = e.what();
    if (what.starts_with('[')) {
      if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return base::Fail(base::Error("unmarshal search history: " + std::string(what)));
  }
  std::vector<std::string> list;
  if (auto s = Decode(j, list); !s) return base::Fail(s.error().wrap("unmarshal search history"));
  return list;
}

}  // namespace

bool HasRetiredSearchKeyword(std::string_view query) {
  const auto* s = reinterpret_cast<const uint8_t*>(query.data());
  const auto len = static_cast<int32_t>(query.size());
  std::string word;
  int32_t i = 0;
  // Words are collected upper-cased and tested at each white space: "foo title:bar" tests "FOO",
  // then "TITLE:BAR", which matches.
  while (i < len) {
    UChar32 c = 0;
    U8_NEXT(s, i, len, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      if (retiredWord(word)) return true;
      word.clear();
      continue;
    }
    // U8_NEXT yields a negative value for malformed bytes; U+FFFD stands in for them, so they stay
    // part of the word and do not split it.
    appendRune(word, c < 0 ? 0xFFFD : u_toupper(c));
  }
  // The last word has no white space after it, so it is tested here. An empty query ends here with
  // an empty word and gives false.
  return retiredWord(word);
}

base::Result<std::vector<std::string>> SearchHistoryAPI::read(const base::Ctx& ctx) {
  auto row = settings_->GetByKey(ctx, kSearchHistoryKey);
  if (!row) {
    // A setting that was never stored is an empty history, not a failure.
    if (row.error().is(repository::ErrNotFound)) return std::vector<std::string>{};
    return base::Fail(row.error());
  }
  if (row->Value.empty()) return std::vector<std::string>{};
  auto list = parseHistory(row->Value);
  // An unparsable value stops here, so Save and Delete return the error and leave the stored text
  // untouched.
  if (!list) return list;
  const auto before = list->size();
  std::erase_if(*list, [](const std::string& q) { return HasRetiredSearchKeyword(q); });
  // The store is written only if something was dropped. A failed write is just logged, since the
  // next read filters the same entries again.
  if (list->size() != before) {
    if (auto s = write(ctx, *list); !s)
      tclog::WithContext(ctx).Warn("search history cleanup write-back failed", "error", s.error().message());
  }
  return list;
}

base::Status SearchHistoryAPI::write(const base::Ctx& ctx, const std::vector<std::string>& history) {
  // Starting from an explicit array makes an empty history serialise as [] and not as null.
  OJson a = OJson::array();
  for (const auto& q : history) a.push_back(q);
  return settings_->SetValue(ctx, kSearchHistoryKey, base::GoJson(a));
}

base::Status SearchHistoryAPI::Get(const base::Ctx& ctx, TagNoParams&, SearchHistoryList& r) {
  auto list = read(ctx);
  if (!list) {
    tclog::WithContext(ctx).Error("SearchHistory.Get failed", "error", list.error().message());
    return base::Fail(list.error());
  }
  r.Queries = std::move(*list);
  return {};
}

base::Status SearchHistoryAPI::Save(const base::Ctx& ctx, SearchQueryParams& p, SearchHistoryList& r) {
  if (p.Query.empty()) return base::Fail(base::Error("empty query"));
  auto list = read(ctx);
  if (!list) {
    tclog::WithContext(ctx).Error("SearchHistory.Save get failed", "error", list.error().message());
    return base::Fail(list.error());
  }
  // The old entry goes first, so saving "b" into [a, b, c] gives [b, a, c] without a duplicate.
  // The comparison is exact, including case.
  if (auto it = std::find(list->begin(), list->end(), p.Query); it != list->end()) list->erase(it);
  list->insert(list->begin(), p.Query);
  // With 32 entries stored, a new query makes 33 and the oldest, at the end, falls off. A repeated
  // one leaves 32, so nothing is lost.
  if (list->size() > kSearchHistoryMax) list->resize(kSearchHistoryMax);
  if (auto s = write(ctx, *list); !s) {
    tclog::WithContext(ctx).Error("SearchHistory.Save set failed", "error", s.error().message());
    return s;
  }
  r.Queries = std::move(*list);
  return {};
}

base::Status SearchHistoryAPI::Delete(const base::Ctx& ctx, SearchQueryParams& p, SearchHistoryList& r) {
  auto list = read(ctx);
  if (!list) {
    tclog::WithContext(ctx).Error("SearchHistory.Delete get failed", "error", list.error().message());
    return base::Fail(list.error());
  }
  if (auto it = std::find(list->begin(), list->end(), p.Query); it != list->end()) list->erase(it);
  // Written back even when nothing was removed.
  if (auto s = write(ctx, *list); !s) {
    tclog::WithContext(ctx).Error("SearchHistory.Delete set failed", "error", s.error().message());
    return s;
  }
  r.Queries = std::move(*list);
  return {};
}

// Does not call read(), so it also works over a stored value that no longer parses.
base::Status SearchHistoryAPI::Clear(const base::Ctx& ctx, TagNoParams&, SearchHistoryList&) {
  if (auto s = write(ctx, {}); !s) {
    tclog::WithContext(ctx).Error("SearchHistory.Clear failed", "error", s.error().message());
    return s;
  }
  return {};
}

std::shared_ptr<Module> NewSearchHistoryModule(std::shared_ptr<service::SettingStore> settings) {
  auto api = std::make_shared<SearchHistoryAPI>(std::move(settings));
  auto m = std::make_shared<Module>("SearchHistory");
  m->Add("Get", api, &SearchHistoryAPI::Get);
  m->Add("Save", api, &SearchHistoryAPI::Save);
  m->Add("Delete", api, &SearchHistoryAPI::Delete);
  m->Add("Clear", api, &SearchHistoryAPI::Clear);
  return m;
}

}  // namespace vostrel::ffi
