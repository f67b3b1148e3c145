#include "app/ui/theme.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyleFactory>

namespace vostrel::app::theme {

QStringList fontFamilies() {
  return {"Inter", "Noto Sans CJK SC", "Noto Color Emoji", "DejaVu Sans"};
}

QFont font(int pointSize, int weight) {
  QFont f;
  f.setFamilies(fontFamilies());
  f.setPointSize(pointSize);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

QColor primaryTone(int tone) {
  // The seed's hue and saturation at the asked lightness.
  QColor seed = QColor::fromRgba(kSeed);
  float h = 0, s = 0, l = 0;
  seed.getHslF(&h, &s, &l);
  return QColor::fromHslF(h, s, std::clamp(tone, 0, 100) / 100.0f);
}

void apply(QApplication& app) {
  app.setStyle(QStyleFactory::create("Fusion"));
  QPalette p;
  const QColor primary = QColor::fromRgba(kSeed);
  const QColor onSurface = QColor::fromRgba(kOnSurface);
  p.setColor(QPalette::Window, QColor::fromRgba(kBackground));
  p.setColor(QPalette::WindowText, onSurface);
  p.setColor(QPalette::Base, QColor::fromRgba(kSurface));
  p.setColor(QPalette::AlternateBase, QColor::fromRgba(kGrey50));
  p.setColor(QPalette::Text, onSurface);
  p.setColor(QPalette::Button, QColor::fromRgba(kSurface));
  p.setColor(QPalette::ButtonText, primary);
  p.setColor(QPalette::Highlight, primary);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, primary);
  p.setColor(QPalette::ToolTipBase, QColor::fromRgba(kTextStrong));
  p.setColor(QPalette::ToolTipText, Qt::white);
  p.setColor(QPalette::PlaceholderText, QColor::fromRgba(kTextFaint));
  p.setColor(QPalette::Mid, QColor::fromRgba(kDivider));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor::fromRgba(kGrey500));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor::fromRgba(kGrey500));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor::fromRgba(kGrey500));
  app.setPalette(p);
  app.setFont(font());
  app.setStyleSheet(QStringLiteral(
                        "QPushButton { padding: 6px 14px; border-radius: %1px; border: 1px solid #DDDDDD;"
                        " background: white; color: #1976D2; }"
                        "QPushButton:hover { background: #E3F2FD; }"
                        "QPushButton:default { background: #1976D2; color: white; border-color: #1976D2; }"
                        "QPushButton:disabled { background: #E0E0E0; color: #9E9E9E; border-color: #E0E0E0; }"
                        "QPushButton:flat { border: none; background: transparent; }"
                        "QLineEdit { padding: 6px 8px; border-radius: %1px; border: 1px solid #DDDDDD;"
                        " background: white; }"
                        "QLineEdit:focus { border-color: #1976D2; }"
                        "QTabWidget::pane { border: none; }"
                        "QTabBar::tab { padding: 8px 18px; color: #666666; border: none; }"
                        "QTabBar::tab:selected { color: #1976D2; border-bottom: 2px solid #1976D2; }")
                        .arg(kRadius));
}

}  // namespace vostrel::app::theme
