// The dispatcher, the record decoding and the reply forms as plain code.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "core/base/gofmt.h"
#include "core/base/jsonread.h"
#include "core/ffi/record.h"
#include "core/ffi/rpc.h"

namespace vostrel::ffi {
namespace {

// Nested record of Sample. The case that sends the key as "NAME" and still expects "n" shows that
// keys match without regard to case below the top level too.
struct Inner {
  std::string Name;
  static auto fields() { return Fields(F("name", &Inner::Name)); }
};

// Holds one member for each kind of value the decoder has to tell apart. The scalars start at
// zero, so a case that sends null or leaves a key out can check that the default is still there.
struct Sample {
  std::string Text;
  int64_t Limit = 0;
  int Small = 0;
  bool Flag = false;
  double Ratio = 0;
  std::vector<int64_t> IDs;
  std::optional<std::string> Maybe;
  Inner Nested;
  static auto fields() {
    return Fields(F("text", &Sample::Text), F("limit", &Sample::Limit), F("small", &Sample::Small),
                  F("flag", &Sample::Flag), F("ratio", &Sample::Ratio), F("ids", &Sample::IDs),
                  F("maybe", &Sample::Maybe), F("nested", &Sample::Nested));
  }
};

TEST(DecodeParams, FollowsTheInterfaceRules) {
  struct Case {
    const char* json;
    // For a refused record only the failure counts. What has already been written to the Sample by
    // then is not checked.
    bool ok;
    // Empty for the refused cases, whose nullptr turns into an empty function. The loop tests for
    // that before calling, because calling an empty std::function throws.
    std::function<void(const Sample&)> check;
  };
  // Integer fields take whole-number literals only: 1.0 and 1e3 are refused although their values
  // are whole. Range is judged per field. 9223372036854775808 is one past the int64_t maximum,
  // while the minimum is accepted, and 4294967296 is 2^32, too large for the 32-bit Small although
  // it would fit Limit. A key given twice in different case counts as the same field, and the
  // later value wins, so {"Limit":1,"limit":2} gives 2.
  const std::vector<Case> cases = {
      {R"({})", true,
       [](const Sample& s) {
         EXPECT_EQ(s.Limit, 0);
         EXPECT_FALSE(s.Maybe);
       }},
      {R"(null)", true, [](const Sample& s) { EXPECT_EQ(s.Text, ""); }},
      {R"({"limit":null,"text":null,"ids":null})", true, [](const Sample& s) { EXPECT_EQ(s.Limit, 0); }},
      {R"({"limit":7,"unknown":[1,{}]})", true, [](const Sample& s) { EXPECT_EQ(s.Limit, 7); }},
      {R"({"LIMIT":8})", true, [](const Sample& s) { EXPECT_EQ(s.Limit, 8); }},
      {R"({"Limit":1,"limit":2})", true, [](const Sample& s) { EXPECT_EQ(s.Limit, 2); }},
      {R"({"limit":-9223372036854775808})", true,
       [](const Sample& s) { EXPECT_EQ(s.Limit, std::numeric_limits<int64_t>::min()); }},
      {R"({"ratio":3})", true, [](const Sample& s) { EXPECT_EQ(s.Ratio, 3.0); }},
      {R"({"ids":[1,null,3]})", true,
       [](const Sample& s) {
         // A null element becomes the zero of the element type and keeps its place. Skipping it
         // would give two elements and shift the 3 forward.
         EXPECT_EQ(s.IDs, (std::vector<int64_t>{1, 0, 3}));
       }},
      {R"({"maybe":"x","nested":{"NAME":"n"}})", true,
       [](const Sample& s) {
         EXPECT_EQ(s.Maybe, "x");
         EXPECT_EQ(s.Nested.Name, "n");
       }},
      {R"({"limit":1.5})", false, nullptr},
      {R"({"limit":1.0})", false, nullptr},
      {R"({"limit":1e3})", false, nullptr},
      {R"({"limit":true})", false, nullptr},
      {R"({"limit":"5"})", false, nullptr},
      {R"({"limit":9223372036854775808})", false, nullptr},
      {R"({"small":4294967296})", false, nullptr},
      {R"({"text":5})", false, nullptr},
      {R"({"flag":1})", false, nullptr},
      {R"({"ids":[1,"2"]})", false, nullptr},
      {R"({"ids":{}})", false, nullptr},
      {R"({"nested":[]})", false, nullptr},
      {R"("x")", false, nullptr},
      {R"([])", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // A fresh record for each case, since absent and null keys leave members as they are and a
    // value from an earlier case would show through.
    Sample s;
    auto st = DecodeRecord(Json::parse(c.json), s, {});
    // The message is read only on the failed branch, because a successful status holds no error to
    // ask for.
    EXPECT_EQ(st.has_value(), c.ok) << (st ? "" : st.error().message());
    if (st && c.check) c.check(s);
  }
}

// Params can carry user text, so the message may give the JSON kind, the field and the wanted
// type, but not the value. Comparing the whole string proves that 123456789 does not slip in.
TEST(DecodeParams, ErrorNamesTheFieldButNotTheValue) {
  Sample s;
  auto st = DecodeRecord(Json::parse(R"({"text":123456789})"), s, {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "json: cannot unmarshal number into field \"text\" of type string");
}

// ---- the reply data rule

struct NoFields {
  // With no field there is nothing to lift, and the reply is an empty object.
  static auto fields() { return Fields(); }
};
struct OneCount {
  int64_t Count = 0;
  static auto fields() { return Fields(F("count", &OneCount::Count)); }
};
struct OneText {
  std::string UUID;
  static auto fields() { return Fields(F("uuid", &OneText::UUID)); }
};
struct OneList {
  std::vector<std::string> Items;
  static auto fields() { return Fields(F("items", &OneList::Items)); }
};
// Unset and empty are different answers here: an unset optional is lifted to null, whereas the
// plain list in OneList answers [] when it has no items.
struct OneOptionalList {
  std::optional<std::vector<int64_t>> Items;
  static auto fields() { return Fields(F("items", &OneOptionalList::Items)); }
};
// Can hold whatever JSON a method returns. A value that was never assigned must answer {} and not
// null, which sets it apart from the unset optional list.
struct OneAny {
  Json Value;
  static auto fields() { return Fields(F("value", &OneAny::Value)); }
};
struct OneRecord {
  Inner Item;
  static auto fields() { return Fields(F("item", &OneRecord::Item)); }
};
// A second field switches lifting off. The list stays under its own key even when it is empty, so
// a client can still find has_more beside it.
struct TwoFields {
  std::vector<int64_t> Logs;
  bool HasMore = false;
  static auto fields() { return Fields(F("logs", &TwoFields::Logs), F("has_more", &TwoFields::HasMore)); }
};
struct OneTaskList {
  std::vector<domain::Task> Tasks;
  static auto fields() { return Fields(F("tasks", &OneTaskList::Tasks)); }
};

// A record with exactly one field is replaced by that field's value when the field is a list, an
// optional list, free JSON or a record. A lone number or string keeps its object, so Count 0
// answers {"count":0} and not a bare 0.
TEST(ReplyData, LiftsALoneFieldThatIsNotAScalar) {
  const base::Ctx ctx;
  OneAny any;
  OneAny anySet;
  anySet.Value = Json{{"k", 1}};
  OneOptionalList unset;
  OneOptionalList set;
  set.Items = std::vector<int64_t>{1};
  OneRecord rec;
  rec.Item.Name = "n";
  const std::vector<std::pair<std::string, OJson>> cases = {
      {"{}", ReplyData(ctx, NoFields{})},
      {R"({"count":0})", ReplyData(ctx, OneCount{})},
      {R"({"uuid":""})", ReplyData(ctx, OneText{})},
      {"[]", ReplyData(ctx, OneList{})},
      {"null", ReplyData(ctx, unset)},
      {"[1]", ReplyData(ctx, set)},
      {"{}", ReplyData(ctx, any)},
      {R"({"k":1})", ReplyData(ctx, anySet)},
      {R"({"name":"n"})", ReplyData(ctx, rec)},
      {R"({"logs":[],"has_more":false})", ReplyData(ctx, TwoFields{})},
      {"[]", ReplyData(ctx, OneTaskList{})},
  };
  // Comparing dumped text also pins the key order, which has to follow fields(): logs comes before
  // has_more.
  for (const auto& [want, got] : cases) EXPECT_EQ(got.dump(), want);
}

// ---- the dispatcher

struct Echo {
  std::string Text;
  static auto fields() { return Fields(F("text", &Echo::Text)); }
};
// Two fields, so the reply data stays an object and is not lifted to a bare value.
struct EchoResult {
  std::string Text;
  int64_t Length = 0;
  static auto fields() { return Fields(F("text", &EchoResult::Text), F("length", &EchoResult::Length)); }
};

// Calling the kind makes an error of it, to which Api::Echo adds a code and a prefix. The replies
// then show what becomes of the text and of the code.
inline constexpr base::ErrorKind ErrCoded{"not signed in"};

// Value accepts JSON of any shape, so nesting in the params reaches the method undisturbed and can
// be measured there.
struct AnyParams {
  std::string Text;
  Json Value;
  static auto fields() { return Fields(F("text", &AnyParams::Text), F("value", &AnyParams::Value)); }
};
struct DepthResult {
  int64_t Depth = 0;
  static auto fields() { return Fields(F("depth", &DepthResult::Depth)); }
};

// Containers nested in `v`, counted without recursion.
int64_t depthOf(const Json& v) {
  int64_t deepest = 0;
  // Each entry pairs a value with the number of containers around it. The pointers lead into v,
  // which is not changed during the walk. An explicit stack is used because recursion over very
  // deep input could exhaust the call stack.
  std::vector<std::pair<const Json*, int64_t>> stack{{&v, 0}};
  while (!stack.empty()) {
    // The pair is copied out before pop_back destroys it, and the later emplace_back may move the
    // stack's storage as well.
    auto [cur, d] = stack.back();
    stack.pop_back();
    if (!cur->is_structured()) continue;
    // A container counts itself on top of those around it. For {"a":[]} the object is taken at 0
    // and gives 1, then the array is taken at 1 and gives 2. Scalars are skipped above, so a bare
    // number or null has depth 0.
    deepest = std::max(deepest, d + 1);
    for (const auto& c : *cur) stack.emplace_back(&c, d + 1);
  }
  return deepest;
}

// One instance serves all four modules of the fixture, and its methods can run on task threads. It
// has no members, so concurrent calls share nothing; state added here would need its own lock.
class Api {
 public:
  base::Status Deep(const base::Ctx&, AnyParams& p, DepthResult& r) {
    r.Depth = depthOf(p.Value);
    return {};
  }
  // The params type is written ffi::Echo because inside this class plain Echo names the method.
  // The text picks the outcome: "fail", "coded" and "throw" each take a different error path, and
  // other text is echoed.
  base::Status Echo(const base::Ctx&, ffi::Echo& p, EchoResult& r) {
    if (p.Text == "fail") return base::Fail(base::Error("it failed"));
    // The code sits on the inner error and wrap puts the prefix in front, so the reply must read
    // "sync run: not signed in" and still find UNAUTHORIZED underneath.
    if (p.Text == "coded") return base::Fail(base::Error(ErrCoded().withCode("UNAUTHORIZED")).wrap("sync run"));
    if (p.Text == "throw") throw std::runtime_error("boom");
    r.Text = p.Text;
    // Counts bytes and not characters: "é" is one character but two bytes in UTF-8, so the
    // expected length is 2.
    r.Length = static_cast<int64_t>(p.Text.size());
    return {};
  }
};

struct Report {
  std::string module, method;
  // Empty when the hook was given no run time, as for an asynchronous call reported when it is
  // dispatched.
  std::optional<int64_t> duration;
};

// Builds a dispatcher over four modules with the same methods, so that only the module and method
// names can make calls behave differently. The event sink and the call hook both write under mu_,
// as they may run on task threads while the test reads.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest()
      : dispatcher_(registry_, tasks_, [this](const base::Ctx&, std::string_view type, std::string_view p) {
          // The sink captures this while mu_, cv_ and events_ are not yet constructed, since they
          // are declared after dispatcher_. It must therefore not be called before the constructor
          // body is reached.
          std::lock_guard lk(mu_);
          events_.push_back(std::string(type) + " " + std::string(p));
          cv_.notify_all();
          return base::Status{};
        }) {
    auto api = std::make_shared<Api>();
    for (const char* name : {"Mod", "System", "Sync", "RpcLog"}) {
      auto m = std::make_shared<Module>(name);
      m->Add("Echo", api, &Api::Echo);
      m->Add("FixOrphanDisplayIDs", api, &Api::Echo);
      m->Add("Head", api, &Api::Echo);
      m->Add("Deep", api, &Api::Deep);
      registry_.Register(ctx_, m);
    }
    dispatcher_.SetCallHook(
        [this](const base::Ctx&, std::string_view mod, std::string_view meth, std::optional<int64_t> d) {
          std::lock_guard lk(mu_);
          // The views are copied into strings because the reports are read long after the hook has
          // returned.
          reports_.push_back({std::string(mod), std::string(meth), d});
          cv_.notify_all();
        });
  }
  // Waits for running tasks before the members go. Members are destroyed in reverse order, so mu_,
  // cv_ and the two vectors would disappear first, while a late task could still post into them.
  ~DispatcherTest() override { tasks_.Drain(std::chrono::seconds(20)); }

  std::string call(const std::string& envelope) { return dispatcher_.RPCCall(ctx_, envelope); }
  // Returns the first event and leaves it in the list. After twenty seconds without one it returns
  // an empty string, so the test fails on the comparison and does not hang.
  std::string waitEvent() {
    std::unique_lock lk(mu_);
    // The predicate is checked before sleeping, so an event posted before this call is not missed.
    cv_.wait_for(lk, std::chrono::seconds(20), [&] { return !events_.empty(); });
    return events_.empty() ? "" : events_.front();
  }
  std::vector<Report> reports() {
    // Drains before taking mu_. In the other order a running task would block on the mutex in the
    // hook while this thread waits for that task to end.
    tasks_.Drain(std::chrono::seconds(20));
    std::lock_guard lk(mu_);
    return reports_;
  }

  base::Ctx ctx_;
  Registry registry_;
  TaskGroup tasks_;
  // Declared after registry_ and tasks_ because it is constructed from both, and destroyed before
  // them.
  Dispatcher dispatcher_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::vector<Report> reports_;
};

TEST_F(DispatcherTest, AnswersSynchronousCallsAndErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"module":"Mod","method":"Echo","params":{"text":"hi"}})", R"({"data":{"text":"hi","length":2}})"},
      {R"({"module":"Mod","method":"Echo","params":{"text":"fail"}})", R"({"error":"it failed","code":"RPC_ERROR"})"},
      {R"({"module":"Mod","method":"Echo","params":{"text":"coded"}})",
       R"({"error":"sync run: not signed in","code":"UNAUTHORIZED"})"},
      {R"({"module":"Mod","method":"Echo","params":{"text":"throw"}})",
       R"({"error":"panic: boom","code":"RPC_ERROR"})"},
      {R"({"module":"Mod","method":"Echo","params":{"text":"<&>"}})",
       R"({"data":{"text":"\u003c\u0026\u003e","length":3}})"},
      {R"({"module":"Mod","method":"Echo","params":{"text":"\u00e9"}})", R"({"data":{"text":"é","length":2}})"},
  };
  for (const auto& [env, want] : cases) EXPECT_EQ(call(env), want) << env;
}

