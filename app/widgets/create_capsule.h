#pragma once

#include <QPushButton>
#include <QString>

// "+ 创建「name」" with the typed name in bold, in blue on one line, painted so that the name is
// plain text; text() keeps the plain words. The sheets offer it for a name nothing matches.
namespace vostrel::app {

class CreateCapsule final : public QPushButton {
 public:
  explicit CreateCapsule(QWidget* parent = nullptr);
  void setName(const QString& name);
  const QString& name() const { return name_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {60, 32}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString name_;
};

}  // namespace vostrel::app
