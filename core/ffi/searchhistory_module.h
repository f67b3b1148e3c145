// The user's recent search queries, newest first, kept in one setting.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/ffi/rpc.h"
#include "core/ffi/tag_module.h"
#include "core/service/ports.h"

namespace vostrel::ffi {

inline constexpr std::string_view kSearchHistoryKey = "search_history";
inline constexpr size_t kSearchHistoryMax = 32;

struct SearchQueryParams {
  std::string Query;
  static auto fields() { return Fields(F("query", &SearchQueryParams::Query)); }
};
// Always a list, [] when empty.
struct SearchHistoryList {
  std::vector<std::string> Queries;
  static auto fields() { return Fields(F("queries", &SearchHistoryList::Queries)); }
};

class SearchHistoryAPI {
 public:
  explicit SearchHistoryAPI(std::shared_ptr<service::SettingStore> settings) : settings_(std::move(settings)) {}
  base::Status Get(const base::Ctx& ctx, TagNoParams& p, SearchHistoryList& r);
  base::Status Save(const base::Ctx& ctx, SearchQueryParams& p, SearchHistoryList& r);
  base::Status Delete(const base::Ctx& ctx, SearchQueryParams& p, SearchHistoryList& r);
  base::Status Clear(const base::Ctx& ctx, TagNoParams& p, SearchHistoryList& r);

 private:
  base::Result<std::vector<std::string>> read(const base::Ctx& ctx);
  base::Status write(const base::Ctx& ctx, const std::vector<std::string>& history);

  std::shared_ptr<service::SettingStore> settings_;
};

// True when a word of the query (split at white space) starts, upper-cased,
// with a keyword the search language no longer has.
[[nodiscard]] bool HasRetiredSearchKeyword(std::string_view query);

[[nodiscard]] std::shared_ptr<Module> NewSearchHistoryModule(std::shared_ptr<service::SettingStore> settings);

}  // namespace vostrel::ffi