TEST_F(DispatcherTest, AsyncCallAnswersAtOnceAndPostsTheWholeRecord) {
  EXPECT_EQ(call(R"({"_trace_id":"req-1","module":"System","method":"FixOrphanDisplayIDs","params":{"text":"ab"}})"),
            R"({"data":{"request_id":"req-1","status":"dispatched"}})");
  // The outer data belongs to the event and the inner one is the complete reply record, so a
  // client unwraps twice. The request_id ties the event to the immediate answer.
  EXPECT_EQ(waitEvent(), R"(rpc_async_result {"data":{"data":{"text":"ab","length":2}},"request_id":"req-1"})");
}

// The same error sent through a synchronous call carries UNAUTHORIZED. The event has only the text
// and the request id.
TEST_F(DispatcherTest, AsyncFailureCarriesNoCode) {
  call(R"({"_trace_id":"r2","module":"Sync","method":"Head","params":{"text":"coded"}})");
  EXPECT_EQ(waitEvent(), R"(rpc_async_result {"error":"sync run: not signed in","request_id":"r2"})");
}

// An exception on a task thread has no caller to reach, so it has to be turned into an event or
// the client would wait for an answer that does not come.
TEST_F(DispatcherTest, AsyncFaultIsCaughtAndPosted) {
  call(R"({"_trace_id":"r3","module":"System","method":"FixOrphanDisplayIDs","params":{"text":"throw"}})");
  EXPECT_EQ(waitEvent(), R"(rpc_async_result {"error":"panic: boom","request_id":"r3"})");
}

