/*
 * Checks the theme in two ways: by computing contrast ratios from its colour constants, and by
 * building small windows, rendering them and reading single pixels back. Where a test needs the
 * application's own style it holds an AppStyleScope; others set the style sheet or style on one
 * widget only. Styling takes effect when a widget is polished and laid out, so the tests show the
 * window or force the polish before they measure. Samples from grabs are scaled by the device
 * pixel ratio, because the theme's sizes are in logical pixels. The last part loads Qt's Chinese
 * catalogue and reads the texts of Qt's own dialogs and menus.
 */
#include "app/ui/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFrame>
#include <QGlyphRun>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextEdit>
#include <QTextLayout>
#include <QTranslator>
#include <QVBoxLayout>

#include <initializer_list>
#include <memory>
#include <string_view>

#include "app/ui/qt_translations.h"
#include "app/ui/theme_style.h"
#include "tests/app/support/app_style_scope.h"

namespace vostrel::app {
namespace {

using namespace theme;

// Every text role on every surface the widgets put it on, and the controls' edges and fills.
struct Pair {
  const char* what;
  QRgb fore;
  QRgb back;
  // The lowest contrast ratio the pair may have, kText or kLarge.
  double least;
};

constexpr double kText = 4.5;
constexpr double kLarge = 3.0;  // large text, control edges, fills and handles

// A new text role, surface or control colour needs its own rows here, since the test checks only
// the listed pairs. The first field names the pair in a failure, and the order of fore and back
// does not change a contrast ratio.
const Pair kPairs[] = {
    {"primary text on background", kTextPrimary, kBackground, kText},
    {"primary text on surface", kTextPrimary, kSurface, kText},
    {"primary text on surface variant", kTextPrimary, kSurfaceVariant, kText},
    {"primary text on primary container", kTextPrimary, kPrimaryContainer, kText},
    {"secondary text on background", kTextSecondary, kBackground, kText},
    {"secondary text on surface", kTextSecondary, kSurface, kText},
    {"secondary text on surface variant", kTextSecondary, kSurfaceVariant, kText},
    {"secondary text on primary container", kTextSecondary, kPrimaryContainer, kText},
    {"tertiary text on background", kTextTertiary, kBackground, kText},
    {"tertiary text on surface", kTextTertiary, kSurface, kText},
    {"tertiary text on surface variant", kTextTertiary, kSurfaceVariant, kText},
    {"tertiary text on primary container", kTextTertiary, kPrimaryContainer, kText},
    {"link on background", kPrimaryText, kBackground, kText},
    {"link on surface", kPrimaryText, kSurface, kText},
    {"link on surface variant", kPrimaryText, kSurfaceVariant, kText},
    {"link on primary container (hovered text button)", kPrimaryText, kPrimaryContainer, kText},
    {"on primary on primary (filled button)", kOnPrimary, kPrimary, kText},
    {"on primary on link colour (hovered filled button)", kOnPrimary, kPrimaryText, kText},
    {"on primary container on primary container", kOnPrimaryContainer, kPrimaryContainer, kText},
    {"on primary container on its hover", kOnPrimaryContainer, kPrimaryContainerHigh, kText},
    {"danger on background", kDanger, kBackground, kText},
    {"danger on surface", kDanger, kSurface, kText},
    {"on danger on danger", kOnDanger, kDanger, kText},
    {"on danger container on danger container", kOnDangerContainer, kDangerContainer, kText},
    {"warning on background", kWarning, kBackground, kText},
    {"warning on surface", kWarning, kSurface, kText},
    {"warning on warning container", kWarning, kWarningContainer, kText},
    {"on warning container on warning container", kOnWarningContainer, kWarningContainer, kText},
    {"on warning on warning", kOnWarning, kWarning, kText},
    {"success on background", kSuccess, kBackground, kText},
    {"success on surface", kSuccess, kSurface, kText},
    {"on success on success", kOnSuccess, kSuccess, kText},
    {"on success container on success container", kOnSuccessContainer, kSuccessContainer, kText},
    {"on neutral on neutral", kOnNeutral, kNeutral, kText},
    {"neutral on surface", kNeutral, kSurface, kText},
    {"white on number badge", kOnPrimary, kNumberBadge, kText},
    {"control edge on surface", kOutline, kSurface, kLarge},
    {"control edge on background", kOutline, kBackground, kLarge},
    {"control edge on surface variant", kOutline, kSurfaceVariant, kLarge},
    {"primary fill on surface", kPrimary, kSurface, kLarge},
    {"primary fill on background", kPrimary, kBackground, kLarge},
    {"scroll handle on its groove", kOutline, kSurfaceVariant, kLarge},
    {"hovered scroll handle on its groove", kTextTertiary, kSurfaceVariant, kLarge},
};

TEST(ThemeTest, EveryTextRoleMeetsItsContrastOnEverySurfaceItIsUsedOn) {
  // Fixes the scale of the ratio before the table relies on it: black on white is (1 + 0.05) / (0
  // + 0.05) = 21, and a colour on itself is 1.
  EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
  EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 0.001);
  // The old warning and note greys, which this table exists to keep out.
  EXPECT_LT(contrastRatio(QColor(0xFFB300), Qt::white), kLarge);
  EXPECT_LT(contrastRatio(QColor(0x999999), Qt::white), kText);
  for (const Pair& p : kPairs) {
    const double ratio = contrastRatio(QColor::fromRgba(p.fore), QColor::fromRgba(p.back));
    EXPECT_GE(ratio, p.least) << p.what << ": " << ratio;
  }
}

TEST(ThemeTest, TheSharedStyleSheetGivesEachRoleItsColour) {
  QWidget host;
  // The sheet goes on the host alone, and the labels take it from there as children, so no
  // application-wide style is needed.
  host.setStyleSheet(styleSheet());
  struct Case {
    TextRole role;
    QRgb colour;
  };
  for (const Case& c : {Case{TextRole::primary, kTextPrimary}, Case{TextRole::secondary, kTextSecondary},
                        Case{TextRole::tertiary, kTextTertiary}, Case{TextRole::link, kPrimaryText},
                        Case{TextRole::danger, kDanger}, Case{TextRole::warning, kWarning},
                        Case{TextRole::success, kSuccess}}) {
    auto* label = new QLabel(QStringLiteral("文字"), &host);
    setTextRole(label, c.role);
    // The sheet reaches the palette only at polish; without this a label that was never shown
    // would still report its default colour.
    label->ensurePolished();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor::fromRgba(c.colour)) << textColor(c.role);
    // The role's colour can be had in two ways, through the sheet and through textColor() for code
    // that paints by itself. Both must give the same constant.
    EXPECT_EQ(textColor(c.role), c.colour);
  }
  auto* filled = new QPushButton(QStringLiteral("确定"), &host);
  setButtonKind(filled, ButtonKind::filled);
  filled->ensurePolished();
  EXPECT_EQ(filled->palette().color(QPalette::ButtonText), QColor::fromRgba(kOnPrimary));
}

