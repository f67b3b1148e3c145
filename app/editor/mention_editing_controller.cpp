/*
 * Keeps a display text together with the spans of the mention pills in it, and converts between
 * that pair and the storage text. Loads replace text and spans through install; long ones are
 * converted on a pool thread and taken over in a call queued to the application object. Edits run
 * from setValue to acceptValue, where store announces the text and maintain then moves or drops
 * spans. Storage text and format ranges are cached, so a change of text or spans must be followed
 * by forgetDerived.
 */
#include "app/editor/mention_editing_controller.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <utility>

#include "app/support/background_pool.h"

namespace vostrel::app {

MentionEditingController::MentionEditingController(const QString& storageText, QObject* parent) : QObject(parent) {
  if (!storageText.isEmpty()) loadStorage(storageText);
}

void MentionEditingController::loadStorage(const QString& storage, std::optional<int> displayOffset) {
  // The new generation makes a conversion still running drop its result, which would otherwise
  // overwrite this text.
  ++generation_;
  loading_ = false;
  pendingUtf8_.reset();
  std::vector<MentionSpan> spans;
  QString display = storageToDisplay(storage, spans);
  const int end = int(display.size());
  install(std::move(display), std::move(spans), storage, std::clamp(displayOffset.value_or(end), 0, end));
  emit changed();
}

void MentionEditingController::install(QString display, std::vector<MentionSpan> spans, const QString& storage,
                                       int caret) {
  spans_ = std::move(spans);
  // This has to run before storage_ is set below, because it resets storage_.
  forgetDerived();
  text_ = std::move(display);
  // The display text and its pills write back exactly the storage text they were read from.
  storage_ = storage;
  selectionBase_ = caret;
  selectionExtent_ = caret;
}

namespace {

struct Converted {
  QString display;
  std::vector<MentionSpan> spans;
};

}  // namespace

void MentionEditingController::loadStorageInBackground(const QString& storage) {
  // The application object receives the result because the controller may be deleted while the
  // worker runs. The worker only carries self along; it is tested in the queued call.
  QObject* home = QCoreApplication::instance();
  QThreadPool* pool = home ? backgroundPool() : nullptr;
  if (storage.size() <= kBackgroundChars || !pool) {
    loadStorage(storage);
    return;
  }
  const quint64 generation = ++generation_;
  loading_ = true;
  pendingUtf8_.reset();
  // The display is empty during the conversion, but storage_ already holds the full text, so
  // toStorageText stays correct meanwhile.
  install(QString(), {}, storage, -1);
  emit changed();
  QPointer<MentionEditingController> self(this);
  pool->start([self, home, storage, generation] {
    auto converted = std::make_shared<Converted>();
    converted->display = storageToDisplay(storage, converted->spans);
    QMetaObject::invokeMethod(
        home,
        [self, converted, storage, generation] {
          // Dropped when the controller is gone or another text was loaded meanwhile.
          if (!self || !self->loading_ || self->generation_ != generation) return;
          self->loading_ = false;
          const int end = int(converted->display.size());
          self->install(std::move(converted->display), std::move(converted->spans), storage, end);
          emit self->loaded();
          // A slot connected to loaded() may delete the controller, so self is tested once more.
          if (self) emit self->changed();
        },
        Qt::QueuedConnection);
  });
}

void MentionEditingController::loadUtf8InBackground(std::shared_ptr<const std::string> utf8) {
  QObject* home = QCoreApplication::instance();
  QThreadPool* pool = home ? backgroundPool() : nullptr;
  // The limit is compared with bytes here, but with UTF-16 units in loadStorageInBackground. A
  // null pointer loads an empty text.
  if (!utf8 || std::ssize(*utf8) <= kBackgroundChars || !pool) {
    loadStorage(utf8 ? QString::fromStdString(*utf8) : QString());
    return;
  }
  const quint64 generation = ++generation_;
  loading_ = true;
  install(QString(), {}, QString(), -1);
  // install has just stored an empty storage text; if it stayed, toStorageText would return it
  // instead of decoding pendingUtf8_.
  storage_.reset();
  pendingUtf8_ = utf8;
  emit changed();
  QPointer<MentionEditingController> self(this);
  pool->start([self, home, utf8, generation] {
    auto converted = std::make_shared<Converted>();
    auto storage = std::make_shared<QString>(QString::fromStdString(*utf8));
    converted->display = storageToDisplay(*storage, converted->spans);
    QMetaObject::invokeMethod(
        home,
        [self, converted, storage, generation] {
          if (!self || !self->loading_ || self->generation_ != generation) return;
          self->loading_ = false;
          self->pendingUtf8_.reset();
          const int end = int(converted->display.size());
          self->install(std::move(converted->display), std::move(converted->spans), *storage, end);
          emit self->loaded();
          if (self) emit self->changed();
        },
        Qt::QueuedConnection);
  });
}

QString MentionEditingController::toStorageText() const {
  // The pending bytes come first: while they are converted text_ is empty, and deriving from it
  // would lose the content.
  if (!storage_ && pendingUtf8_) storage_ = QString::fromStdString(*pendingUtf8_);
  if (!storage_) storage_ = displayToStorage(text_, spans_);
  return *storage_;
}

// Moves the texts out instead of copying them; the second entry is there only if the storage text
// was cached. Pills and caches are dropped because they describe text no longer held. No signal is
// emitted.
QStringList MentionEditingController::takeTexts() {
  QStringList out{std::exchange(text_, QString())};
  if (storage_) out.append(std::move(*storage_));
  storage_.reset();
  ranges_.reset();
  spans_.clear();
  pendingUtf8_.reset();
  return out;
}

void MentionEditingController::forgetDerived() {
  storage_.reset();
  ranges_.reset();
}

void MentionEditingController::setValue(const QString& text, int selectionBase, std::optional<int> selectionExtent) {
  // An edit of the empty text shown while a long one is converted would replace that text.
  if (loading_) {
    // The edit is refused, and the signal gives listeners the chance to show the held text again.
    emit changed();
    return;
  }
  acceptValue(text, selectionBase, selectionExtent.value_or(selectionBase));
}

void MentionEditingController::acceptValue(const QString& text, int base, int extent) {
  const QString previous = text_;
  store(text, base, extent);
  if (!suppressMaintenance_) maintain(previous, base);
}

void MentionEditingController::setSelection(int selectionBase, std::optional<int> selectionExtent) {
  if (loading_) return;
  store(text_, selectionBase, selectionExtent.value_or(selectionBase));
}

void MentionEditingController::store(const QString& text, int base, int extent) {
  // Compares buffers, not characters, so it costs nothing on long texts. setSelection passes text_
  // itself and so keeps the caches.
  if (!text.isSharedWith(text_)) forgetDerived();
  text_ = text;
  selectionBase_ = base;
  selectionExtent_ = extent;
  emit changed();
}

void MentionEditingController::maintain(const QString& previous, int caret) {
  // The spans move after the change was told: what was derived from them meanwhile is stale.
  forgetDerived();
  if (text_.isEmpty() || caret < 0) {
    spans_.clear();
    return;
  }
  // The edit is worked out from the length difference and the caret alone, taking it as one
  // contiguous change with the caret at its end.
  const int delta = int(text_.size() - previous.size());
  auto shiftFrom = [&](int from, int by) {
    for (auto& s : spans_) {
      if (s.start >= from) {
        s.start += by;
        s.end += by;
      }
    }
  };
  if (delta < 0) {
    // The removed range in offsets of the previous text. Backspace at 6 in "a #foo b" with a pill
    // at [2, 6) gives caret 5 and the range [5, 6); the pill widens it to [2, 6), leaving "a  b"
    // with the caret at 2.
    const int cut = caret, cutEnd = caret - delta;
    auto touches = [&](const MentionSpan& s) { return s.start < cutEnd && s.end > cut; };
    int from = cut, to = cutEnd;
    for (const auto& s : spans_) {
      if (touches(s)) {
        from = std::min(from, s.start);
        to = std::max(to, s.end);
      }
    }
    if (std::erase_if(spans_, touches) > 0) {
      // The whole pill goes, not only the characters the edit took.
      shiftFrom(to, from - to);
      QString widened = previous;
      widened.remove(from, to - from);
      // The spans are already moved, so whatever listeners derive during this signal is valid and
      // stays cached.
      store(widened, from, from);
      return;
    }
    shiftFrom(cutEnd, delta);
  } else if (delta > 0) {
    const int at = caret - delta;
    // Typing strictly inside a pill drops its span and leaves its characters as plain text. At an
    // edge it survives: for [2, 6), one character typed at 2 moves it to [3, 7), and one typed at
    // 6 leaves it alone.
    std::erase_if(spans_, [&](const MentionSpan& s) { return s.start < at && at < s.end; });
    shiftFrom(at, delta);
  }
  const int length = int(text_.size());
  std::erase_if(spans_, [&](const MentionSpan& s) { return s.start < 0 || s.end > length || s.start >= s.end; });
  forgetDerived();
}

// Walks back from the caret to the nearest trigger; a space or line break on the way means there
// is no query. "hi @an" with the caret at 6 gives offset 3, query "an" and kind member.
std::optional<MentionQuery> MentionEditingController::currentMentionQuery() const {
  const int caret = selectionBase_;
  if (caret < 0 || caret > text_.size()) return std::nullopt;
  auto inSpan = [&](int at) {
    return std::any_of(spans_.begin(), spans_.end(), [&](const MentionSpan& s) { return s.start <= at && at < s.end; });
  };
  for (int i = caret - 1; i >= 0; --i) {
    const QChar c = text_[i];
    if (c == u' ' || c == u'\n') return std::nullopt;
    if (c != u'#' && c != u'@') continue;
    // A trigger inside a finished pill belongs to that pill and starts no new query.
    if (inSpan(i)) continue;
    if (c == u'#' && i > 0 && text_[i - 1] == u'#') return std::nullopt;  // a heading marker
    return MentionQuery{i, text_.mid(i + 1, caret - i - 1), c == u'#' ? RefKind::task : RefKind::member};
  }
  return std::nullopt;
}

void MentionEditingController::insertRef(RefKind kind, const QString& label, const QString& uuid) {
  const auto query = currentMentionQuery();
  if (query && query->kind == kind) insertRefAt(label, *query, uuid);
}

bool MentionEditingController::insertRefAt(const QString& label, const MentionQuery& query, const QString& uuid) {
  if (loading_ || query.offset < 0) return false;
  const int oldEnd = query.offset + int(query.query.size()) + 1;
  if (text_.size() < oldEnd) return false;
  const QString trigger = query.kind == RefKind::task ? QStringLiteral("#") : QStringLiteral("@");
  // The query may have been taken before later edits, so the text must still hold the same trigger
  // and word at that offset.
  if (QStringView(text_).mid(query.offset, oldEnd - query.offset) != trigger + query.query) return false;
  const QString pill = refDisplay(query.kind, label);
  const QString next = text_.left(query.offset) + pill + text_.mid(oldEnd);
  const int newEnd = query.offset + int(pill.size());
  // Pills behind the query move by the difference in length: with offset 3 and query "an" oldEnd
  // is 6, so a pill of 5 characters ends at 8 and later ones move by 2.
  for (auto& s : spans_) {
    if (s.end > query.offset) {
      s.start += newEnd - oldEnd;
      s.end += newEnd - oldEnd;
    }
  }
  spans_.push_back(MentionSpan{query.offset, newEnd, label, uuid, query.kind});
  forgetDerived();
  // The spans already fit the new text; maintain would shift them a second time.
  suppressMaintenance_ = true;
  acceptValue(next, newEnd, newEnd);
  suppressMaintenance_ = false;
  return true;
}

QList<QTextLayout::FormatRange> MentionEditingController::formatRanges() const {
  if (ranges_) return *ranges_;
  std::vector<MentionSpan> scratch;
  // insertRefAt appends to spans_, so they may be out of text order, while the cursor below relies
  // on ascending starts.
  const std::vector<MentionSpan>* sorted = &spansInTextOrder(spans_, scratch);
  const int length = int(text_.size());
  QList<QTextLayout::FormatRange> out;
  out.reserve(qsizetype(sorted->size()));
  const MentionSpan* lastMember = nullptr;
  QTextCharFormat lastFormat;
  int cursor = 0;
  for (const auto& s : *sorted) {
    // Starting no earlier than cursor keeps ranges from overlapping: [2, 6) and [4, 9) become [2,
    // 6) and [6, 9).
    const int start = std::clamp(std::max(s.start, cursor), 0, length);
    const int end = std::clamp(s.end, 0, length);
    if (end > start) {
      if (s.kind == RefKind::task) {
        out.append({start, end - start, taskRefPillStyle()});
      } else {
        // Neighbouring pills of one member reuse the last format without a lookup; otherwise it
        // comes from memberFormats_, which is filled once per uuid.
        if (!lastMember || lastMember->uuid != s.uuid) {
          auto format = memberFormats_.find(s.uuid);
          if (format == memberFormats_.end()) format = memberFormats_.insert(s.uuid, memberPillStyle(s.uuid));
          lastMember = &s;
          lastFormat = *format;
        }
        out.append({start, end - start, lastFormat});
      }
    }
    cursor = std::max(cursor, end);
  }
  ranges_ = out;
  return out;
}

}  // namespace vostrel::app