TEST_F(DispatcherTest, AsyncBadParamsAreAnsweredAtOnceAndStartNothing) {
  // Params are decoded before a task is started, so the error is the direct reply and not a
  // "dispatched" answer followed by an event.
  EXPECT_EQ(call(R"({"module":"System","method":"FixOrphanDisplayIDs","params":{"text":1}})").find("INVALID_PARAMS") !=
                std::string::npos,
            true);
  EXPECT_EQ(tasks_.Running(), 0);
}

// Eight calls give five reports. The RpcLog call, the unparsable envelope and the successful
// Sync.Head leave none. An unknown module and refused params are reported like normal calls, and
// Sync.Head is reported once it fails.
TEST_F(DispatcherTest, ReportsCallsToTheHookByKind) {
  call(R"({"module":"Mod","method":"Echo"})");
  call(R"({"module":"Nope","method":"X"})");
  call(R"({"module":"Mod","method":"Echo","params":"x"})");
  call(R"({"module":"RpcLog","method":"Echo"})");
  call(R"({not json)");
  call(R"({"module":"System","method":"FixOrphanDisplayIDs"})");
  call(R"({"module":"Sync","method":"Head"})");
  call(R"({"module":"Sync","method":"Head","params":{"text":"fail"}})");
  const auto got = reports();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].module + "." + got[0].method, "Mod.Echo");
  EXPECT_TRUE(got[0].duration);
  EXPECT_EQ(got[1].module, "Nope");
  EXPECT_TRUE(got[2].duration);
  EXPECT_EQ(got[3].method, "FixOrphanDisplayIDs");
  EXPECT_FALSE(got[3].duration) << "asynchronous calls are reported without a duration";
  EXPECT_EQ(got[4].module + "." + got[4].method, "Sync.Head");
  EXPECT_TRUE(got[4].duration) << "a failing quiet call is reported with its run time";
}

