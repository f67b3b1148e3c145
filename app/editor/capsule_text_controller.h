#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QTextLayout>

#include <optional>
#include <string>
#include <vector>

namespace vostrel::app {

// Search words drawn as capsules: the operators and the field prefixes.
enum class CapsuleType { and_, or_, not_, tagField, ownerField };

struct CapsuleSpan {
  int start = 0;
  int end = 0;  // exclusive
  CapsuleType type = CapsuleType::and_;
  bool isBroken = false;  // switched off by the user: drawn faded, never an anchor
  QColor backgroundColor() const;
  bool operator==(const CapsuleSpan&) const = default;
};

// The value typed after a TAG: or OWNER: capsule.
struct TagToken {
  int replaceFrom = 0;
  int replaceTo = 0;
  QString query;
  bool operator==(const TagToken&) const = default;
  // TagToken(replaceFrom: 4, replaceTo: 7, query: "wo")
  std::string toString() const;
};

QColor capsuleTextColorOf(CapsuleType type);
// "and", "or", "not", "tagField", "ownerField".
const char* capsuleTypeName(CapsuleType type);

// The controller of the task search inputs: keywords of the search language become capsules,
// written in capitals; the capsules move, shrink or go as the text is edited.
class CapsuleTextEditingController : public QObject {
  Q_OBJECT

 public:
  explicit CapsuleTextEditingController(QObject* parent = nullptr);

  const QString& text() const { return text_; }
  int selectionBase() const { return base_; }
  const std::vector<CapsuleSpan>& capsules() const { return capsules_; }

  // Every change of the text goes through here; a caret of -1 means the text came from outside.
  void setValue(const QString& text, int caret);
  void clear();
  void breakCapsuleAtCursor(int offset);
  std::optional<TagToken> locateFieldToken(CapsuleType type) const;
  std::optional<TagToken> locateTagToken() const { return locateFieldToken(CapsuleType::tagField); }
  bool replaceFieldTokenWith(CapsuleType type, const QString& text);
  bool replaceTagTokenWith(const QString& text) { return replaceFieldTokenWith(CapsuleType::tagField, text); }

  // The capsules' formats over the text.
  QList<QTextLayout::FormatRange> formatRanges() const;

 signals:
  void changed();

 private:
  void store(const QString& text, int caret);
  void detectAndTransform(const QString& oldText, const QString& newText, int caret);
  void adjustForTextChange(const QString& text, int caret, int changeLength, bool insertion);
  void validateAll(const QString& text, bool brokenOnly);
  void fullRescan(const QString& text);
  bool isOperatorCapsuleEnd(int offset) const;
  std::string describe(const std::vector<CapsuleSpan>& list) const;
  void log(const std::string& line) const;

  QString text_;
  int base_ = -1;
  std::vector<CapsuleSpan> capsules_;
  bool transforming_ = false;
};

}  // namespace vostrel::app