// A widget built under DeferredStyling is styled once, at its first polish, and looks exactly as one
// styled at once; one already polished still takes a new role at once.
TEST(ThemeTest, AWidgetStyledAtItsFirstPolishLooksAsOneStyledAtOnce) {
  testing::AppStyleScope appStyle;
  struct Case {
    const char* what;
    // Building and styling are separate steps, so the loop can run the same pair once directly and
    // once under DeferredStyling.
    QWidget* (*make)();
    void (*role)(QWidget*);
  };
  const Case cases[] = {
      {"tertiary caption", []() -> QWidget* { return new QLabel(QStringLiteral("2026-03-05 09:30")); },
       [](QWidget* w) { setTextRole(w, TextRole::tertiary); }},
      {"link", []() -> QWidget* { return new QLabel(QStringLiteral("含 3 个子任务")); },
       [](QWidget* w) { setTextRole(w, TextRole::link); }},
      {"info box", []() -> QWidget* { return new QLabel(QStringLiteral("已同步")); },
       [](QWidget* w) { setBoxRole(w, BoxRole::info); }},
      {"filled", []() -> QWidget* { return new QPushButton(QStringLiteral("确认")); },
       [](QWidget* w) { setButtonKind(w, ButtonKind::filled); }},
      {"text", []() -> QWidget* { return new QPushButton(QStringLiteral("查看任务 ›")); },
       [](QWidget* w) { setButtonKind(w, ButtonKind::text); }},
      {"tonal", []() -> QWidget* { return new QPushButton(QStringLiteral("历史")); },
       [](QWidget* w) { setButtonKind(w, ButtonKind::tonal); }},
  };
  auto picture = [](QWidget* w) {
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    // Magenta marks what the widget leaves unpainted, so a missing background shows up as a
    // difference instead of blending in.
    image.fill(Qt::magenta);
    w->render(&image);
    return image;
  };
  for (const Case& c : cases) {
    QWidget host;
    auto* row = new QVBoxLayout(&host);
    QWidget* atOnce = c.make();
    atOnce->setFont(font(Type::caption, 600));
    c.role(atOnce);
    row->addWidget(atOnce);
    QWidget* later = nullptr;
    {
      // The scope ends with this block, before the host is shown. The widget is therefore given
      // its role under deferral but polished after it, at its first show.
      const DeferredStyling deferred;
      later = c.make();
      later->setFont(font(Type::caption, 600));
      c.role(later);
      row->addWidget(later);
    }
    host.resize(320, 120);
    host.show();
    // Delivers the posted layout and style events, so that both widgets have their final size
    // before they are compared.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(later->font(), atOnce->font()) << c.what;
    EXPECT_EQ(later->palette(), atOnce->palette()) << c.what;
    EXPECT_EQ(later->sizeHint(), atOnce->sizeHint()) << c.what;
    // Stops here on a mismatch, because pictures of different sizes would differ without saying
    // anything about the style.
    ASSERT_EQ(later->size(), atOnce->size()) << c.what;
    EXPECT_EQ(picture(later), picture(atOnce)) << c.what;
  }

  QWidget host;
  auto* shown = new QLabel(QStringLiteral("逾期"), &host);
  host.show();
  // This time the deferral is still active when the role is set, but the label was polished by
  // host.show(). Waiting for a first polish that has already happened would leave the old colour
  // in place.
  const DeferredStyling deferred;
  setTextRole(shown, TextRole::danger);
  EXPECT_EQ(shown->palette().color(QPalette::WindowText), QColor::fromRgba(kDanger));
}