// `levels` containers: {"a":{"a":…{}}} or [[…[]]].
std::string nested(int levels, bool array) {
  std::string out;
  // Opens all levels but the innermost, which the next line adds as an empty container. For 3 and
  // array this gives "[[", then "[]", then "]]". A count below 1 still yields one container.
  for (int i = 1; i < levels; ++i) out += array ? "[" : "{\"a\":";
  out += array ? "[]" : "{}";
  for (int i = 1; i < levels; ++i) out += array ? "]" : "}";
  return out;
}

TEST_F(DispatcherTest, RefusesParamsNestedPastTheLimitBeforeDecodingThem) {
  struct Position {
    const char* name;
    // The params text for `levels` levels counted from the params object.
    std::function<std::string(int)> params;
    // 1 means that the params object itself uses up a level, so 63 levels show the method a value
    // 62 deep. -1 marks the position whose only key is "a": AnyParams has no such field, Value
    // stays unset and the method reports 0.
    int64_t valueDepth;  // what the method sees, as levels - valueDepth
  };
  const std::vector<Position> positions = {
      {"params top level", [](int n) { return nested(n, false); }, -1},
      {"object field", [](int n) { return R"({"text":"x","value":)" + nested(n - 1, false) + "}"; }, 1},
      {"array field", [](int n) { return R"({"text":"x","value":)" + nested(n - 1, true) + "}"; }, 1},
  };
  for (const Position& pos : positions) {
    // Tests both sides of the limit, plus a depth far beyond it that a recursive decoder might not
    // survive. The refusal text below spells out 64, so it has to change together with
    // kMaxJsonDepth.
    for (const int levels : {2, 63, base::kMaxJsonDepth, base::kMaxJsonDepth + 1, 100000}) {
      SCOPED_TRACE(std::string(pos.name) + " " + std::to_string(levels));
      const std::string reply = call(R"({"module":"Mod","method":"Deep","params":)" + pos.params(levels) + "}");
      if (levels <= base::kMaxJsonDepth) {
        const int64_t want = pos.valueDepth < 0 ? 0 : levels - pos.valueDepth;
        EXPECT_EQ(reply, R"({"data":{"depth":)" + std::to_string(want) + "}}");
      } else {
        EXPECT_EQ(reply,
                  R"({"error":"invalid params for Mod.Deep: params nested deeper than 64 levels","code":"INVALID_PARAMS"})");
      }
    }
  }
  // An asynchronous method is refused at once as well, and starts nothing.
  EXPECT_NE(call(R"({"module":"System","method":"FixOrphanDisplayIDs","params":)" + nested(100000, false) + "}")
                .find("INVALID_PARAMS"),
            std::string::npos);
  EXPECT_EQ(tasks_.Running(), 0);
}

