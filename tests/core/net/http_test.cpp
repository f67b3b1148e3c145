/*
 * Runs the HTTP client against a real server on the loopback interface. The fixture registers
 * routes that echo, redirect, stall or drop the connection. Send returns either a response,
 * whatever its status, or an error that belongs to exactly one of four kinds, which KindOf turns
 * into a name to compare. A second fixture repeats this over TLS with a test authority. The timing
 * checks rely on client limits being far shorter than the pauses of the server.
 */
#include "core/net/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/fakes/loopback.h"
#include "tests/fakes/test_pki.h"

namespace vostrel::net {
namespace {

using namespace std::chrono_literals;
using fakes::LoopbackServer;

// Which of the four failures an error is; "several" would be a fault.
std::string KindOf(const base::Error& e) {
  // The kinds are tested independently, so an error matching two of them gives a joined text such
  // as "timeout + canceled" and fails the comparison. With no match, the message itself shows up
  // in the test output.
  std::string out;
  for (auto [kind, name] : {std::pair{&ErrUnreachable, "unreachable"}, {&ErrTimeout, "timeout"},
                            {&ErrCanceled, "canceled"}, {&ErrTooLarge, "too large"}})
    if (e.is(*kind)) out += out.empty() ? name : std::string(" + ") + name;
  return out.empty() ? "none: " + e.message() : out;
}

// Each test gets its own server and a hit count that starts at 0.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = srv.http();
    s.Post("/echo", [this](const httplib::Request& q, httplib::Response& r) {
      // Counted on arrival, so a test can tell whether a request reached the server at all.
      ++hits;
      r.status = 201;
      r.set_header("X-Got", q.get_header_value("X-Token"));
      r.set_content(q.body, "application/json");
    });
    s.Get("/status/500", [](const httplib::Request&, httplib::Response& r) {
      r.status = 500;
      r.set_content("boom", "text/plain");
    });
    s.Get("/moved", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/target", 302); });
    s.Get("/target", [this](const httplib::Request&, httplib::Response& r) {
      ++hits;
      r.set_content("followed", "text/plain");
    });
    // The size comes from the path, so one route serves all the limit cases.
    s.Get(R"(/bytes/(\d+))", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content(std::string(std::stoul(q.matches[1]), 'x'), "text/plain");
    });
    s.Get("/slow", [this](const httplib::Request&, httplib::Response& r) {
      ++hits;
      // Far longer than the client limits in the tests, so a client that ignored them would be
      // noticed.
      srv.pause(10s);
      r.set_content("late", "text/plain");
    });
    // Half the body, then silence.
    s.Get("/stall", [this](const httplib::Request&, httplib::Response& r) {
      // The declared length is 100. The first call, at offset 0, writes 50 bytes. The next call
      // starts at offset 50 and sends nothing, so the client is left waiting in the middle of the
      // body.
      r.set_content_provider(100, "text/plain", [this](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0) return sink.write(std::string(50, 'a').data(), 50);
        srv.pause(10s);
        return false;
      });
    });
    // Half the body, then the connection goes away.
    s.Get("/drop", [](const httplib::Request&, httplib::Response& r) {
      r.set_content_provider(100, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0) return sink.write(std::string(50, 'a').data(), 50);
        // Returning false ends the transfer with 50 of the 100 promised bytes still missing.
        return false;
      });
    });
    // A fatal failure in SetUp keeps the test body from running, so no test meets a server that is
    // down.
    ASSERT_TRUE(srv.start());
  }

  Request get(std::string_view path) { return Request{.method = "GET", .url = srv.url(path)}; }

  LoopbackServer srv;
  // Atomic because handlers raise it on server threads while the test thread reads it.
  std::atomic<int> hits{0};
};

TEST_F(HttpTest, PostsBodyAndHeadersAndReturnsStatusBodyAndHeaders) {
  Request req{.method = "POST", .url = srv.url("/echo"), .body = R"({"a":1})"};
  req.headers = {{"Content-Type", "application/json"}, {"X-Token", "t1"}};
  auto rsp = Send(base::Ctx::Background(), req);
  ASSERT_TRUE(rsp) << rsp.error().message();
  EXPECT_EQ(rsp->status, 201);
  EXPECT_EQ(rsp->body, R"({"a":1})");
  // Sent as X-Got and looked up in small letters: header names match without regard to case.
  EXPECT_EQ(HeaderValue(rsp->headers, "x-got"), "t1");
  EXPECT_EQ(HeaderValue(rsp->headers, "Content-Type"), "application/json");
}

