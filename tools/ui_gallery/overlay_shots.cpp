/*
 * Builds pictures of sheets and snack bars over a small sample window, and offers inSheet for
 * other gallery code to set a widget in a sheet. Each Shot holds a builder that makes a fresh
 * window when it is called, so the shots share no widget. The host window is shown before the
 * overlay opens on it. What the overlay answers is dropped; the host is returned with the overlay
 * still on it.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/sheet.h"
#include "app/ui/snackbar.h"
#include "app/ui/theme.h"
#include "tools/ui_gallery/gallery.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {
// The texts mix Chinese, Latin and an emoji, so one picture exercises font fallback as well as the
// theme. The three buttons are in different states: plain, default and disabled.
std::unique_ptr<QWidget> backdrop() {
  auto window = std::make_unique<QWidget>();
  window->resize(390, 640);
  auto* column = new QVBoxLayout(window.get());
  column->setContentsMargins(theme::kSpaceL, theme::kSpaceL, theme::kSpaceL, theme::kSpaceL);
  auto* title = new QLabel(QStringLiteral("今天的任务"), window.get());
  title->setFont(theme::font(16, 600));
  column->addWidget(title);
  for (const char* t : {"整理周报 📄", "Review the sync patch", "给团队发会议纪要"}) {
    column->addWidget(new QLabel(QString::fromUtf8(t), window.get()));
  }
  auto* field = new QLineEdit(window.get());
  field->setPlaceholderText(QStringLiteral("添加任务"));
  column->addWidget(field);
  auto* row = new QHBoxLayout;
  auto* plain = new QPushButton(QStringLiteral("取消"), window.get());
  auto* primary = new QPushButton(QStringLiteral("保存"), window.get());
  primary->setDefault(true);
  auto* off = new QPushButton(QStringLiteral("不可用"), window.get());
  off->setEnabled(false);
  row->addWidget(plain);
  row->addWidget(primary);
  row->addWidget(off);
  column->addLayout(row);
  column->addStretch();
  return window;
}
}  // namespace

std::unique_ptr<QWidget> inSheet(QWidget* content, std::unique_ptr<QWidget> behind, double maxHeightFactor) {
  SheetOptions o;
  o.maxHeightFactor = maxHeightFactor;
  return inSheet(content, std::move(o), std::move(behind));
}

// Passes content on to the sheet as a raw pointer; what the caller gets to own is the returned
// host. A null behind is replaced by a blank widget of kWindow size.
std::unique_ptr<QWidget> inSheet(QWidget* content, SheetOptions options, std::unique_ptr<QWidget> behind) {
  if (!behind) {
    behind = std::make_unique<QWidget>();
    behind->resize(kWindow);
  }
  behind->show();
  (void)Sheet::show(behind.get(), content, std::move(options));
  return behind;
}

std::vector<Shot> overlayShots() {
  return {
      {"theme", backdrop},
      {"sheet",
       [] {
         auto window = backdrop();
         window->show();
         auto* content = new QWidget;
         auto* column = new QVBoxLayout(content);
         auto* title = new QLabel(QStringLiteral("选择标签"), content);
         title->setFont(theme::font(13, 600));
         column->addWidget(title);
         column->addWidget(new QLineEdit(content));
         column->addWidget(new QPushButton(QStringLiteral("完成"), content));
         (void)Sheet::show(window.get(), content);
         return window;
       }},
      {"snackbar",
       [] {
         auto window = backdrop();
         window->show();
         // fromRgba keeps the alpha channel, which QColor's plain QRgb constructor drops.
         SnackBarHost::of(window.get())
             .show({QStringLiteral("已复制"), QColor::fromRgba(theme::kGreen100), QColor::fromRgba(theme::kGreen900),
                    1000, 0, SnackRole::success});
         return window;
       }},
  };
}

}  // namespace vostrel::gallery