// DispatchCall receives a Json value and no text, so a check made only while reading the envelope
// would not cover it. The params object counts as one level, hence levels - 1 for the array inside
// it.
TEST_F(DispatcherTest, JudgesTheDepthOfParamsHandedOverAlreadyParsed) {
  for (const int levels : {base::kMaxJsonDepth, 100000}) {
    SCOPED_TRACE(levels);
    const Json params = Json::parse(R"({"text":"x","value":)" + nested(levels - 1, true) + "}");
    const std::string reply = dispatcher_.DispatchCall(ctx_, "Mod", "Deep", "t", &params);
    EXPECT_EQ(reply.find("INVALID_PARAMS") != std::string::npos, levels > base::kMaxJsonDepth) << reply;
  }
}

TEST_F(DispatcherTest, DeepNestingOutsideParamsIsABadEnvelope) {
  const std::string deep = nested(100000, false);
  // The deep part sits in an unknown key, in place of the module name, and inside a top-level
  // array. None of these is params, so the answer blames the envelope and not the params.
  for (const std::string& env : {R"({"module":"Mod","method":"Echo","extra":)" + deep + "}",
                                 R"({"module":)" + deep + R"(,"method":"Echo"})", "[" + deep + "]"}) {
    const std::string reply = call(env);
    EXPECT_NE(reply.find("\"code\":\"INVALID_ENVELOPE\""), std::string::npos) << reply.substr(0, 200);
  }
}

