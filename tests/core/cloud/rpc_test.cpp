/*
 * Drives the cloud client's raw call and its typed wrappers against a fake server on loopback, and
 * checks both what goes out and how each reply comes back. A test scripts a reply under a method
 * name, makes the call, then reads the recorded calls, their count or the returned error. The
 * endpoint and the flavour are shared state that the fixture sets before each test, so a test that
 * changes the endpoint puts the fake's URL back before it sends again. Errors are checked by kind
 * with is() and by typed payload with ErrorAs.
 */
#include "core/cloud/rpc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/cliconfig/config.h"
#include "core/cloud/calls.h"
#include "tests/core/cloud/fixture.h"
#include "tests/fakes/test_pki.h"

namespace vostrel::cloud {
namespace {

using namespace std::chrono_literals;
using fakes::Reply;
using testing::CloudTest;

TEST_F(CloudTest, FramesTheRequestAndReturnsTheTraceId) {
  fake.script("Server.BuildInfo", Reply::Ok({{"git_commit", "abc"}}));
  RawReply r = CallRPC(ctx, "Server.BuildInfo", OJson(), {});
  ASSERT_FALSE(r.error) << r.error->message();
  auto calls = fake.calls();
  // Fatal, because the checks after it index calls[0].
  ASSERT_EQ(calls.size(), 1u);
  // Compares raw text, not parsed JSON, so member order, spacing and the id being the string "1"
  // all count. The OJson() argument has to arrive as an empty object.
  EXPECT_EQ(calls[0].body, R"({"jsonrpc":"2.0","id":"1","method":"Server.BuildInfo","params":{}})");
  EXPECT_EQ(calls[0].contentType, "application/json");
  EXPECT_EQ(r.tid.size(), 12u);
  EXPECT_EQ(calls[0].traceId, r.tid);
  EXPECT_FALSE(calls[0].hasAuthorization);
}

TEST_F(CloudTest, SignedInCallsSendTheBearerAsGiven) {
  fake.script("AppSecret.Status", Reply::Ok({{"has_key", false}}));
  // One reply is scripted for each of the two calls below.
  fake.script("AppSecret.Status", Reply::Ok({{"has_key", false}}));
  ASSERT_TRUE(FetchAppSecretStatus(ctx, "tok"));
  ASSERT_TRUE(FetchAppSecretStatus(ctx, ""));
  auto calls = fake.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].authorization, "Bearer tok");
  EXPECT_TRUE(calls[1].hasAuthorization);
  EXPECT_EQ(calls[1].body.find("tok"), std::string::npos);
}

TEST_F(CloudTest, FlavoursPickTheirEndpointAndUnknownOnesSendNothing) {
  // Moved off the fake's address so that the checks below see the flavours' own endpoints; the
  // fake's URL is set again before the first request.
  SetTestEndpoint("");
  auto prod = EndpointFor(ctx, "prod");
  ASSERT_TRUE(prod);
  EXPECT_TRUE(prod->starts_with("https://"));
  EXPECT_EQ(EndpointFor(ctx, "").value(), *prod);
  EXPECT_EQ(EndpointFor(ctx, "appstore").value(), *prod);
  EXPECT_NE(EndpointFor(ctx, "alpha").value(), *prod);
  SetTestEndpoint(fake.url());

  for (const char* f : {"", "appstore"}) {
    SetFlavor(ctx, f);
    fake.script("Server.BuildInfo", Reply::Ok(Json::object()));
    EXPECT_TRUE(FetchServerBuildInfo(ctx)) << f;
  }
  // No reply is scripted for "beta" or for the mock login, since both must be refused before a
  // request leaves; the final count would show one that did.
  SetFlavor(ctx, "beta");
  auto r = FetchServerBuildInfo(ctx);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(cliconfig::ErrUnknownFlavor));
  EXPECT_TRUE(r.error().message().ends_with("\"beta\"")) << r.error().message();

  SetFlavor(ctx, "prod");
  auto mock = MockLogin(ctx, "acct-1");
  ASSERT_FALSE(mock);
  EXPECT_EQ(mock.error().message(), "mock 登录只在 alpha 环境可用");
  EXPECT_EQ(fake.count(), 2u);  // the two good flavours only
}

// One row of the table: the reply to script and what the caller must get back.
struct ReplyCase {
  const char* name;
  Reply reply;
  // Expected: success, or the error's text and what it must match.
  bool ok;
  // Compared with the whole message, so any change of wording shows up here.
  std::string text;
  // Null skips the kind check. The rate-limited rows use that, as they are recognised by
  // RateLimitedError instead.
  const base::ErrorKind* kind;
  std::string code;
  int64_t retryAfter;  // > 0: a RateLimitedError with this delay
};

