#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/editor/mention_text.h"

namespace vostrel::app {

// The mention being typed: the trigger's offset, the text after it up to the caret.
struct MentionQuery {
  int offset = 0;
  QString query;
  RefKind kind = RefKind::member;
  bool operator==(const MentionQuery&) const = default;
};

// The text of a field that holds mentions: the display text with its spans, the selection
// (base and extent, -1 without one), and `changed` after every stored value. Edits keep the
// spans in step; a deletion that touches a pill removes the whole pill.
class MentionEditingController : public QObject {
  Q_OBJECT

 public:
  explicit MentionEditingController(const QString& storageText = {}, QObject* parent = nullptr);

  const QString& text() const { return text_; }
  int selectionBase() const { return selectionBase_; }
  int selectionExtent() const { return selectionExtent_; }
  int selectionStart() const { return std::min(selectionBase_, selectionExtent_); }
  int selectionEnd() const { return std::max(selectionBase_, selectionExtent_); }
  const std::vector<MentionSpan>& spans() const { return spans_; }

  // Replaces the content; the caret goes to `displayOffset` (clamped), else to the end.
  void loadStorage(const QString& storage, std::optional<int> displayOffset = std::nullopt);
  // A storage text longer than this is turned into display text and pills on a pool thread.
  static constexpr qsizetype kBackgroundChars = 64 * 1024;
  // As loadStorage with the caret at the end, a long text converted off this thread. Until it is in,
  // `loading()`: the display text is empty, edits and selections are ignored, and the storage text
  // is the one given. A later load takes its place; the conversion it replaced is dropped.
  void loadStorageInBackground(const QString& storage);
  // The same from UTF-8 longer than kBackgroundChars bytes: the conversion to text runs off this
  // thread as well. While it runs the storage text is converted here only if someone asks for it.
  void loadUtf8InBackground(std::shared_ptr<const std::string> utf8);
  bool loading() const { return loading_; }
  QString toStorageText() const;
  // The texts it holds, handed over and let go of, without converting one into another: the owner
  // of a long text frees them where it chooses. Tells no one.
  QStringList takeTexts();

  // What the field reports after an edit: the new display text and selection (collapsed
  // at the base when no extent is given).
  void setValue(const QString& text, int selectionBase, std::optional<int> selectionExtent = std::nullopt);
  // A selection change alone.
  void setSelection(int selectionBase, std::optional<int> selectionExtent = std::nullopt);

  std::optional<MentionQuery> currentMentionQuery() const;
  // Replaces the query being typed by a pill when it is of that kind.
  void insertRef(RefKind kind, const QString& label, const QString& uuid);
  // False when the query's text is no longer where it was taken.
  bool insertRefAt(const QString& label, const MentionQuery& query, const QString& uuid);

  // The pills' formats over the display text, in text order.
  QList<QTextLayout::FormatRange> formatRanges() const;

 signals:
  void changed();
  // A text loaded in the background is in, before `changed` tells it to everyone.
  void loaded();

 protected:
  // The value setter; a subclass rewrites the value and hands it on to this one.
  virtual void acceptValue(const QString& text, int base, int extent);

 private:
  void store(const QString& text, int base, int extent);
  // A converted storage text with its display text and pills, the caret at the offset; tells no one.
  void install(QString display, std::vector<MentionSpan> spans, const QString& storage, int caret);
  void maintain(const QString& previous, int caret);
  // After any change of the text or the spans.
  void forgetDerived();

  QString text_;
  int selectionBase_ = -1;
  int selectionExtent_ = -1;
  std::vector<MentionSpan> spans_;
  bool suppressMaintenance_ = false;
  bool loading_ = false;
  // Counts the loads: a conversion finished for an older one is dropped.
  quint64 generation_ = 0;
  // The storage text and the formats, kept until the text or the spans change: every listener of
  // a change asks for them, and a long text costs a walk over all of it each time.
  mutable std::optional<QString> storage_;
  // The UTF-8 being converted, while loading from it: the storage text until it is in.
  std::shared_ptr<const std::string> pendingUtf8_;
  mutable std::optional<QList<QTextLayout::FormatRange>> ranges_;
  // One format per teammate: shared formats compare at once.
  mutable QHash<QString, QTextCharFormat> memberFormats_;
};

}  // namespace vostrel::app
