#pragma once

#include <QColor>
#include <QString>

#include <string>

// Small pieces the tasks tab's files share.
namespace vostrel::app::tasks_detail {

// The snack bars' named backgrounds: orange for partial outcomes, the two reds for failures.
inline const QColor kOrange700{0xF5, 0x7C, 0x00};
inline const QColor kRed600{0xE5, 0x39, 0x35};
inline const QColor kRed700{0xD3, 0x2F, 0x2F};
inline const QColor kRed{0xF4, 0x43, 0x36};

inline std::string trimmed(const std::string& s) {
  return QString::fromStdString(s).trimmed().toStdString();
}

inline std::string removeAll(std::string text, const std::string& what) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what)) text.erase(at, what.size());
  return text;
}

inline bool contains(const std::string& text, const char* what) {
  return text.find(what) != std::string::npos;
}

}  // namespace vostrel::app::tasks_detail