// A box role tints its box in the role's container colour, a label as well as a frame that holds
// other widgets in a layout (an information box with a header, lines and badges).
TEST(ThemeTest, ABoxRoleTintsLabelsAndFramesThatHoldWidgets) {
  testing::AppStyleScope appStyle;
  struct Case {
    BoxRole role;
    QRgb fill;
  };
  const Case cases[] = {{BoxRole::danger, kDangerContainer},
                        {BoxRole::warning, kWarningContainer},
                        {BoxRole::info, kPrimaryContainer},
                        {BoxRole::success, kSuccessContainer},
                        {BoxRole::neutral, kSurfaceVariant}};
  for (const Case& c : cases) {
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* label = new QLabel(QStringLiteral("已同步"), &host);
    setBoxRole(label, c.role);
    column->addWidget(label);
    auto* frame = new QFrame(&host);
    // The frame gets a real layout with two labels in it, since the children lie on top of the
    // tint and must not hide it where the sample is taken.
    auto* inside = new QVBoxLayout(frame);
    inside->setContentsMargins(kSpaceM, kSpaceS, kSpaceM, kSpaceS);
    inside->addWidget(new QLabel(QStringLiteral("当前树状结构"), frame));
    inside->addWidget(new QLabel(QStringLiteral("最深层级：4"), frame));
    setBoxRole(frame, c.role);
    column->addWidget(frame);
    host.resize(240, 160);
    host.show();
    QCoreApplication::processEvents();
    for (QWidget* box : {static_cast<QWidget*>(label), static_cast<QWidget*>(frame)}) {
      const QImage shot = box->grab().toImage();
      // The grab is in device pixels and the radius in logical ones: at a ratio of 2 the sample
      // column moves to twice the radius. The height is taken from the image, so it needs no
      // scaling.
      const int dpr = int(shot.devicePixelRatio());
      // Inside the rounded corner, left of any text.
      const QColor px = shot.pixelColor(kRadiusControl * dpr, shot.height() / 2);
      EXPECT_EQ(px, QColor::fromRgba(c.fill)) << box->metaObject()->className() << " " << px.name().toStdString();
    }
  }
}