TEST_F(CloudTest, MapsEveryKindOfReplyToItsError) {
  Reply both = Reply::RpcError(-32601, "no such method");
  both.noResult = false;  // a code-0 result beside the error
  Reply ok500 = Reply::Ok(Json::object());
  ok500.httpStatus = 500;
  // The envelope decides, not the HTTP status: a 500 carrying code 0 succeeds, while a 502 fails
  // because its body is not JSON. A missing or zero retry_after_s becomes 1 second; 7 stays 7.
  const std::vector<ReplyCase> cases = {
      {"method not found wins over result", both, false, "服务端响应异常: rpc error -32601: no such method",
       &ErrMethodNotFound, "METHOD_NOT_FOUND", 0},
      {"other rpc error", Reply::RpcError(-32000, "boom"), false, "服务端响应异常: rpc error -32000: boom",
       &ErrBadEnvelope, "", 0},
      {"refused", Reply::Code(1, "不行"), false, "服务端拒绝: 不行", &ErrServerRefused, "", 0},
      {"rate limited, no data", Reply::Code(2, "slow"), false, "服务端限流，建议 1 秒后重试", nullptr, "", 1},
      {"rate limited, 0", Reply::Code(2, "slow", Json{{"retry_after_s", 0}}), false, "服务端限流，建议 1 秒后重试",
       nullptr, "", 1},
      {"rate limited, 7", Reply::Code(2, "slow", Json{{"retry_after_s", 7}}), false, "服务端限流，建议 7 秒后重试",
       nullptr, "", 7},
      {"unauthenticated", Reply::Code(3, "who"), false, "服务端拒绝：未认证", &ErrUnauthorized, "UNAUTHORIZED", 0},
      {"unknown code", Reply::Code(9, "?"), false, "服务端响应异常: 未知的 code 9", &ErrBadEnvelope, "", 0},
      {"no result", Reply::Raw(200, "{}"), false, "服务端响应异常: 响应里没有 result (HTTP 200)", &ErrBadEnvelope, "",
       0},
      {"not json", Reply::Raw(502, "oops"), false, "服务端响应异常: 响应不是 JSON (HTTP 502)", &ErrBadEnvelope, "",
       0},
      {"500 with code 0", ok500, true, "", nullptr, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.script("Server.BuildInfo", c.reply);
    auto r = FetchServerBuildInfo(ctx);
    if (c.ok) {
      EXPECT_TRUE(r) << r.error().message();
      continue;
    }
    ASSERT_FALSE(r);
    const base::Error& e = r.error();
    EXPECT_EQ(e.message(), c.text);
    if (c.kind) {
      EXPECT_TRUE(e.is(*c.kind));
    }
    // ErrUnreachable is kept for transport failures; here the server did answer, however badly.
    EXPECT_FALSE(e.is(ErrUnreachable));
    EXPECT_EQ(e.code(), c.code);
    if (c.kind == &ErrMethodNotFound) {
      // This error matches both kinds, so a caller that treats a missing method specially must
      // test ErrMethodNotFound before ErrBadEnvelope.
      EXPECT_TRUE(e.is(ErrBadEnvelope));
      ASSERT_TRUE(ErrorAs<MethodNotFoundError>(e));
      EXPECT_EQ(ErrorAs<MethodNotFoundError>(e)->Message, "no such method");
    }
    if (c.kind == &ErrServerRefused) {
      EXPECT_EQ(ErrorAs<ServerRefusedError>(e).value().Msg, "不行");
    }
    // Checked in both directions: the typed error must be there on its own row and absent on the
    // other failing rows.
    EXPECT_EQ(ErrorAs<UnauthorizedError>(e).has_value(), c.kind == &ErrUnauthorized);
    EXPECT_EQ(ErrorAs<RateLimitedError>(e).has_value(), c.retryAfter > 0);
    if (c.retryAfter > 0) {
      EXPECT_EQ(ErrorAs<RateLimitedError>(e).value().RetryAfterS, c.retryAfter);
      // Still found after callers wrap it.
      EXPECT_EQ(ErrorAs<RateLimitedError>(base::Errorf("push chunk 2: %w", e.wrap("retry"))).value().RetryAfterS,
                c.retryAfter);
    }
  }
}

TEST_F(CloudTest, BodiesAtEachLimitPassAndOneByteMoreIsTooLarge) {
  struct Case {
    const char* method;
    size_t limit;
  };
  // Each method has its own limit. For Server.BuildInfo a body of 65536 bytes passes and one of
  // 65537 is refused.
  for (auto c : {Case{"Task.Push", 4194304}, Case{"Task.RenumberFinish", 1048576}, Case{"Server.BuildInfo", 65536}}) {
    for (size_t size : {c.limit, c.limit + 1}) {
      SCOPED_TRACE(fmt::format("{} {}", c.method, size));
      Reply r = Reply::Ok(Json::object());
      // Pads the whole response body, envelope included, which is why raw.body.size() can be
      // compared with it.
      r.padTo = size;
      fake.script(c.method, r);
      RawReply raw = CallRPC(ctx, c.method, OJson::object(), {});
      if (size == c.limit) {
        ASSERT_FALSE(raw.error) << raw.error->message();
        EXPECT_EQ(raw.body.size(), size);
      } else {
        ASSERT_TRUE(raw.error);
        EXPECT_TRUE(raw.error->is(ErrResponseTooLarge));
        EXPECT_FALSE(raw.error->is(ErrUnreachable));
        EXPECT_EQ(raw.error->message(), fmt::format("服务端响应体超出上限，已被截断（本方法上限 {} 字节）", c.limit));
      }
    }
  }
}

TEST_F(CloudTest, DeadlineCancelStallAndDropAreUnreachable) {
  Reply slow = Reply::Ok(Json::object());
  // Must stay well above the 5 s bound checked below, or a call that ignored its deadline could
  // still pass.
  slow.delay = 10s;
  Reply stall = Reply::Ok(Json{{"padding", std::string(1000, 'x')}});
  stall.stallMidBody = true;
  // Copies the padded body, so the stall flag has to be cleared before the drop flag is set.
  Reply drop = stall;
  drop.stallMidBody = false;
  drop.dropMidBody = true;

  // The ASSERT inside returns from this lambda alone, so the release and join steps after each
  // call still run.
  auto expectUnreachable = [&](const base::Ctx& c) {
    auto start = std::chrono::steady_clock::now();
    auto r = FetchServerBuildInfo(c);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ErrUnreachable)) << r.error().message();
    EXPECT_TRUE(r.error().message().starts_with("无法连接服务端: ")) << r.error().message();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  };
  {
    fake.script("Server.BuildInfo", slow);
    auto [c, release] = ctx.withTimeout(200ms);
    expectUnreachable(c);
    release();
  }
  {
    fake.script("Server.BuildInfo", slow);
    auto [c, cancel] = ctx.withCancel();
    // The thread gets its own copy of cancel, made by an init-capture because the name is a
    // structured binding.
    std::thread t([cancel = cancel] {
      std::this_thread::sleep_for(100ms);
      cancel();
    });
    expectUnreachable(c);
    // Needed before t leaves scope: destroying a joinable thread terminates the program.
    t.join();
  }
  {
    fake.script("Server.BuildInfo", stall);
    auto [c, release] = ctx.withTimeout(300ms);
    expectUnreachable(c);
    release();
  }
  fake.script("Server.BuildInfo", drop);
  expectUnreachable(ctx);
}