TEST_F(HttpTest, AnyStatusIsAnAnswerAndRedirectsAreNotFollowed) {
  // An error status is still a successful call. Callers have to look at status themselves.
  auto rsp = Send(base::Ctx::Background(), get("/status/500"));
  ASSERT_TRUE(rsp) << rsp.error().message();
  EXPECT_EQ(rsp->status, 500);
  EXPECT_EQ(rsp->body, "boom");

  rsp = Send(base::Ctx::Background(), get("/moved"));
  ASSERT_TRUE(rsp) << rsp.error().message();
  EXPECT_EQ(rsp->status, 302);
  // The /target route counts its hits, so 0 proves that the redirect was handed back and not
  // followed.
  EXPECT_EQ(hits, 0);
}

TEST_F(HttpTest, BodyAtTheLimitPassesAndOneByteMoreIsTooLarge) {
  struct Case {
    size_t size, limit;
    bool ok;
  };
  // A limit of 0 is a real limit, not "no limit": an empty body passes and a single byte fails.
  // The larger pairs test both sides of the limit at 65536 and 4194304 bytes.
  for (auto c : {Case{0, 0, true}, Case{1, 0, false}, Case{65536, 65536, true}, Case{65537, 65536, false},
                 Case{4194304, 4194304, true}, Case{4194305, 4194304, false}, Case{3000000, 10, false}}) {
    Request req = get(fmt::format("/bytes/{}", c.size));
    req.maxResponseBytes = c.limit;
    auto rsp = Send(base::Ctx::Background(), req);
    SCOPED_TRACE(fmt::format("size {} limit {}", c.size, c.limit));
    if (c.ok) {
      ASSERT_TRUE(rsp) << rsp.error().message();
      EXPECT_EQ(rsp->body.size(), c.size);
    } else {
      ASSERT_FALSE(rsp);
      // The body is refused as a whole. No shortened response comes back.
      EXPECT_EQ(KindOf(rsp.error()), "too large");
    }
  }
}

