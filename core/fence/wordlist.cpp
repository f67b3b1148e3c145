/*
 * Turns word list JSON into a validated WordList, from embedded data, from bytes handed in with a
 * signature, or over HTTP. The signed paths meet in VerifyAndParseWithKey, which checks the
 * signature over the raw bytes before ParseWordList reads them. The embedded baseline goes
 * straight to ParseWordList. Whatever the route, the allow words come from the embedded text.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>

#include "core/base/utf8.h"
#include "core/crypto/encoding.h"
#include "core/fence/fence.h"
#include "core/model/time.h"

namespace vostrel::fence {

namespace embedded {
extern const std::string_view wordlist_baseline_json;
extern const std::string_view wordlist_allow_txt;
extern const std::string_view fence_pubkey_txt;
}  // namespace embedded

namespace {

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) i += base::utf8::Decode(s, i).len;
  return n;
}

// A missing key and a null both read as an empty string, and the caller decides whether empty is
// acceptable. Another type throws, which ParseWordList turns into a failed result.
std::string textOf(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_string()) throw nlohmann::json::type_error::create(302, fmt::format("{} is not a string", key), &j);
  return it->get<std::string>();
}

}  // namespace

base::Result<WordList> ParseWordList(std::string_view data, std::string_view source) {
  WordList list;
  try {
    const auto j = nlohmann::json::parse(data);
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "wordlist is not an object", &j);
    list.Version = textOf(j, "version");
    // A missing or null "rules" gives a list with no rules, which is still valid.
    if (auto it = j.find("rules"); it != j.end() && !it->is_null()) {
      if (!it->is_array()) throw nlohmann::json::type_error::create(302, "rules is not a list", &j);
      for (const auto& r : *it) {
        if (!r.is_object()) throw nlohmann::json::type_error::create(302, "rule is not an object", &r);
        list.Rules.push_back(
            {textOf(r, "id"), textOf(r, "word"), textOf(r, "category"), textOf(r, "severity"), textOf(r, "kind")});
      }
    }
  } catch (const nlohmann::json::exception& e) {
    return base::Fail(fmt::format("parse wordlist json: {}", e.what()));
  }
  if (trimSpace(list.Version).empty()) return base::Fail("wordlist version must not be empty");
  std::set<std::string, std::less<>> seen;
  // One bad rule rejects the whole list. Empty fields are checked first so that the later messages
  // have an id to show.
  for (size_t i = 0; i < list.Rules.size(); ++i) {
    const Rule& r = list.Rules[i];
    if (r.ID.empty() || r.Word.empty() || r.Category.empty())
      return base::Fail(fmt::format("wordlist rule #{}: id/word/category must not be empty", i));
    if (r.Severity != kBlock && r.Severity != kFlag)
      return base::Fail(fmt::format("wordlist rule {}: invalid severity \"{}\"", r.ID, r.Severity));
    // Counted in runes, not bytes: a single Han character takes three bytes in UTF-8 but is still
    // refused.
    if (runeCount(r.Word) < 2)
      return base::Fail(fmt::format("wordlist rule {}: single-rune rule \"{}\" is not allowed", r.ID, r.Word));
    if (!seen.insert(r.ID).second) return base::Fail(fmt::format("wordlist rule {}: duplicate id", r.ID));
  }
  list.Source = std::string(source);
  // The parsed JSON has no say here: an allow list inside it is not read.
  list.Allow = EmbeddedAllow();
  return list;
}

// Having nothing to compare with counts as newer. If either version is not an RFC 3339 time the
// answer is false, as it is for equal times; ParseWordList itself accepts any version that is not
// blank.
bool WordList::NewerThan(const WordList* other) const {
  if (!other) return true;
  auto a = model::ParseRFC3339(Version);
  auto b = model::ParseRFC3339(other->Version);
  if (!a || !b) return false;
  return *a > *b;
}

base::Result<WordList> LoadEmbedded() {
  return ParseWordList(embedded::wordlist_baseline_json, "baseline");
}

std::vector<std::string> EmbeddedAllow() {
  std::vector<std::string> out;
  std::string_view rest = embedded::wordlist_allow_txt;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    // On the last line nl is npos, and substr then takes everything that is left.
    const std::string_view line = trimSpace(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    // Blank lines and lines starting with '#' are skipped; trimming comes first, so an indented
    // '#' counts too.
    if (line.empty() || line.starts_with('#')) continue;
    out.emplace_back(line);
  }
  return out;
}

base::Result<std::vector<uint8_t>> EmbeddedPubKey() {
  auto key = crypto::Base64Decode(trimSpace(embedded::fence_pubkey_txt));
  if (!key) return base::Fail("decode embedded pubkey: illegal base64 data");
  // Valid base64 of the wrong length would otherwise only show up later as a failed signature
  // check.
  if (key->size() != crypto::kEd25519KeyBytes)
    return base::Fail(fmt::format("embedded pubkey has wrong size: {}", key->size()));
  return std::move(*key);
}

base::Result<WordList> VerifyAndParseWithKey(std::span<const uint8_t> key, std::string_view data,
                                             std::string_view signature, std::string_view source) {
  auto sig = crypto::Base64Decode(trimSpace(signature));
  if (!sig) return base::Fail("decode signature: illegal base64 data");
  // The signature covers the exact bytes of data, so reformatting the JSON, even in whitespace
  // alone, makes it fail.
  if (!crypto::VerifyEd25519(key, data, *sig)) return base::Fail("wordlist signature verification failed");
  return ParseWordList(data, source);
}

base::Result<WordList> VerifyAndParse(std::string_view data, std::string_view signature, std::string_view source) {
  auto key = EmbeddedPubKey();
  if (!key) return base::Fail(key.error());
  return VerifyAndParseWithKey(*key, data, signature, source);
}

namespace {

base::Result<std::string> fetchOne(const base::Ctx& ctx, const HttpGet& get, const std::string& url) {
  auto reply = get(ctx, url, kMaxFetchBytes);
  if (!reply) return base::Fail(reply.error());
  if (reply->Status != 200) return base::Fail(fmt::format("GET {}: unexpected status {}", url, reply->Status));
  // The limit is passed to get and enforced again on the reply. A signed list cut here no longer
  // matches its signature, so it is refused rather than loaded in part.
  if (reply->Body.size() > kMaxFetchBytes) reply->Body.resize(kMaxFetchBytes);
  return std::move(reply->Body);
}

}  // namespace

base::Result<WordList> FetchRemoteWithKey(const base::Ctx& ctx, const HttpGet& get, std::string_view base,
                                          std::span<const uint8_t> key) {
  // The file names are appended with their own slash, so base is expected without one at the end.
  const std::string root(base);
  auto data = fetchOne(ctx, get, root + "/wordlist.json");
  if (!data) return base::Fail(data.error().wrap("fetch wordlist"));
  // Requested only once the list itself has arrived; a failure of either request ends the fetch,
  // and the wrap text tells which one it was.
  auto sig = fetchOne(ctx, get, root + "/wordlist.json.sig");
  if (!sig) return base::Fail(sig.error().wrap("fetch signature"));
  return VerifyAndParseWithKey(key, *data, *sig, "remote");
}

base::Result<WordList> FetchRemote(const base::Ctx& ctx, const HttpGet& get, std::string_view base) {
  auto key = EmbeddedPubKey();
  if (!key) return base::Fail(key.error());
  return FetchRemoteWithKey(ctx, get, base, *key);
}

}  // namespace vostrel::fence
