// The content fence: a signed sensitive-word list, the text normalisation,
// an Aho-Corasick matcher over code points and the Guard that turns a text
// into a Verdict. Keeps no files and writes no logs; its callers do both.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"

namespace vostrel::fence {

inline constexpr base::ErrorKind ErrContentBlocked{"content blocked by safety fence"};

using Severity = std::string;
inline constexpr std::string_view kBlock = "block";
inline constexpr std::string_view kFlag = "flag";

// Only this many code points of a text take part in a check.
inline constexpr size_t kMaxCheckedRunes = 32768;
// A fetched file is read up to this many bytes.
inline constexpr size_t kMaxFetchBytes = 1 << 20;

struct Rule {
  std::string ID;
  std::string Word;  // normalised once loaded into a Guard
  std::string Category;
  fence::Severity Severity;
  std::string Kind;
};

struct WordList {
  std::string Version;  // RFC 3339 with a zone
  std::vector<Rule> Rules;
  std::vector<std::string> Allow;  // never in JSON: the built-in allow list
  std::string Source;              // "baseline", "remote", "cache"

  // True when this list's version is strictly later than `other`'s; a list
  // is newer than none, and versions that do not parse order nothing.
  [[nodiscard]] bool NewerThan(const WordList* other) const;
};

struct Match {
  std::string RuleID;
  std::string Word;
  std::string Category;
  fence::Severity Severity;
  int64_t Start = 0;  // half-open span in code points of the normalised text
  int64_t End = 0;
};

struct Verdict {
  bool Blocked = false;
  std::vector<Match> Hits;  // block hits first, then flag hits
  std::string Source;
  std::string Version;

  // None unless blocked; else "<ErrContentBlocked>: rules=<block ids> wordlistVersion=<v>".
  [[nodiscard]] std::optional<base::Error> Err() const;
};

class Matcher {
 public:
  explicit Matcher(std::vector<Rule> rules = {});
  // Every occurrence of every rule's word, overlapping ones included, by start then end.
  [[nodiscard]] std::vector<Match> Find(std::u32string_view text) const;
  [[nodiscard]] size_t NodeCount() const { return nodes_.size(); }
  [[nodiscard]] const std::vector<Rule>& Rules() const { return rules_; }

 private:
  struct Node {
    std::unordered_map<char32_t, uint32_t> children;
    uint32_t fail = 0;
    std::vector<uint32_t> output;
  };
  void buildFail();

  std::vector<Node> nodes_;
  std::vector<Rule> rules_;
  std::vector<size_t> wordRunes_;
};

// NFC-free normalisation for matching: the first 32,768 code points, \uXXXX
// escapes decoded, zero-width characters dropped, full-width forms folded,
// simple lower case, separators between Han characters removed.
[[nodiscard]] std::u32string NormalizeRunes(std::string_view text);
[[nodiscard]] std::string Normalize(std::string_view text);
// Step one of Normalize on code points.
[[nodiscard]] std::u32string DecodeUnicodeEscapes(std::u32string_view text);

class Guard {
 public:
  // Publishes the matchers of `list`, or empty ones (source "none") without a list.
  void Swap(const WordList* list);
  [[nodiscard]] Verdict Check(std::string_view text) const;
  // The active list's version; empty before any Swap.
  [[nodiscard]] std::string Version() const;

 private:
  struct MatcherSet {
    Matcher block, flag, allow;
    std::string ver, src;
  };
  std::atomic<std::shared_ptr<const MatcherSet>> current_;
};

[[nodiscard]] base::Result<WordList> ParseWordList(std::string_view data, std::string_view source);
[[nodiscard]] base::Result<WordList> LoadEmbedded();
[[nodiscard]] std::vector<std::string> EmbeddedAllow();
[[nodiscard]] base::Result<std::vector<uint8_t>> EmbeddedPubKey();

// Checks the detached Base64 signature over the bytes as received, then parses.
[[nodiscard]] base::Result<WordList> VerifyAndParseWithKey(std::span<const uint8_t> key, std::string_view data,
                                                           std::string_view signature, std::string_view source);
[[nodiscard]] base::Result<WordList> VerifyAndParse(std::string_view data, std::string_view signature,
                                                    std::string_view source);

// One GET: the status and at most `maxBytes` of the body.
struct HttpReply {
  int Status = 0;
  std::string Body;
};
using HttpGet = std::function<base::Result<HttpReply>(const base::Ctx&, const std::string& url, size_t maxBytes)>;

// The object-storage folder of the signed list.
inline constexpr std::string_view kRemoteBase = "https://vostrel-1250000000.cos.ap-shanghai.myqcloud.com/vostrel/fence";

// GET base/wordlist.json and base/wordlist.json.sig, verify with `key`, parse as "remote".
[[nodiscard]] base::Result<WordList> FetchRemoteWithKey(const base::Ctx& ctx, const HttpGet& get,
                                                        std::string_view base, std::span<const uint8_t> key);
// The same against `base` with the built-in key.
[[nodiscard]] base::Result<WordList> FetchRemote(const base::Ctx& ctx, const HttpGet& get, std::string_view base);

}  // namespace vostrel::fence