// A badge beside a heading is small and solid: the role's full colour behind white caption text.
TEST(ThemeTest, ABadgeIsTheRolesFullColourAtCaptionSize) {
  testing::AppStyleScope appStyle;
  QWidget host;
  auto* column = new QVBoxLayout(&host);
  // Box and badge carry the same text and the same role, so a difference in height comes from the
  // badge styling alone.
  auto* box = new QLabel(QStringLiteral("实时"), &host);
  setBoxRole(box, BoxRole::success);
  auto* badge = new QLabel(QStringLiteral("实时"), &host);
  setBadgeRole(badge, BoxRole::success);
  column->addWidget(box);
  column->addWidget(badge);
  host.show();
  QCoreApplication::processEvents();
  const QImage shot = badge->grab().toImage();
  const int dpr = int(shot.devicePixelRatio());
  // Sampled one corner radius in from the left at half height, past the rounding and in the
  // padding before the text.
  EXPECT_EQ(shot.pixelColor(kRadiusIndicator * dpr, shot.height() / 2), QColor::fromRgba(kSuccess));
  EXPECT_LT(badge->sizeHint().height(), box->sizeHint().height());
  EXPECT_EQ(badge->font().pixelSize(), kCaptionPx);
}

// Pills keep their round ends at the height their sheets lay them out at: Qt squares every corner of a box
// lower than twice its radius, and a rule's min-height replaces a minimum the widget set itself.
TEST(ThemeTest, PillButtonsAreRoundedAtTheirLaidOutHeight) {
  struct Case {
    const char* what;
    // Wrapped in a lambda for each case because the two pills are set up by different functions,
    // setButtonKind and setChip.
    void (*setKind)(QWidget*);
  };
  for (const Case& c : {Case{"done capsule", [](QWidget* b) { setButtonKind(b, ButtonKind::doneCapsule); }},
                        Case{"chip", [](QWidget* b) { setChip(b); }}}) {
    QWidget host;
    host.setStyleSheet(styleSheet());
    auto* row = new QHBoxLayout(&host);
    auto* title = new QLabel(QStringLiteral("负责人"), &host);
    title->setFont(font(Type::title, 600));
    row->addWidget(title);
    row->addStretch();
    auto* button = new QPushButton(QStringLiteral("完成"), &host);
    c.setKind(button);
    row->addWidget(button);
    host.resize(360, 80);
    host.show();
    // The height is known only after the layout has run; a radius that fits the size hint may not
    // fit the height the button ends up with.
    QCoreApplication::sendPostedEvents();
    const QRect box = button->rect();
    // Compared through string_view because two const char pointers would be compared by address
    // and not by content.
    EXPECT_EQ(box.height(), c.what == std::string_view("chip") ? kChipHeight : kDoneCapsuleHeight) << c.what;

    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    // DrawChildren without DrawWindowBackground keeps the widget's window background out of the
    // picture, so the magenta survives outside the rounded shape.
    button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The corner pixel shows what lies behind; the middle of the left end is the button's own.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::magenta)) << c.what << " has square corners";
    EXPECT_EQ(image.pixelColor(box.width() - 1, box.height() - 1), QColor(Qt::magenta)) << c.what;
    // One pixel in from the left at half height a round end already covers the background, which
    // shows that the button was painted at all.
    EXPECT_NE(image.pixelColor(1, box.height() / 2), QColor(Qt::magenta)) << c.what;
  }
}

