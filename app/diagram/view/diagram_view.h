#pragma once

#include <QWidget>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "app/diagram/layout/diagram_scene.h"
#include "app/diagram/model/diagram_clock.h"
#include "app/diagram/paint/diagram_painter.h"
#include "app/diagram/paint/qt_text_measurer.h"

class QScrollArea;

namespace vostrel::app::diagram {

class DiagramCanvas;
class DiagramErrorPanel;

// Parses the text and lays it out for the width with the profile of that width: the step every
// host of a diagram shares. An error text ("Exception: ...") when the text cannot be drawn.
std::expected<DiagramScene, QString> parseAndLayout(const QString& code, const MermaidStyle& style, double width,
                                                    const DiagramClock& clock, const TextMeasurer& measurer);

// The one view that shows a diagram. It takes its own width as the width offered (a host without a bound
// gives it the screen's), picks the device profile for it, parses, lays out and paints; a drawing wider than
// the view scrolls horizontally. Text that cannot be drawn shows the error panel, or, with an error handler,
// nothing, and the handler hears of it once per failed parse, from the event loop.
class DiagramView final : public QWidget {
  Q_OBJECT

 public:
  using ErrorHandler = std::function<void(const QString& error)>;

  explicit DiagramView(QWidget* parent = nullptr, DiagramClock clock = DiagramClock::system());
  ~DiagramView() override;

  // Another text or another style object parses again; the same text with the same style object changes
  // nothing. Styles are compared by pointer.
  void setDiagram(const QString& code, std::shared_ptr<const MermaidStyle> style);
  void setErrorHandler(ErrorHandler onError);

  const MermaidDeviceConfig* profile() const { return profile_; }
  const std::optional<QString>& errorText() const { return error_; }
  // The last good layout; kept, but not shown, while an error lasts.
  const DiagramScene* scene() const { return scene_ ? &*scene_ : nullptr; }
  int parseCount() const { return parseCount_; }
  int repaintRequests() const { return repaintRequests_; }

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  void parse(double width);
  void showState();

  DiagramClock clock_;
  QtTextMeasurer measurer_;
  QString code_;
  std::shared_ptr<const MermaidStyle> style_;
  ErrorHandler onError_;
  const MermaidDeviceConfig* profile_ = nullptr;
  std::optional<DiagramScene> scene_;
  std::unique_ptr<DiagramPainter> painter_;
  std::optional<QString> error_;
  std::optional<double> lastWidth_;
  int parseCount_ = 0;
  int repaintRequests_ = 0;
  QScrollArea* scroll_;
  DiagramCanvas* canvas_;
  DiagramErrorPanel* panel_;
};

}  // namespace vostrel::app::diagram
