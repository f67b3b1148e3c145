#pragma once

#include <QMainWindow>

#include <memory>

namespace vostrel::runner {

// The main window: it hosts the interface's root view and turns the close button into a
// close request while the interface asks it to.
class MainWindow final : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  void setEngineView(std::unique_ptr<QWidget> view);
  QWidget* engineView() const { return view_; }
  // Deletes the view now (shut-down).
  void dropEngineView();

  // The window never shows empty: it appears with the interface's first real view, unless the
  // interface hid it on purpose before; a show asked for earlier waits for that view.
  void showWithFirstView();
  void showWhenReady();
  void hideOnPurpose();

  void setPreventClose(bool prevent) { preventClose_ = prevent; }
  bool preventClose() const { return preventClose_; }

 signals:
  void closeRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* view_ = nullptr;
  bool preventClose_ = false;
  bool placed_ = false;
  bool hasView_ = false;
  bool showPending_ = false;
};

}  // namespace vostrel::runner
