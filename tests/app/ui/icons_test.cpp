// The one line-icon set: every icon draws inside the box it is given, no two names share a picture
// unless they are meant to, and a state shows as more or less ink.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "app/ui/icons.h"
#include "app/ui/theme.h"

namespace vostrel::app {
namespace {

using icons::Icon;

constexpr int kCanvas = 64;
const QRectF kBox(16, 16, 32, 32);

QImage drawn(Icon icon, QColor color = Qt::black) {
  QImage image(kCanvas, kCanvas, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  icons::paint(p, icon, kBox, color);
  p.end();
  return image;
}

struct Ink {
  int inside = 0;
  int outside = 0;
};

// Inked pixels within the box (allowing half a stroke over its edge) and beyond it.
Ink inkOf(const QImage& image) {
  const QRect allowed = kBox.toAlignedRect().adjusted(-2, -2, 2, 2);
  Ink ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) < 24) continue;
      (allowed.contains(x, y) ? ink.inside : ink.outside) += 1;
    }
  }
  return ink;
}

std::vector<Icon> allIcons() {
  std::vector<Icon> out;
  for (int i = 0; i < icons::kIconCount; ++i) out.push_back(Icon(i));
  return out;
}

TEST(Icons, EveryIconDrawsSomethingAndStaysInsideItsBox) {
  for (Icon icon : allIcons()) {
    const Ink ink = inkOf(drawn(icon));
    EXPECT_GT(ink.inside, 20) << "icon " << int(icon) << " is (nearly) blank";
    EXPECT_EQ(ink.outside, 0) << "icon " << int(icon) << " spills out of its box";
  }
}

// A name whose case was left out, or two drawings pasted from one, shows up as a shared picture.
TEST(Icons, NoTwoIconsShareAPictureExceptTheNamedSynonyms) {
  const std::set<std::pair<Icon, Icon>> synonyms = {{Icon::forward, Icon::chevronRight}};
  std::map<QByteArray, Icon> seen;
  for (Icon icon : allIcons()) {
    const QImage image = drawn(icon);
    const QByteArray key(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes()));
    const auto [it, fresh] = seen.emplace(key, icon);
    if (!fresh) {
      EXPECT_TRUE(synonyms.contains({it->second, icon})) << "icons " << int(it->second) << " and " << int(icon);
    }
  }
}

struct StateCase {
  Icon less;
  Icon more;
};

class IconStates : public ::testing::TestWithParam<StateCase> {};

// The filled star, the chosen radio and a ticked box each carry more ink than their plain form.
TEST_P(IconStates, TheMarkedStateAddsInk) {
  EXPECT_LT(inkOf(drawn(GetParam().less)).inside, inkOf(drawn(GetParam().more)).inside);
}

INSTANTIATE_TEST_SUITE_P(Cases, IconStates,
                         ::testing::Values(StateCase{Icon::starOutline, Icon::starFilled},
                                           StateCase{Icon::radioOff, Icon::radioOn},
                                           StateCase{Icon::checkBoxEmpty, Icon::checkBoxPartial},
                                           StateCase{Icon::checkBoxEmpty, Icon::checkBoxChecked}));

TEST(Icons, AButtonPaintsInItsColourAndGreyWhileDisabled) {
  const QColor blue = QColor::fromRgba(theme::kPrimary);
  icons::IconButton button(Icon::plus, 36, blue);
  auto inkColours = [&button] {
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb px = image.pixel(x, y);
        if (qAlpha(px) == 255) colours.insert(px & 0xFFFFFF);
      }
    }
    return colours;
  };
  EXPECT_EQ(inkColours(), std::set<QRgb>{blue.rgb() & 0xFFFFFF});
  button.setEnabled(false);
  EXPECT_EQ(inkColours(), std::set<QRgb>{QColor::fromRgba(theme::kTextDisabled).rgb() & 0xFFFFFF});
}

}  // namespace
}  // namespace vostrel::app