// Under the application's style a button's own fixed size wins over the control height, in whatever
// order the size, the kind and a style sheet of its own come; buttons without one keep the control
// height, and rows whose text takes two lines grow.
TEST(ThemeTest, AButtonKeepsItsOwnFixedSizeAndOtherButtonsTheControlHeight) {
  testing::AppStyleScope appStyle;
  struct Case {
    const char* what;
    void (*set)(QPushButton*);
    // A height is given in each case and checked in each; the width only when it is above 0.
    QSize size;  // a width of 0: the button's own
  };
  const Case cases[] = {
      {"round, the kind before the size",
       [](QPushButton* b) {
         // The kind comes first here and the size second; the next case reverses them, because the
         // later call must not undo the earlier one.
         setButtonKind(b, ButtonKind::tonal);
         b->setFixedSize(36, 36);
       },
       {36, 36}},
      {"round, the size before the kind and a sheet of its own",
       [](QPushButton* b) {
         b->setFixedSize(44, 44);
         setButtonKind(b, ButtonKind::filled);
         // A sheet on the button itself makes Qt style it again after its size was fixed, which is
         // a further chance to lose that size.
         b->setStyleSheet("QPushButton{font-size:18px;padding:0px;border-radius:22px;}");
       },
       {44, 44}},
      {"lower than the control height, sized after its first polish",
       [](QPushButton* b) {
         setButtonKind(b, ButtonKind::text);
         // Forces the polish before the size is set, so the control height has already been
         // applied when setFixedSize asks for a lower one.
         b->ensurePolished();
         b->setFixedSize(28, 24);
       },
       {28, 24}},
      {"a fixed height taller than the control height",
       [](QPushButton* b) {
         setButtonKind(b, ButtonKind::filled);
         // Only the height is fixed, so the width stays with the layout and the expected size has
         // 0 there.
         b->setFixedHeight(44);
       },
       {0, 44}},
      {"outlined", [](QPushButton*) {}, {0, kControlHeight}},
      {"filled", [](QPushButton* b) { setButtonKind(b, ButtonKind::filled); }, {0, kControlHeight}},
      {"danger", [](QPushButton* b) { setButtonKind(b, ButtonKind::danger); }, {0, kControlHeight}},
  };
  for (const Case& c : cases) {
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    // Set up without a parent, so the kind and size are applied before the button joins a window.
    // addWidget then gives it to the host, which deletes it.
    auto* button = new QPushButton(QStringLiteral("+"));
    c.set(button);
    row->addWidget(button);
    row->addStretch();
    host.resize(360, 120);
    host.show();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(button->height(), c.size.height()) << c.what;
    if (c.size.width() > 0) {
      EXPECT_EQ(button->width(), c.size.width()) << c.what;
    }
  }

  // A tile or list row of two lines is taller than one of one line.
  for (ButtonKind kind : {ButtonKind::tile, ButtonKind::listRow}) {
    QWidget host;
    auto* col = new QVBoxLayout(&host);
    auto* one = new QPushButton(QStringLiteral("近 7 天"));
    // The line break in the text is what makes the second row; a fixed control height would cut it
    // off.
    auto* two = new QPushButton(QStringLiteral("近 7 天\n12 MB"));
    for (QPushButton* b : {one, two}) {
      setButtonKind(b, kind);
      col->addWidget(b);
    }
    host.show();
    QCoreApplication::sendPostedEvents();
    EXPECT_GE(one->height(), kControlHeight);
    EXPECT_GT(two->height(), one->height());
  }
}

TEST(ThemeTest, AScrollbarHasNoArrowsAndItsHandleStandsOutFromItsGroove) {
  // makeStyle() returns a style the caller owns, and QWidget::setStyle does not take it over. It
  // is declared before the bar so that it is destroyed after it.
  std::unique_ptr<QStyle> style(makeStyle());
  QScrollBar bar(Qt::Vertical);
  bar.setStyle(style.get());
  bar.setRange(0, 100);
  bar.setPageStep(25);
  bar.setValue(0);
  bar.resize(style->pixelMetric(QStyle::PM_ScrollBarExtent), 200);
  EXPECT_EQ(bar.width(), kScrollBarWidth);

  // The bar's own option is filled by a protected method, so the test builds one by hand. Its
  // range, page step and position repeat the setters above and have to be changed together with
  // them.
  QStyleOptionSlider opt;
  opt.initFrom(&bar);
  opt.orientation = Qt::Vertical;
  opt.minimum = 0;
  opt.maximum = 100;
  opt.pageStep = 25;
  opt.sliderPosition = 0;
  opt.rect = bar.rect();
  // An empty rectangle means that the style gives the arrow button no room, so the handle can
  // start at the very top.
  EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarAddLine, &bar).isEmpty());
  EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSubLine, &bar).isEmpty());
  const QRect handle = style->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, &bar);
  EXPECT_EQ(handle.top(), 0);
  EXPECT_EQ(handle.height(), 40);  // a fifth of the length: 25 of 125

  // Rendered at twice the size with a pixel ratio of 2, so the bar's logical width is the middle
  // column of the image. With the handle from 0 to 39 its centre is 19, read at row 38; the groove
  // is read at 300, far below it.
  QImage image(bar.size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(QColor::fromRgba(kSurface));
  bar.render(&image);
  const QColor inHandle = image.pixelColor(bar.width(), handle.center().y() * 2);
  const QColor inGroove = image.pixelColor(bar.width(), 150 * 2);
  EXPECT_NE(inHandle, inGroove);
  EXPECT_EQ(inHandle, scrollHandleColor(false));
  EXPECT_EQ(inGroove, scrollGrooveColor());
  EXPECT_GE(contrastRatio(inHandle, inGroove), kLarge);
  // The handle has to stand out from the page beside the bar as well as from its own groove.
  EXPECT_GE(contrastRatio(inHandle, QColor::fromRgba(kSurface)), kLarge);
  EXPECT_NE(scrollHandleColor(true), scrollHandleColor(false));
}

