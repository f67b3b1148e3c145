/*
 * Checks how a link text becomes a route with parameters, or one of a fixed set of errors. Two
 * tables drive most of it: each row is passed to ParseDeepLink, and the outcome is compared in
 * full with what the row expects. Accepted rows fix the route and the whole parameter map, refused
 * rows the error kind and its exact message. Two single tests add the full list of date filters
 * and the causes held inside a malformed-link error. The parser gets an empty context, and the
 * tests share no state.
 */
#include "core/ffi/deeplink.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vostrel::ffi {
namespace {

using Params = std::map<std::string, std::string>;

// One accepted link. The name ends up in the test name, so it must be unique and made of letters,
// digits or underscores.
struct Link {
  const char* name;
  std::string uri;
  std::string route;
  Params params;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Link.
// Without it, a parameter would be printed as raw bytes.
void PrintTo(const Link& l, std::ostream* os) {
  *os << l.name;
}

class DeepLinkAccepts : public ::testing::TestWithParam<Link> {};

TEST_P(DeepLinkAccepts, RouteAndFirstValueOfEachParameter) {
  const Link& l = GetParam();
  auto got = ParseDeepLink(base::Ctx(), l.uri);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->Route, l.route);
  // The whole map is compared, so a parameter that should have been dropped fails the test just as
  // a missing one does.
  EXPECT_EQ(got->Params, l.params);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeepLinkAccepts,
    ::testing::Values(
        Link{"TasksWithFilterAndParent",
             "vostrel://tasks?filter=今天&parent=abc",
             "/tasks",
             {{"filter", "今天"}, {"parent", "abc"}}},
        Link{"PercentEncodedFilter",
             "vostrel://tasks?filter=%E4%BB%8A%E5%A4%A9&parent=abc",
             "/tasks",
             {{"filter", "今天"}, {"parent", "abc"}}},
        Link{"SchemeInCapitals", "VOSTREL://chat", "/chat", {}},
        Link{"PathWithoutHost", "vostrel:/tasks", "/tasks", {}},
        Link{"EmptyAuthority", "vostrel:///tasks", "/tasks", {}}, Link{"EncodedPath", "vostrel:/%74asks", "/tasks", {}},
        Link{"UserInfoIgnored", "vostrel://me@tasks", "/tasks", {}},
        Link{"EmptyFilter", "vostrel://tasks?filter=", "/tasks", {{"filter", ""}}},
        Link{"FilterNotCheckedOnChat", "vostrel://chat?filter=xyz", "/chat", {{"filter", "xyz"}}},
        Link{"FirstOfRepeatedNameWins", "vostrel://tasks?a=1&a=2", "/tasks", {{"a", "1"}}},
        Link{"FragmentIgnored", "vostrel://tasks?parent=p#section", "/tasks", {{"parent", "p"}}},
        Link{"PlusAndPercentTwentyAreSpaces", "vostrel://chat?q=a+b%20c", "/chat", {{"q", "a b c"}}},
        Link{"UndecodablePairSkipped", "vostrel://tasks?x=%zz&y=1", "/tasks", {{"y", "1"}}},
        Link{"PairWithSemicolonSkipped", "vostrel://tasks?a;b=1&c=2", "/tasks", {{"c", "2"}}},
        Link{"EmptyPairsSkippedAndBareNameKept", "vostrel://tasks?&&k", "/tasks", {{"k", ""}}},
        Link{"LoneQuestionMark", "vostrel://tasks?", "/tasks", {}},
        Link{"ValueIsPassedOnUntouched", "vostrel://tasks?parent=..%2F..%2Fetc", "/tasks", {{"parent", "../../etc"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeepLink, EveryDateFilterOfTheTasksTabIsAccepted) {
  // The filter must match one of these words exactly. They are put into the link as raw UTF-8,
  // without percent escapes.
  for (const char* f : {"全部", "已过期", "今天", "近7天", "近30天", "近60天", "近120天", "更远", "未安排"}) {
    auto got = ParseDeepLink(base::Ctx(), std::string("vostrel://tasks?filter=") + f);
    ASSERT_TRUE(got.has_value()) << f;
    EXPECT_EQ(got->Params.at("filter"), f);
  }
}

// One refused link. The kind is held as a pointer to the error object that the parser's header
// offers, and it must not be null because the test dereferences it.
struct Refusal {
  const char* name;
  std::string uri;
  const base::ErrorKind* kind;
  std::string message;
};

void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.name;
}

class DeepLinkRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(DeepLinkRefuses, WithOneOfTheFixedErrors) {
  const Refusal& r = GetParam();
  auto got = ParseDeepLink(base::Ctx(), r.uri);
  ASSERT_FALSE(got.has_value()) << got->Route;
  // Kind and text are checked separately, since several rows share a kind and differ only in the
  // message.
  EXPECT_TRUE(got.error().is(*r.kind)) << got.error().message();
  EXPECT_EQ(got.error().message(), r.message);
}

// The same flaw can count differently by place. A bad escape is skipped in a query but refuses the
// link in a path or fragment, and %74 is accepted in a path but not in a host. A trailing slash
// makes the path "/", which is no known route, and a port stays part of the host, so tasks:80 is
// unknown as well. In the filter the final + decodes to a space, so the word no longer matches.
// Messages quote the link with control characters escaped, as the newline row shows.
INSTANTIATE_TEST_SUITE_P(
    Table, DeepLinkRefuses,
    ::testing::Values(Refusal{"Empty", "", &ErrEmptyURI, "empty URI"},
                      Refusal{"TrailingSlashIsRootPath", "vostrel://tasks/", &ErrUnknownRoute, "unknown route"},
                      Refusal{"UnlistedRoute", "vostrel://settings", &ErrUnknownRoute, "unknown route"},
                      Refusal{"OpaqueHasNoPathNorHost", "vostrel:tasks", &ErrUnknownRoute, "unknown route"},
                      Refusal{"PortBelongsToHost", "vostrel://tasks:80", &ErrUnknownRoute, "unknown route"},
                      Refusal{"OtherScheme", "https://tasks", &ErrInvalidScheme, "invalid scheme, expected vostrel"},
                      Refusal{"NoScheme", "tasks", &ErrInvalidScheme, "invalid scheme, expected vostrel"},
                      Refusal{"SchemeRelative", "//tasks", &ErrInvalidScheme, "invalid scheme, expected vostrel"},
                      Refusal{"UnknownFilter", "vostrel://tasks?filter=xyz", &ErrInvalidFilter, "invalid filter value"},
                      Refusal{"FilterWithTrailingSpace", "vostrel://tasks?filter=今天+", &ErrInvalidFilter,
                              "invalid filter value"},
                      Refusal{"SpaceInHost", "vostrel://ta sks", &ErrMalformedURI,
                              "malformed URI: parse \"vostrel://ta sks\": invalid character \" \" in host name"},
                      Refusal{"BadPort", "vostrel://tasks:x1", &ErrMalformedURI,
                              "malformed URI: parse \"vostrel://tasks:x1\": invalid port \":x1\" after host"},
                      Refusal{"BadEscapeInPath", "vostrel:/%zz", &ErrMalformedURI,
                              "malformed URI: parse \"vostrel:/%zz\": invalid URL escape \"%zz\""},
                      Refusal{"TruncatedEscape", "vostrel:/tasks%4", &ErrMalformedURI,
                              "malformed URI: parse \"vostrel:/tasks%4\": invalid URL escape \"%4\""},
                      Refusal{"AsciiEscapeInHost", "vostrel://%74asks", &ErrMalformedURI,
                              "malformed URI: parse \"vostrel://%74asks\": invalid URL escape \"%74\""},
                      Refusal{"BadEscapeInFragment", "vostrel://tasks#%zz", &ErrMalformedURI,
                              "malformed URI: parse \"vostrel://tasks#%zz\": invalid URL escape \"%zz\""},
                      Refusal{"ControlCharacter", "vostrel://tasks\n", &ErrMalformedURI,
                              "malformed URI: parse \"vostrel://tasks\\n\": net/url: invalid control character in URL"},
                      Refusal{"MissingScheme", ":tasks", &ErrMalformedURI,
                              "malformed URI: parse \":tasks\": missing protocol scheme"},
                      Refusal{"ColonInFirstSegment", "1a:b", &ErrMalformedURI,
                              "malformed URI: parse \"1a:b\": first path segment in URL cannot contain colon"},
                      Refusal{"UnclosedIpLiteral", "vostrel://[::1", &ErrMalformedURI,
                              "malformed URI: parse \"vostrel://[::1\": missing ']' in host"},
                      Refusal{"BadUserInfo", "vostrel://a b@tasks", &ErrMalformedURI,
                              "malformed URI: parse \"vostrel://a b@tasks\": net/url: invalid userinfo"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeepLink, MalformedLinkCarriesTheParsersReason) {
  auto got = ParseDeepLink(base::Ctx(), "vostrel://ta sks");
  ASSERT_FALSE(got.has_value());
  // The second cause is the parser's own message, without the "malformed URI: " prefix that the
  // full message puts before it. The size is asserted first because the next line indexes the
  // list.
  ASSERT_EQ(got.error().causes().size(), 2u);
  EXPECT_EQ(got.error().causes()[1]->message(), "parse \"vostrel://ta sks\": invalid character \" \" in host name");
}

}  // namespace
}  // namespace vostrel::ffi