TEST_F(DispatcherTest, RegisteringAgainReplacesTheWholeModule) {
  // The new Mod has no methods. Had the registration been merged into the old one, Echo would
  // still answer; instead the module is found and the method is not.
  registry_.Register(ctx_, std::make_shared<Module>("Mod"));
  EXPECT_EQ(call(R"({"module":"Mod","method":"Echo"})"),
            R"({"error":"method not found: Mod.Echo","code":"METHOD_NOT_FOUND"})");
}

// The second argument is the fallback for a chain without a code. Wrapping with %w keeps the inner
// error reachable, so its code wins over the fallback.
TEST(FFICode, TakesTheFirstCodeInTheChain) {
  base::Error plain("x");
  EXPECT_EQ(FFICodeOf(plain, "RPC_ERROR"), "RPC_ERROR");
  base::Error coded = base::Error("inner").withCode("RESTORE_PLAN_REJECTED");
  EXPECT_EQ(FFICodeOf(base::Errorf("outer: %w", coded), "RPC_ERROR"), "RESTORE_PLAN_REJECTED");
}

// A newline, a pipe and a control byte each turn into one question mark, so the text keeps its
// length. The limit counts only the kept characters: with 8 the result is eight of them plus three
// dots, 11 in all.
TEST(LogSafe, KeepsLogFieldsOnOneLine) {
  EXPECT_EQ(LogSafe("Task"), "Task");
  EXPECT_EQ(LogSafe("a\nb|c\x01"), "a?b?c?");
  EXPECT_EQ(LogSafe(std::string(300, 'x'), 8), "xxxxxxxx...");
}

}  // namespace
}  // namespace vostrel::ffi