TEST_F(CloudTest, TlsNeedsTheAuthorityAndTheRightHostAndRedirectsStayUnfollowed) {
  // mkdtemp overwrites the X's in place, so it needs a writable string, and dir is taken from it
  // afterwards.
  std::string tmpl = (std::filesystem::temp_directory_path() / "vostrel-cloud-tls-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  std::filesystem::path dir = tmpl;
  {
    fakes::TestPki pki(dir);
    auto good = pki.issue("good", {"IP:127.0.0.1"});
    // Signed by the same authority but for another name, so the host check is what has to fail.
    auto wrong = pki.issue("wrong", {"DNS:cloud.invalid"});
    // Runs one call against a short-lived TLS server, then points the client back at the plain
    // fake, which the redirect check below relies on.
    auto call = [&](const fakes::IssuedCert& cert, const std::string& ca) {
      fakes::FakeCloud tls(cert.certFile, cert.keyFile);
      EXPECT_TRUE(tls.start());
      tls.script("Server.BuildInfo", Reply::Ok(Json::object()));
      SetTestEndpoint(tls.url(), ca);
      auto r = FetchServerBuildInfo(ctx);
      SetTestEndpoint(fake.url());
      return r;
    };
    EXPECT_TRUE(call(good, pki.caFile()));
    auto noCa = call(good, "");
    ASSERT_FALSE(noCa);
    EXPECT_TRUE(noCa.error().is(ErrUnreachable));
    auto badHost = call(wrong, pki.caFile());
    ASSERT_FALSE(badHost);
    EXPECT_TRUE(badHost.error().is(ErrUnreachable));
  }
  std::filesystem::remove_all(dir);

  Reply moved = Reply::Raw(302, "");
  // Location leads back to the same fake, so a followed redirect would be recorded as a second
  // call. The TLS servers keep their own counts and do not disturb this one.
  moved.headers = {{"Location", fake.url() + "/elsewhere"}};
  fake.script("Server.BuildInfo", moved);
  auto r = FetchServerBuildInfo(ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "服务端响应异常: 响应不是 JSON (HTTP 302)");
  EXPECT_EQ(fake.count(), 1u);
}

}  // namespace
}  // namespace vostrel::cloud
