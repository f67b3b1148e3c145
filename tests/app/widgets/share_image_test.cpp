/*
 * Builds share-image widgets for a task list, a task detail and a single card, then inspects the
 * trees they return by object name and label text. The sizing helpers that decide how much fits
 * are plain functions of pixel counts, so they are checked with tables and no widgets. Only the
 * card test goes on to pixels: it mounts the view at a scale, waits for it to settle, then reads
 * heights and decodes the PNG. The last test drives an editable card through its buttons and
 * watches its callbacks.
 */
#include "app/widgets/share_image.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/services/sharing.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app::share_image_test {

// An empty description leaves the key out of the JSON altogether, so a task without one differs
// from a task whose description is blank spaces.
Task task(int n, const std::string& description = "") {
  nlohmann::json j{{"uuid", "s" + std::to_string(n)}, {"title", "分享 " + std::to_string(n)}, {"display_id", n},
                   {"id", n}, {"created_at", 1740787200000}, {"updated_at", 1740787200000}};
  if (!description.empty()) j["description"] = description;
  return Task::fromJson(j);
}

// Runs the wait for up to 5 s and then unwraps the result. It uses EXPECT because gtest's ASSERT
// macros return void and cannot stand in a function that returns a value.
template <class T>
T settled(Future<T> f) {
  EXPECT_TRUE(testing::waitUntil([&] { return f.ready(); }, 5000));
  return *f.result();
}

QStringList labels(QWidget* view) {
  QStringList out;
  for (QLabel* l : view->findChildren<QLabel*>()) out << l->text();
  return out;
}

TEST(ShareImage, TheQrCodeIsTheWebsitesAddressWithItsThreeFinderPatterns) {
  EXPECT_EQ(productWebsiteUrl("vostrel.app"), "https://vostrel.app");
  const QrMatrix m = encodeQr(productWebsiteUrl("vostrel.app"));
  ASSERT_GE(m.size, 21);
  // A QR code of version v has 17 + 4v modules on a side: 21 for version 1, 25 for version 2.
  EXPECT_EQ((m.size - 17) % 4, 0) << "a size of some version";
  // The top-left, top-right and bottom-left corners carry a dark 7×7 ring with a dark 3×3 core.
  for (auto [ox, oy] : {std::pair{0, 0}, std::pair{m.size - 7, 0}, std::pair{0, m.size - 7}}) {
    // One pass walks all four edges of the ring: i runs along the top and bottom rows and, with
    // the coordinates swapped, along the left and right columns.
    for (int i = 0; i < 7; ++i) {
      EXPECT_TRUE(m.at(ox + i, oy) && m.at(ox + i, oy + 6) && m.at(ox, oy + i) && m.at(ox + 6, oy + i));
    }
    // (1, 1) lies in the light band between ring and core; (3, 3) is the centre of the core.
    EXPECT_FALSE(m.at(ox + 1, oy + 1));
    EXPECT_TRUE(m.at(ox + 3, oy + 3));
  }
  // A longer address needs a bigger version.
  EXPECT_GT(encodeQr("https://" + std::string(120, 'a') + ".example").size, m.size);

  std::unique_ptr<QWidget> footer(shareImageFooter("vostrel.app"));
  EXPECT_TRUE(labels(footer.get()).contains(QStringLiteral("由 Vostrel 生成 · vostrel.app")));
  auto* qr = footer->findChild<QrCodeView*>("qrCode");
  ASSERT_NE(qr, nullptr);
  EXPECT_EQ(qr->size(), QSize(104, 104));
  EXPECT_EQ(qr->accessibleName(), QStringLiteral("qr code"));
}

TEST(ShareImage, ListImagesTakeTheRowsThatFitTwiceTheScreenAndAtLeastOne) {
  struct Case {
    std::vector<int> rows;
    int rest;
    int screen;
    int taken;
  } cases[] = {
      {std::vector<int>(120, 80), 280, 900, 19},  // 280 + 19 × 80 = 1800
      {std::vector<int>(120, 80), 281, 900, 18},
      {{2500, 80}, 300, 900, 1},                  // one too tall row still makes an image
      {{}, 300, 900, 0},
  };
  // The budget is twice the screen height, 1800 for a 900 screen. With a rest of 281, 19 rows
  // would need 1801, one pixel too many, so 18 are taken. An empty list gives 0, not the minimum
  // of one.
  for (const Case& c : cases) EXPECT_EQ(tasksThatFit(c.rows, c.rest, c.screen), c.taken) << c.rest;

  // The room is what the same doubled height leaves: 1800 − 1700 = 100. At 1741 only 59 is left,
  // which counts as no room.
  EXPECT_EQ(detailDescriptionRoom(1700, 900), std::optional<int>(100));
  EXPECT_EQ(detailDescriptionRoom(1741, 900), std::nullopt);
}

