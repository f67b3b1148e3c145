// A later start's link reaches the running instance over the local socket, and nothing but a
// short "vostrel:" link gets through.
#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QTemporaryDir>

#include <optional>

#include "app/shell/link_handover.h"
#include "app/support/timers.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app::link_handover_test {

using testing::waitUntil;

// Holds the running instance, listening from SetUp on, and two ways to reach it: sent() goes
// through the real sender, rawPeer() writes to the socket past the sender's own checks.
class LinkHandoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The socket's name comes from the path of the lock file, so a later start with the same lock
    // finds this instance.
    name = LinkHandover::serverName(dir.filePath("vostrel.db.lock").toStdString());
    ASSERT_TRUE(running.listen(name, [this](const QString& link) { received << link; }));
  }
  std::optional<bool> sent(const QString& link) {
    std::optional<bool> answer;
    // A failed send and a refused link both end as false; no value at all means that the sender
    // never answered.
    LinkHandover::send(name, link, timers).then([&](const Result<bool>& r) { answer = r && *r; });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    return answer;
  }
  // What a peer of our own making writes, bytes as they are.
  void rawPeer(const QByteArray& bytes) {
    QLocalSocket peer;
    peer.connectToServer(name);
    ASSERT_TRUE(peer.waitForConnected(3000));
    peer.write(bytes);
    peer.flush();
    // Either sign ends the wait: the peer was disconnected, or the count of refusals rose above
    // the one kept from the last call.
    ASSERT_TRUE(waitUntil([&] { return peer.state() == QLocalSocket::UnconnectedState || running.refused() > refusedBefore; }));
    // Kept up to date for the next call, which would otherwise take an old refusal for its own.
    refusedBefore = running.refused();
  }

  QTemporaryDir dir;
  QString name;
  QtTimers timers;
  LinkHandover running;
  QStringList received;
  int refusedBefore = 0;
};

TEST_F(LinkHandoverTest, TheRunningInstanceTakesTheLinkAndSaysSo) {
  EXPECT_EQ(sent("vostrel://tasks?filter=today"), true);
  // The sender's answer and the receiver's callback are waited for separately, so their order
  // doesn't matter.
  ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
  EXPECT_EQ(received, QStringList{"vostrel://tasks?filter=today"});
}

TEST_F(LinkHandoverTest, OnlyAShortVostrelLinkGetsThrough) {
  const QByteArray longest = "vostrel://chat?q=" + QByteArray(LinkHandover::kMaxLinkBytes - 17, 'a');
  ASSERT_EQ(longest.size(), LinkHandover::kMaxLinkBytes);
  struct Case {
    const char* what;
    QByteArray bytes;
    bool taken;
  } cases[] = {
      {"the longest link", longest + "\n", true},
      {"one byte more", longest + "a\n", false},
      {"endless, no newline", QByteArray(LinkHandover::kMaxLinkBytes * 4, 'v'), false},
      {"another scheme", "https://example.com/\n", false},
      {"not a link", "rm -rf /\n", false},
  };
  for (const auto& c : cases) {
    received.clear();
    // Taken before the peer writes, so each bad link must add exactly one refusal.
    const int refused = running.refused();
    rawPeer(c.bytes);
    if (c.taken) {
      ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); })) << c.what;
      EXPECT_EQ(received.front().toUtf8().size(), LinkHandover::kMaxLinkBytes) << c.what;
    } else {
      EXPECT_EQ(running.refused(), refused + 1) << c.what;
      EXPECT_TRUE(received.isEmpty()) << c.what;
    }
  }
  // The sender refuses such a link before it connects at all.
  EXPECT_EQ(sent("https://example.com/"), false);
  EXPECT_EQ(sent(QString::fromLatin1(longest + "a")), false);
}

TEST_F(LinkHandoverTest, WithNobodyListeningTheSendFailsAndEachLockHasItsOwnName) {
  // The same file name in another folder: the whole path makes the name, not its last part.
  const QString other = LinkHandover::serverName(dir.filePath("elsewhere/vostrel.db.lock").toStdString());
  EXPECT_NE(other, name);
  std::optional<bool> answer;
  LinkHandover::send(other, "vostrel://tasks", timers).then([&](const Result<bool>& r) { answer = r && *r; });
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
  // Nobody there is an ordinary false, not a send that stays open.
  EXPECT_EQ(answer, false);
  EXPECT_TRUE(received.isEmpty());
}

TEST_F(LinkHandoverTest, ASocketLeftByAnEndedRunIsReplaced) {
  // `running` still holds the name at this point, so listen() has to take it over. The "next:"
  // prefix shows which of the two received the link.
  LinkHandover next;
  // The same name again, as a restart after a crash finds it: the new holder listens.
  ASSERT_TRUE(next.listen(name, [this](const QString& link) { received << "next:" + link; }));
  EXPECT_EQ(sent("vostrel://chat"), true);
  ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
  EXPECT_EQ(received, QStringList{"next:vostrel://chat"});
}

}  // namespace vostrel::app::link_handover_test