// Counts the glyphs the font engine really uses for one line. A ligature replaces several
// characters with fewer glyphs, so a count below the text's length means that characters were
// joined. The runs are added up because a fallback font splits a line into several.
int glyphsOf(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  int n = 0;
  for (const QGlyphRun& run : layout.glyphRuns()) n += int(run.glyphIndexes().size());
  return n;
}

// The chain's Latin face joins "->" and "-->" into arrows; an editor shows what is stored.
TEST(ThemeTest, EditorsDrawArrowsCharacterByCharacter) {
  const QString source = QStringLiteral("A --> B -> C");
  // Confirms first that the theme's face joins something in these 12 characters. With a face that
  // joins nothing, the editors would pass whatever applySourceFonts does.
  ASSERT_LT(glyphsOf(source, font(Type::body)), source.size()) << "the face no longer joins them: the fixture shows nothing";
  // applySourceFonts changes fonts for the whole application, so the earlier font is kept to put
  // back for the three editor classes at the end.
  const QFont before = QApplication::font();
  applySourceFonts(*qApp);
  for (QWidget* editor : std::initializer_list<QWidget*>{new QPlainTextEdit, new QTextEdit, new QLineEdit}) {
    // The editors have no parent; each is deleted at the end of its own turn.
    std::unique_ptr<QWidget> owned(editor);
    // A font a screen sets on its editor keeps the setting too.
    editor->setFont(font(Type::body));
    EXPECT_EQ(glyphsOf(source, editor->font()), source.size()) << editor->metaObject()->className();
  }
  // The setting is meant for editors only, so a label's class font must not carry the flag.
  EXPECT_FALSE(QApplication::font("QLabel").styleStrategy() & QFont::PreferNoShaping) << "text elsewhere keeps the face's forms";
  for (const char* cls : {"QPlainTextEdit", "QTextEdit", "QLineEdit"}) QApplication::setFont(before, cls);
}

// Focus shows: a focused field's edge is the primary colour and thicker than at rest.
TEST(ThemeTest, AFocusedFieldCarriesTheFocusRing) {
  testing::AppStyleScope appStyle;
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* field = new QLineEdit(&window);
  // The second field is there to hold the focus first, so that `field` can be measured at rest and
  // then focused in the same window.
  auto* other = new QLineEdit(&window);
  column->addWidget(field);
  column->addWidget(other);
  window.resize(240, 100);
  window.show();
  // Keyboard focus reaches a widget only in the active window, and showing a window does not make
  // it active at once.
  QApplication::setActiveWindow(&window);
  other->setFocus();
  QCoreApplication::processEvents();
  // Reads the pixel in the middle of the top edge, `inset` logical pixels down. At a ratio of 2 an
  // inset of 1 reads row 2, the first row of the second logical pixel.
  auto edgeAt = [](QWidget* w, int inset) {
    const QImage shot = w->grab().toImage();
    return shot.pixelColor(shot.width() / 2, inset * int(shot.devicePixelRatio()));
  };
  const QColor primary = QColor::fromRgba(kPrimary);
  EXPECT_NE(edgeAt(field, 0), primary) << "at rest";
  field->setFocus();
  QCoreApplication::processEvents();
  ASSERT_TRUE(field->hasFocus());
  EXPECT_EQ(edgeAt(field, 0), primary);
  EXPECT_EQ(edgeAt(field, 1), primary) << "the ring is two pixels";
}