TEST(ShareImage, TheSortFieldAloneGivesOneChipWithItsArrowAndRowsCarryTheirKeys) {
  const ShareImageParts parts = ShareImageParts::plain();
  for (bool ascending : {true, false}) {
    std::unique_ptr<QWidget> view(tasksShareImageView(
        {QString(), 2, {QStringLiteral("创建时间")}, ascending, {task(1), task(2)}, {}, std::vector<QString>{"r1", "r2"}},
        parts));
    const QStringList shown = labels(view.get());
    EXPECT_TRUE(shown.contains(QStringLiteral("任务")));
    EXPECT_TRUE(shown.contains(QStringLiteral("本图 2 条")));
    EXPECT_EQ(view->findChildren<QWidget*>("filterChip").size(), 1);
    auto* arrow = view->findChild<QLabel*>("sortArrow");
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->text(), ascending ? QStringLiteral("↑") : QStringLiteral("↓"));
    // The last list names the row widgets in task order, so "r2" finds the row of the second task.
    EXPECT_NE(view->findChild<QWidget*>("r2"), nullptr);
  }
  // With no sort field and no filters the chip strip is not created at all, rather than left
  // empty.
  std::unique_ptr<QWidget> bare(tasksShareImageView({QStringLiteral("今天"), 0, {}, true, {}, {}, std::nullopt}, parts));
  EXPECT_EQ(bare->findChild<QWidget*>("shareImageChips"), nullptr);
}

TEST(ShareImage, TheDetailImageLeavesOutBlankOrCrampedDescriptions) {
  struct Case {
    std::string description;
    bool withDesc;
    std::optional<int> descMax;
    bool shown;
  } cases[] = {
      {"   ", true, std::nullopt, false}, {"正文", true, 45, false}, {"正文", true, 60, true},
      {"正文", true, 0, true},          {"正文", false, 60, false}, {"正文", true, std::nullopt, true},
  };
  const ShareImageParts parts = ShareImageParts::plain();
  // A limit of 45 is too cramped and 60 is enough, yet 0 still shows the text, so zero must not be
  // treated as a very small limit. No limit shows it too, unless the text is blank or withDesc is
  // false. The view must agree with the predicate in each case.
  for (const Case& c : cases) {
    TaskDetailShareImageSpec spec{task(3, c.description), {}, {}, c.descMax, c.withDesc};
    EXPECT_EQ(detailShowsDescription(spec), c.shown) << c.description << " " << c.descMax.value_or(-1);
    std::unique_ptr<QWidget> view(taskDetailShareImageView(spec, parts));
    EXPECT_EQ(view->findChild<QWidget*>("descriptionSection") != nullptr, c.shown);
    EXPECT_TRUE(labels(view.get()).contains(QStringLiteral("无路径信息")));
  }
}

TEST(ShareImage, TheCardImageIsCapturedThirtyTwoWiderThanTheCard) {
  EXPECT_EQ(cardShareImageWidth(343), 375);
  QWidget* view = cardShareImageView({task(4), QDateTime(QDate(2025, 3, 1), QTime(9, 0)), 3, 343, 480, true},
                                     ShareImageParts::plain());
  auto handle = ShareImageCapture::mountAt(view, 2.0, cardShareImageWidth(343));
  // Heights and the PNG are read only after the view has settled.
  settled(handle->settle());
  ASSERT_TRUE(handle->totalHeight());
  EXPECT_GE(*handle->totalHeight(), 480 + 24 + 136);
  auto face = handle->heightOf("overdueCardFace");
  ASSERT_TRUE(face);
  EXPECT_EQ(*face, 480);
  auto png = handle->toPng();
  ASSERT_TRUE(png);
  QImage image;
  ASSERT_TRUE(image.loadFromData(*png, "PNG"));
  // The width is in device pixels: 375 logical pixels at scale 2.0 make 750.
  EXPECT_EQ(image.width(), 750);
}

TEST(ShareImage, TheShareCardSendsWhatTheUserEdited) {
  QString sent;
  int deleted = 0;
  ShareCardWidget card(QStringLiteral("收到的聊天记录"), [&] { ++deleted; }, [&](const QString& t) { sent = t; });
  // The text differs from what the card was built with, so sending the initial text would fail
  // here.
  card.field()->setPlainText(QStringLiteral("改过的内容"));
  card.findChild<QPushButton*>("shareCardSend")->click();
  EXPECT_EQ(sent, QStringLiteral("改过的内容"));
  card.findChild<QPushButton*>("shareCardDelete")->click();
  EXPECT_EQ(deleted, 1);
}

}  // namespace vostrel::app::share_image_test