TEST_F(HttpTest, DeadlinesOfTheRequestAndOfTheContextBothTimeOut) {
  auto start = std::chrono::steady_clock::now();
  Request req = get("/slow");
  req.timeout = 200ms;
  auto rsp = Send(base::Ctx::Background(), req);
  ASSERT_FALSE(rsp);
  EXPECT_EQ(KindOf(rsp.error()), "timeout");

  auto [ctx, cancel] = base::Ctx::Background().withTimeout(200ms);
  // Made much longer than the deadline of the context, so it must be the context that ends this
  // call.
  req.timeout = 30s;
  rsp = Send(ctx, req);
  // Called after Send has returned. An earlier cancel could turn the expected timeout into a
  // cancellation.
  cancel();
  ASSERT_FALSE(rsp);
  EXPECT_EQ(KindOf(rsp.error()), "timeout");
  // Covers both calls together, each limited to 200 ms, and stays below the 10 s pause of the
  // route.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(HttpTest, CancelAbortsARunningCallAndADoneContextSendsNothing) {
  auto [ctx, cancel] = base::Ctx::Background().withCancel();
  // The thread holds its own copy of cancel and fires it while Send blocks on the test thread.
  std::thread canceller([&, cancel = cancel] {
    // Leaves time for the request to reach the handler, which the hit count of 1 below depends on.
    std::this_thread::sleep_for(150ms);
    cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto rsp = Send(ctx, get("/slow"));
  // Joined before the first ASSERT: that macro returns from the test on failure, and destroying a
  // joinable thread ends the program.
  canceller.join();
  ASSERT_FALSE(rsp);
  EXPECT_EQ(KindOf(rsp.error()), "canceled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(hits, 1);

  // Uses the same context, which is already cancelled. The hit count checked at the end must not
  // rise.
  rsp = Send(ctx, get("/slow"));
  ASSERT_FALSE(rsp);
  EXPECT_EQ(KindOf(rsp.error()), "canceled");
  // A negative timeout puts the deadline in the past, so the context is done before the call, this
  // time by expiry.
  auto [expired, release] = base::Ctx::Background().withTimeout(-1s);
  rsp = Send(expired, get("/slow"));
  release();
  ASSERT_FALSE(rsp);
  EXPECT_EQ(KindOf(rsp.error()), "timeout");
  EXPECT_EQ(hits, 1);
}

TEST_F(HttpTest, StallMidBodyTimesOutAndADroppedConnectionIsUnreachable) {
  // The limit has to cover the body as well: headers and 50 bytes do arrive in time here.
  Request req = get("/stall");
  req.timeout = 300ms;
  auto rsp = Send(base::Ctx::Background(), req);
  ASSERT_FALSE(rsp);
  EXPECT_EQ(KindOf(rsp.error()), "timeout");

  // Losing the connection after a valid status line is still an error. The half body is not
  // returned.
  rsp = Send(base::Ctx::Background(), get("/drop"));
  ASSERT_FALSE(rsp);
  EXPECT_EQ(KindOf(rsp.error()), "unreachable");
}

TEST_F(HttpTest, ClosedPortIsUnreachable) {
  // Taken while the server is up, since the port is to be the one that stop then closes.
  const std::string url = srv.url("/echo");
  srv.stop();
  auto rsp = Send(base::Ctx::Background(), Request{.method = "POST", .url = url, .body = "{}"});
  ASSERT_FALSE(rsp);
  EXPECT_EQ(KindOf(rsp.error()), "unreachable");
}

TEST(LoopbackURL, OnlyTheLoopbackHostItselfCounts) {
  // The host must match as a whole. A loopback name as the start of a longer host or inside the
  // path does not count, and neither does another scheme or a missing one.
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:8080/api", true},
      {"https://localhost:443", true},
      {"http://[::1]:9/x", true},
      {"http://127.0.0.1/v1", true},
      {"http://localhost", true},
      {"http://127.0.0.1.example.com/", false},
      {"https://localhost.example.com:443", false},
      {"https://example.com/http://127.0.0.1:1", false},
      {"ftp://127.0.0.1:21", false},
      {"127.0.0.1:80", false},
      {"", false},
  };
  for (const auto& [url, loopback] : cases) EXPECT_EQ(IsLoopbackURL(url), loopback) << url;
}

TEST_F(HttpTest, LoopbackBypassesAConfiguredProxy) {
  const char* old = std::getenv("http_proxy");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv changes
  // the variable.
  std::string saved = old ? old : "";
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  // Port 9 is not the port of this server, so the 500 expected below shows that the request went
  // there directly.
  auto rsp = Send(base::Ctx::Background(), get("/status/500"));
  // Restored before the ASSERT, which could leave the test early and let the proxy setting leak
  // into later tests.
  if (old) ::setenv("http_proxy", saved.c_str(), 1);
  else ::unsetenv("http_proxy");
  ASSERT_TRUE(rsp) << rsp.error().message();
  EXPECT_EQ(rsp->status, 500);
}

// Gives each test a fresh directory for the authority and its certificates, removed again
// afterwards.
class HttpTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vostrel-tls-XXXXXX").string();
    // Replaces the XXXXXX in place, so it needs a writable buffer, and dir can be set only after
    // it.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    pki = std::make_unique<fakes::TestPki>(dir);
  }
  void TearDown() override {
    // Released first, while the directory it was built on still exists.
    pki.reset();
    std::filesystem::remove_all(dir);
  }
  // Starts a server with the given certificate for one request. It is gone when the call returns,
  // so each check has its own. A failed start comes back as an error of none of the four kinds,
  // and KindOf shows its text.
  base::Result<Response> call(const fakes::IssuedCert& cert, std::string caFile) {
    LoopbackServer srv(cert.certFile, cert.keyFile);
    srv.http().Get("/hi", [](const httplib::Request&, httplib::Response& r) { r.set_content("hi", "text/plain"); });
    if (!srv.start()) return base::Fail("server did not start");
    return Send(base::Ctx::Background(), Request{.method = "GET", .url = srv.url("/hi"), .caFile = std::move(caFile)});
  }
  std::filesystem::path dir;
  std::unique_ptr<fakes::TestPki> pki;
};

TEST_F(HttpTlsTest, TrustsOnlyTheGivenAuthorityForTheRightHost) {
  auto good = pki->issue("good", {"IP:127.0.0.1", "DNS:localhost"});
  auto rsp = call(good, pki->caFile());
  ASSERT_TRUE(rsp) << rsp.error().message();
  EXPECT_EQ(rsp->body, "hi");

  // An empty caFile selects the system store, so the same certificate that passed above is now
  // refused.
  rsp = call(good, "");  // the system store does not know the test's authority
  ASSERT_FALSE(rsp);
  EXPECT_EQ(KindOf(rsp.error()), "unreachable");

  // Issued by the trusted authority but for another name, so the host check alone must reject it.
  auto other = pki->issue("other", {"DNS:cloud.invalid"});
  rsp = call(other, pki->caFile());
  ASSERT_FALSE(rsp);
  EXPECT_EQ(KindOf(rsp.error()), "unreachable");
}

}  // namespace
}  // namespace vostrel::net