// A keyboard-focused button carries its ring on its own edge, for every kind: never a second box
// drawn around its words inside the outline.
TEST(ThemeTest, AFocusedButtonsRingIsItsOutline) {
  testing::AppStyleScope appStyle;
  struct Case {
    ButtonKind kind;
    // The ring differs by kind because it must be seen against the button's own fill: a filled
    // button is already kPrimary, so its ring takes kPrimaryText.
    QRgb ring;
  };
  const Case cases[] = {
      {ButtonKind::outlined, kPrimary},        {ButtonKind::text, kPrimary},
      {ButtonKind::textDanger, kPrimary},      {ButtonKind::tonal, kPrimary},
      {ButtonKind::filled, kPrimaryText},      {ButtonKind::dangerFilled, kOnDangerContainer},
      {ButtonKind::doneCapsule, kGreen900},
  };
  for (const Case& c : cases) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("上一个"), &window);
    auto* button = new QPushButton(QStringLiteral("取消"), &window);
    // Keeps the look of a default button out of the picture, so an outline can come only from the
    // focus.
    button->setAutoDefault(false);
    setButtonKind(button, c.kind);
    row->addWidget(before);
    row->addWidget(button);
    window.show();
    QApplication::setActiveWindow(&window);
    before->setFocus();
    // The focus has to arrive by the Tab key, since the ring is tied to the keyboard; calling
    // setFocus() on the button would not stand for that.
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    const QImage shot = button->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    const int x = shot.width() / 2;
    SCOPED_TRACE(button->property("kind").toString().toStdString());
    // Half a logical pixel down lands in the first one at any scale: row 0 at a ratio of 1, row 1
    // at a ratio of 2.
    EXPECT_EQ(shot.pixelColor(x, int(0.5 * dpr)), QColor::fromRgba(c.ring)) << "the ring on the edge";
    // Between the edge and the words no line runs across: the ring is the one box.
    const QColor ring = QColor::fromRgba(c.ring);
    // Scans the logical rows 4 to 7, below the ring and inside the padding, where a separate focus
    // rectangle would cross the middle column.
    for (int y = int(4 * dpr); y < int(8 * dpr); ++y) {
      EXPECT_NE(shot.pixelColor(x, y), ring) << "a second box at y " << y;
    }
  }
}

// A ring shows only while the keyboard moved the focus last. After a Tab, a click that hides the
// clicked button (a bar that swaps for another) lets Qt move the focus on to the next button: that
// one draws no ring, and neither does one the mouse focused; the next Tab brings rings back.
TEST(ThemeTest, AfterAClickNoButtonDrawsARingUntilTheNextTab) {
  testing::AppStyleScope appStyle;
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  auto* first = new QPushButton(QStringLiteral("返回"), &window);
  // Stands for a bar that swaps: page 0 holds `select` and page 1 `cancel`, so only one of them is
  // visible and can take the focus.
  auto* bars = new QStackedWidget(&window);
  auto* select = new QPushButton(QStringLiteral("选择"), bars);
  auto* cancel = new QPushButton(QStringLiteral("取消"), bars);
  bars->addWidget(select);
  bars->addWidget(cancel);
  for (QPushButton* b : {first, select, cancel}) {
    b->setAutoDefault(false);
    setButtonKind(b, ButtonKind::textNeutral);
  }
  // Switching the page hides `select` inside its own click, while it still has the focus. That is
  // what makes Qt look for another widget to focus.
  QObject::connect(select, &QPushButton::clicked, bars, [bars] { bars->setCurrentIndex(1); });
  row->addWidget(first);
  row->addWidget(bars);
  window.show();
  QApplication::setActiveWindow(&window);
  first->setFocus();
  // The ring on the top edge, half-way along.
  auto ringed = [](QPushButton* b) {
    const QImage shot = b->grab().toImage();
    return shot.pixelColor(shot.width() / 2, int(0.5 * shot.devicePixelRatio())) == QColor::fromRgba(kPrimary);
  };
  // Puts the window in keyboard mode first; without this Tab a missing ring after the click would
  // prove nothing.
  QTest::keyClick(first, Qt::Key_Tab);
  ASSERT_TRUE(select->hasFocus());
  EXPECT_TRUE(ringed(select)) << "the keyboard moved the focus";

  QTest::mouseClick(select, Qt::LeftButton);
  ASSERT_TRUE(cancel->isVisible());
  ASSERT_TRUE(cancel->hasFocus()) << "Qt moved the focus on from the hidden button";
  // Nobody clicked or tabbed to `cancel`, so how it came by its focus does not tell whether to
  // draw a ring. What counts is that the last input was the mouse.
  EXPECT_FALSE(ringed(cancel));
  QTest::mouseClick(first, Qt::LeftButton);
  ASSERT_TRUE(first->hasFocus());
  EXPECT_FALSE(ringed(first)) << "focus the mouse gave";

  // With `select` hidden, `cancel` is the next stop after `first` in the tab order.
  QTest::keyClick(first, Qt::Key_Tab);
  ASSERT_TRUE(cancel->hasFocus());
  EXPECT_TRUE(ringed(cancel)) << "the next Tab";
}

