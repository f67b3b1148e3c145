/*
 * Turns compiler signatures into dotted names and reports on entry to and exit from a traced
 * function. Trace forwards to TraceWith, which names both functions, writes the entry lines and
 * returns a finisher holding the context, logger, names and start time. When the finisher runs, by
 * call or by destruction, it writes the cost line and invokes the tracer's callback. The mute
 * switches are read when a line is due, so one flipped during a call still affects its exit line.
 */
#include "core/tclog/calltrace.h"

#include <vector>

#include "core/tclog/trace.h"

namespace vostrel::tclog {
namespace {

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.ends_with(suffix);
}

// Drops " [with T = ...]" and trailing qualifiers of a signature.
std::string_view TrimSignature(std::string_view s) {
  // Cut first, because the "[with" part ends the text and hides the qualifiers before it: "T f()
  // const [with T = int]" must become "T f() const" before " const" can be matched.
  if (const size_t with = s.find(" [with "); with != std::string_view::npos) s = s.substr(0, with);
  // Qualifiers stack, so passes repeat until one removes nothing: "f() const & noexcept" loses "
  // noexcept", then " &", then " const".
  for (bool again = true; again;) {
    again = false;
    for (std::string_view q : {" const", " volatile", " &&", " &", " noexcept", " override"}) {
      if (EndsWith(s, q)) {
        s.remove_suffix(q.size());
        again = true;
      }
    }
  }
  return s;
}

// Index of the bracket `open` that matches the closing one at `close`, or npos.
size_t MatchBack(std::string_view s, size_t close, char open, char shut) {
  int depth = 0;
  // Visits `close` first and index 0 last without wrapping the unsigned index. In "f(g(int))" with
  // close 8, depth rises to 2 and returns to 0 at index 1. `close` must lie inside `s`.
  for (size_t i = close + 1; i-- > 0;) {
    if (s[i] == shut) ++depth;
    if (s[i] == open && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// The qualified name in "ret ns::Type::name" (the parameter list already cut).
std::string_view QualifiedPart(std::string_view head) {
  size_t start = 0;
  size_t end = head.size();
  // An operator's symbol would confuse the bracket count; scan only what precedes it.
  size_t scanEnd = end;
  for (size_t at = head.find("operator"); at != std::string_view::npos; at = head.find("operator", at + 1)) {
    // The word counts only at the start of a name, so "my_operator" is left alone.
    if (at == 0 || head[at - 1] == ':' || head[at - 1] == ' ') {
      scanEnd = at;
      break;
    }
  }
  int angle = 0;
  int paren = 0;
  for (size_t i = scanEnd; i-- > 0;) {
    const char c = head[i];
    if (c == '>') ++angle;
    if (c == '<') --angle;
    if (c == ')') ++paren;
    if (c == '(') --paren;
    // Only a space outside all brackets ends the return type. In "void ns::Box<int, long>::Put"
    // the space after the comma is seen at angle depth 1 and passed over. With no such space, as
    // for a constructor, the whole head is the name.
    if (c == ' ' && angle == 0 && paren == 0) {
      start = i + 1;
      break;
    }
  }
  return head.substr(start, end - start);
}

// "vostrel::service::TaskService::Create" -> {"service", "TaskService", "Create"}.
std::vector<std::string> Components(std::string_view qualified) {
  std::vector<std::string> parts;
  std::string cur;
  int angle = 0;
  for (size_t i = 0; i < qualified.size(); ++i) {
    const char c = qualified[i];
    // Once a component starts with "operator", brackets and colons are plain text, so
    // "T::operator<" yields "T" and "operator<".
    const bool inOperator = cur.starts_with("operator");
    if (!inOperator) {
      if (c == '<') {
        ++angle;
        continue;
      }
      if (c == '>' && angle > 0) {
        --angle;
        continue;
      }
      if (angle > 0) continue;
    }
    if (c == ':' && i + 1 < qualified.size() && qualified[i + 1] == ':' && !inOperator) {
      parts.push_back(cur);
      cur.clear();
      ++i;
      continue;
    }
    cur += c;
  }
  parts.push_back(cur);
  std::vector<std::string> out;
  for (auto& p : parts) {
    // Filtering comes before the "vostrel" check, so a leading "::" cannot hide that prefix.
    // "vostrel::{anonymous}::Run" ends as just "Run".
    if (p.empty() || p == "{anonymous}") continue;
    out.push_back(std::move(p));
  }
  if (!out.empty() && out.front() == "vostrel") out.erase(out.begin());
  return out;
}

// Components of a signature; a lambda is named after its enclosing function plus "func1".
std::vector<std::string> SignatureComponents(std::string_view signature) {
  std::string_view s = TrimSignature(signature);
  // A default std::source_location has an empty function name; s.back() below needs at least one
  // character.
  if (s.empty()) return {};
  if (s.back() == '>') {
    const size_t lt = MatchBack(s, s.size() - 1, '<', '>');
    if (lt != std::string_view::npos && s.substr(lt).starts_with("<lambda")) {
      std::string_view outer = s.substr(0, lt);
      if (outer.ends_with("::")) outer.remove_suffix(2);
      // The recursion trims the outer signature again, so "T::Run() const::<lambda(int)>" gives
      // "T", "Run", "func1". A nested lambda adds one "func1" per level.
      auto parts = SignatureComponents(outer);
      parts.push_back("func1");
      return parts;
    }
  }
  std::string_view head = s;
  if (s.back() == ')') {
    // Matching from the end removes only the last bracket group: "T::operator()(int)" keeps
    // "T::operator()".
    const size_t open = MatchBack(s, s.size() - 1, '(', ')');
    if (open != std::string_view::npos) head = s.substr(0, open);
  }
  return Components(QualifiedPart(head));
}

}  // namespace

void to_json(nlohmann::json& j, const TrackInfo& t) {
  j = nlohmann::json{{"tid", t.Tid}, {"caller", t.Caller}, {"callee", t.Callee}, {"callee_cost", t.CalleeCost}};
}

// ordered_json keeps this insertion order, while plain json sorts its keys: callee, callee_cost,
// caller, tid.
void to_json(nlohmann::ordered_json& j, const TrackInfo& t) {
  j = nlohmann::ordered_json{{"tid", t.Tid}, {"caller", t.Caller}, {"callee", t.Callee}, {"callee_cost", t.CalleeCost}};
}

void Tracer::SetCallback(TrackCallbackFunc f) {
  std::lock_guard lock(mu_);
  callback_ = std::move(f);
}

TrackCallbackFunc Tracer::Callback() const {
  std::lock_guard lock(mu_);
  // The copy lets the callback run without `mu_` held, so it may itself call SetCallback. A
  // callback replaced meanwhile can still run once more.
  return callback_;
}

Tracer& DefaultTracer() {
  // Not deleted, so finishers that run during static destruction still find a live tracer.
  static auto* tracer = new Tracer();
  return *tracer;
}

std::string QualifiedFuncName(std::string_view signature) {
  std::string out;
  for (const auto& p : SignatureComponents(signature)) {
    if (!out.empty()) out += '.';
    out += p;
  }
  return out;
}

std::string BareFuncName(std::string_view signature) {
  auto parts = SignatureComponents(signature);
  return parts.empty() ? std::string() : parts.back();
}

std::string CallerName(std::source_location where) {
  return BareFuncName(where.function_name());
}

std::string CallerName(int skip, std::source_location where) {
  if (skip != 0) return {};
  return CallerName(where);
}

namespace detail {

void WriteTraceEntry(const TraceLogger& log, const Tracer& tracer, std::string_view caller, std::string_view callee) {
  // Relaxed loads are enough, as the switches guard no other data.
  if (tracer.MuteCaller.load(std::memory_order_relaxed) == 0)
    log.Tracef("track=%s&f=%s&t=%s", trackInvokeChain, caller, callee);
  if (tracer.MuteCallee.load(std::memory_order_relaxed) == 0) log.Tracef("track=%s&func=%s", trackStub, callee);
}

}  // namespace detail

// `start_` is declared last and so initialised last, and TraceWith writes the entry lines before
// construction; neither that writing nor the moves count towards the cost.
TraceFinisher::TraceFinisher(base::Ctx ctx, std::shared_ptr<TraceLogger> log, std::string caller, std::string callee,
                             Tracer* tracer)
    : active_(true),
      ctx_(std::move(ctx)),
      log_(std::move(log)),
      caller_(std::move(caller)),
      callee_(std::move(callee)),
      tracer_(tracer),
      start_(std::chrono::steady_clock::now()) {}

TraceFinisher::TraceFinisher(TraceFinisher&& o) noexcept
    : active_(std::exchange(o.active_, false)),
      ctx_(std::move(o.ctx_)),
      log_(std::move(o.log_)),
      caller_(std::move(o.caller_)),
      callee_(std::move(o.callee_)),
      tracer_(o.tracer_),
      start_(o.start_) {}

TraceFinisher& TraceFinisher::operator=(TraceFinisher&& o) noexcept {
  // The trace held so far is finished before its fields are overwritten, or its cost line would be
  // lost. Self-assignment must not end the running trace.
  if (this != &o) {
    (*this)();
    active_ = std::exchange(o.active_, false);
    ctx_ = std::move(o.ctx_);
    log_ = std::move(o.log_);
    caller_ = std::move(o.caller_);
    callee_ = std::move(o.callee_);
    tracer_ = o.tracer_;
    start_ = o.start_;
  }
  return *this;
}

void TraceFinisher::operator()() {
  if (!active_) return;
  // Cleared before any output, so a repeated call returns early. A default-constructed finisher
  // also stops at the check above, before its null `tracer_` is used.
  active_ = false;
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  // Cut down to whole microseconds: 1234567 ns becomes 1234, then 1.234 ms. The log line and the
  // callback get the same figure.
  const int64_t micros = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000;
  const double ms = static_cast<double>(micros) / 1000;
  if (tracer_->MuteCalleeCost.load(std::memory_order_relaxed) == 0)
    log_->Tracef("track=%s&f=%s&ms=%.3f", trackTimeCost, callee_, ms);
  // Runs even when the cost line is muted.
  if (auto cb = tracer_->Callback()) (void)cb(ctx_, TrackInfo{getFmtTid(&ctx_), caller_, callee_, ms});
}

TraceFinisher TraceWith(Tracer& tracer, const base::Ctx& ctx, std::source_location caller, std::source_location here) {
  // A context without a trace record counts as traced. Otherwise the inactive finisher returned
  // here skips the name parsing and later writes nothing.
  if (const TraceData* d = TraceDataOf(ctx); d && d->TraceClose != 0) return {};
  auto log = GetTraceLog(ctx, here);
  std::string callee = QualifiedFuncName(here.function_name());
  if (callee.empty()) callee = "unknown";
  std::string from = QualifiedFuncName(caller.function_name());
  if (from.empty()) from = "unknown";
  detail::WriteTraceEntry(*log, tracer, from, callee);
  // The names are moved only now, after the entry lines have used them. The finisher keeps the
  // tracer's address, so the tracer must outlive it.
  return TraceFinisher(ctx, std::move(log), std::move(from), std::move(callee), &tracer);
}

TraceFinisher Trace(const base::Ctx& ctx, std::source_location caller, std::source_location here) {
  // `here` is passed on explicitly; TraceWith's default would name Trace itself as the callee.
  return TraceWith(DefaultTracer(), ctx, caller, here);
}

}  // namespace vostrel::tclog
