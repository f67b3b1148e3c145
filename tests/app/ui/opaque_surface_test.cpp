/*
 * Opens dialogs, a sheet, a menu and a combo box list over one window with window translucency
 * forced off, and checks that the corners of each come out light. The fixture sets the override
 * before a surface exists and clears it afterwards; the second test flips it to check the
 * see-through variant. The table supplies an opener per surface, and the loop opens one, waits
 * until it is visible, reads its corner pixels and closes it before the next opens.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <any>
#include <functional>
#include <optional>

#include "app/ui/sheet.h"
#include "app/ui/translucency.h"
#include "app/widgets/consent_dialog.h"
#include "app/widgets/tip_banner.h"
#include "tests/app/support/app_style_scope.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app {
namespace {

// A desktop without a compositing manager shows a window's transparent pixels as black, so on
// such a screen no top-level surface may leave its corners transparent.
class OpaqueSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::overrideWindowTranslucency(false);
    window.resize(420, 640);
    window.show();
  }
  // An empty optional drops the override, so neither forced value reaches a later test.
  void TearDown() override { ui::overrideWindowTranslucency(std::nullopt); }

  // The four corner pixels of what the surface puts on screen, as the screen would show them
  // without blending: a transparent pixel becomes black.
  static std::vector<QRgb> corners(QWidget* w) {
    // ARGB32 is not premultiplied, so alpha and colour can be read straight from a pixel. The grab
    // is in device pixels, which is why the corners are computed from the image and not from the
    // widget's size.
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int r = image.width() - 1;
    const int b = image.height() - 1;
    std::vector<QRgb> out;
    for (const QPoint p : {QPoint(0, 0), QPoint(r, 0), QPoint(0, b), QPoint(r, b)}) {
      const QRgb px = image.pixel(p);
      // Anything short of full opacity counts as black: an alpha of 254 fails just as 0 does, so a
      // faintly blended corner is caught too.
      out.push_back(qAlpha(px) < 255 ? qRgb(0, 0, 0) : px);
    }
    return out;
  }
  static void expectNoBlackCorner(QWidget* w, const char* what) {
    // An empty widget has no pixels to read. The assertion leaves only this helper; the calling
    // test goes on to its next step.
    ASSERT_GT(w->width(), 0) << what;
    for (const QRgb px : corners(w)) {
      // A replaced transparent pixel has a grey value of 0 and fails, while a light card or a
      // mid-grey border above 64 passes.
      EXPECT_GT(qGray(px), 64) << what << " corner " << QColor(px).name(QColor::HexArgb).toStdString();
    }
  }

  // Declared before `window`, so the style scope is set up first and outlives the window drawn
  // with it.
  testing::AppStyleScope style;
  QWidget window;
};

// Every kind of top-level surface the app opens over its window: the confirm dialog, the consent
// dialog, a sheet, the theme's menu and a combo box's list. Each opens over `window` and answers
// the surface that reaches the screen.
struct SurfaceCase {
  const char* name;
  std::function<QWidget*(QWidget& window)> open;
};

const SurfaceCase kSurfaces[] = {
    {"confirm dialog",
     [](QWidget& window) -> QWidget* {
       (void)confirmDialog(&window, {QStringLiteral("删除任务"), QStringLiteral("是否继续？"), QStringLiteral("取消"),
                                     QStringLiteral("删除")});
       return window.findChild<QDialog*>("confirmDialog");
     }},
    {"consent dialog",
     [](QWidget& window) -> QWidget* {
       ConsentDialogActions actions;
       // These stubs do no real work: the test needs the dialog to open, not to be answered.
       actions.setConsented = [] { return Future<Unit>::done(ok()); };
       actions.markConsented = [] { return Future<Unit>::done(ok()); };
       actions.openPolicy = [](PolicyPage) {};
       (void)PrivacyConsentDialog::show(&window, std::move(actions));
       return window.findChild<QDialog*>("privacyConsentDialog");
     }},
    {"choice dialog",
     [](QWidget& window) -> QWidget* {
       (new TipBanner({}, &window))->closeBanner();
       // Closing the banner is what brings up the dialog, so the banner serves only as its
       // trigger.
       return window.findChild<QDialog*>("tipSnoozeDialog");
     }},
    {"busy dialog",
     [](QWidget& window) -> QWidget* {
       QDialog* busy = makeBusyDialog(&window, QString(), QStringLiteral("移动中…"), "busyDialog");
       (void)openDialog(busy);
       return busy;
     }},
    {"sheet",
     [](QWidget& window) -> QWidget* {
       auto* content = new QLabel(QStringLiteral("面板"));
       content->setMinimumSize(300, 200);
       (void)Sheet::show(&window, content);
       Sheet* sheet = Sheet::of(content);
       if (!sheet) return nullptr;
       // A sheet that is a window is judged whole. One that is a child covers the window with its
       // backdrop, so the content's parent stands for the visible card.
       return sheet->isWindow() ? static_cast<QWidget*>(sheet) : content->parentWidget();
     }},
    {"menu",
     [](QWidget& window) -> QWidget* {
       auto* menu = new QMenu(&window);
       menu->addAction(QStringLiteral("编辑"));
       menu->addAction(QStringLiteral("删除"));
       // popup() returns at once, where exec() would hold the test in a nested loop.
       menu->popup(window.mapToGlobal(QPoint(20, 20)));
       return menu;
     }},
    {"combo box list",
     [](QWidget& window) -> QWidget* {
       auto* combo = new QComboBox(&window);
       combo->addItems({QStringLiteral("每天"), QStringLiteral("每周"), QStringLiteral("每月")});
       // A child added to a window already on screen stays hidden until it is shown, and the list
       // is placed relative to its combo box.
       combo->show();
       combo->showPopup();
       // The view sits inside a popup container; window() climbs to the top-level widget that
       // reaches the screen.
       return combo->view() ? combo->view()->window() : nullptr;
     }},
};

TEST_F(OpaqueSurfaceTest, NoTopLevelSurfaceShowsBlackCorners) {
  for (const SurfaceCase& c : kSurfaces) {
    SCOPED_TRACE(c.name);
    // The surface may be deleted while events run, and QPointer then turns null instead of
    // dangling; the wait below tests it before each use.
    QPointer<QWidget> surface = c.open(window);
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return surface && surface->isVisible(); }));
    // A child surface is blended into its parent window by Qt itself, so the attribute matters
    // only for a real window.
    if (surface->isWindow()) {
      EXPECT_FALSE(surface->testAttribute(Qt::WA_TranslucentBackground));
    }
    expectNoBlackCorner(surface, c.name);
    if (auto* dialog = qobject_cast<QDialog*>(surface.data())) {
      // A busy card refuses reject(): its owner finishes it.
      dialog->done(QDialog::Rejected);
    } else {
      surface->close();
    }
  }
}

TEST_F(OpaqueSurfaceTest, ACompositingScreenKeepsTheRoundedSeeThroughCard) {
  // Replaces the value set in SetUp and has to come before the dialog is created; TearDown clears
  // it as usual.
  ui::overrideWindowTranslucency(true);
  (void)confirmDialog(&window, {QStringLiteral("删除任务"), QStringLiteral("是否继续？"), QStringLiteral("取消"),
                                QStringLiteral("删除")});
  auto* dialog = window.findChild<QDialog*>("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(testing::waitUntil([&] { return dialog->isVisible(); }));
  EXPECT_TRUE(dialog->testAttribute(Qt::WA_TranslucentBackground));
  const QImage image = dialog->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corner outside the rounded card stays clear";
  dialog->reject();
}

}  // namespace
}  // namespace vostrel::app