// Qt's own dialogs and menus read Chinese once its catalogue is loaded.
class QtChineseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The translator is installed on the application, so it affects text in the whole process
    // until TearDown removes it; the fixture keeps the pointer to do so.
    translator_ = installQtTranslations(*qApp);
    // A fatal failure in SetUp skips the test body but still runs TearDown, which is why TearDown
    // checks the pointer for null.
    ASSERT_NE(translator_, nullptr) << "Qt's zh_CN catalogue is not installed (qt6-translations-l10n)";
  }
  void TearDown() override {
    if (translator_) {
      QCoreApplication::removeTranslator(translator_);
      delete translator_;
    }
  }
  QTranslator* translator_ = nullptr;
};

// Gathers the texts from the button boxes anywhere below `w`, so a test need not know how Qt nests
// them inside the dialog.
QStringList buttonTexts(QWidget& w) {
  QStringList out;
  for (QDialogButtonBox* box : w.findChildren<QDialogButtonBox*>()) {
    for (QAbstractButton* b : box->buttons()) out << b->text();
  }
  return out;
}

TEST_F(QtChineseTest, FileDialogMessageBoxAndContextMenuSpeakChinese) {
  QFileDialog files(nullptr, QStringLiteral("保存"));
  // A native dialog belongs to the platform and has no Qt button box to read, so Qt's own version
  // is required.
  files.setOption(QFileDialog::DontUseNativeDialog);
  files.setAcceptMode(QFileDialog::AcceptSave);
  const QStringList fileButtons = buttonTexts(files);
  EXPECT_TRUE(fileButtons.contains(QStringLiteral("取消"))) << fileButtons.join('|').toStdString();
  // contains() on a list needs the whole text to match, while filter() accepts a part of it, so
  // the save button may carry more than the bare word. Exactly one button may match.
  EXPECT_TRUE(fileButtons.filter(QStringLiteral("保存")).size() == 1) << fileButtons.join('|').toStdString();
  EXPECT_FALSE(fileButtons.contains(QStringLiteral("Cancel")));

  QMessageBox box;
  box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
  // Asks only that the text is no longer the English one, which leaves the catalogue free in its
  // wording.
  EXPECT_NE(box.button(QMessageBox::Ok)->text(), QStringLiteral("OK"));

  QLineEdit field(QStringLiteral("文字"));
  // The caller owns the menu that createStandardContextMenu() returns.
  std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
  QStringList items;
  for (QAction* a : menu->actions()) items << a->text();
  // A menu text can also hold a mnemonic and a shortcut, so the word is looked for as a part of
  // it.
  EXPECT_FALSE(items.filter(QStringLiteral("复制")).isEmpty()) << items.join('|').toStdString();
}

}  // namespace
}  // namespace vostrel::app
