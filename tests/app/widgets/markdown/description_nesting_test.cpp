// Descriptions nested far deeper than the builder's limit: every shape builds on the test
// thread's stack (these crashed it from a few thousand levels on), keeps its formatting up to the
// limit, and shows everything below it as plain text, in order, with nothing left out.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFont>
#include <QSizeF>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextList>

#include <functional>
#include <vector>

#include "app/widgets/markdown/description_document.h"
#include "app/widgets/markdown/description_style.h"
#include "app/support/markdown_blocks.h"

namespace vostrel::app {
namespace {

constexpr int kLimit = kMaxDescriptionNesting;

// One nesting shape: its text at a depth, the words it holds in reading order, and whether the
// fragment of its innermost word carries the innermost level's formatting.
struct Shape {
  const char* name;
  std::function<QString(int depth)> text;
  std::function<QStringList(int depth)> words;
  std::function<bool(const QTextBlock&, const QTextCharFormat&, int depth)> innermostFormatted;
  // A block level's formatting is its own; an inline level's text also carries the formatting of
  // the levels around it, so past the limit only block shapes show the level missing.
  bool blockShape = false;
};

QString repeated(const QString& piece, int n) {
  QString out;
  out.reserve(piece.size() * n);
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

QStringList justX(int) {
  return {QStringLiteral("x")};
}

// "~~s0 ~~s1 … x b~~ b~~ …": one strikethrough per level, a word opening each.
QString strikes(int n) {
  QString out;
  for (int i = 0; i < n; ++i) out += QStringLiteral("~~s%1 ").arg(i);
  return out + QStringLiteral("x") + repeated(QStringLiteral(" b~~"), n);
}
QStringList strikeWords(int n) {
  QStringList w;
  for (int i = 0; i < n; ++i) w << QStringLiteral("s%1").arg(i);
  w << QStringLiteral("x");
  return w;
}

// "*e0 _e1 *e2 … x b_ b* …": emphasis of alternating delimiters, a word opening each level.
QString emphases(int n) {
  QString open, close;
  for (int i = 0; i < n; ++i) {
    const QString d = i % 2 ? QStringLiteral("_") : QStringLiteral("*");
    open += d + QStringLiteral("e%1 ").arg(i);
    close.prepend(QStringLiteral("b") + d + u' ');
  }
  return open + QStringLiteral("x ") + close;
}
QStringList emphasisWords(int n) {
  QStringList w;
  for (int i = 0; i < n; ++i) w << QStringLiteral("e%1").arg(i);
  w << QStringLiteral("x");
  return w;
}

// A quote per line, each deeper than the last and with its own word.
QString quoteLines(int n) {
  QString out;
  for (int i = 1; i <= n; ++i) out += repeated(QStringLiteral("> "), i) + QStringLiteral("q%1\n").arg(i);
  return out;
}
QStringList quoteWords(int n) {
  QStringList w;
  for (int i = 1; i <= n; ++i) w << QStringLiteral("q%1").arg(i);
  return w;
}

// A list item per line, each indented under the last, with its own word.
QString listLines(int n) {
  QString out;
  for (int i = 1; i <= n; ++i) out += QString(2 * (i - 1), u' ') + QStringLiteral("- l%1\n").arg(i);
  return out;
}
QStringList listWords(int n) {
  QStringList w;
  for (int i = 1; i <= n; ++i) w << QStringLiteral("l%1").arg(i);
  return w;
}

bool quoted(const QTextBlock& b, const QTextCharFormat&, int depth) {
  return qFuzzyCompare(b.blockFormat().leftMargin(), description_style::kQuoteIndent * depth);
}
bool listed(const QTextBlock& b, const QTextCharFormat&, int depth) {
  return b.textList() && b.textList()->format().indent() == depth;
}
bool struck(const QTextBlock&, const QTextCharFormat& f, int) {
  return f.fontStrikeOut();
}
bool italic(const QTextBlock&, const QTextCharFormat& f, int) {
  return f.fontItalic();
}
bool bold(const QTextBlock&, const QTextCharFormat& f, int) {
  return f.fontWeight() == QFont::Bold;
}

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"block quotes", [](int n) { return repeated(QStringLiteral(">"), n) + QStringLiteral(" x"); }, justX, quoted, true},
      {"block quotes, a word each", quoteLines, quoteWords, quoted, true},
      {"list items", [](int n) { return repeated(QStringLiteral("- "), n) + QStringLiteral("x"); }, justX, listed, true},
      {"list items, a word each", listLines, listWords, listed, true},
      {"strikethroughs", strikes, strikeWords, struck},
      {"emphasis", emphases, emphasisWords, italic},
      {"strong emphasis",
       [](int n) { return repeated(QStringLiteral("**"), n) + QStringLiteral("x") + repeated(QStringLiteral("**"), n); },
       justX, bold},
      // Half the levels quotes and lists in turn, strikethroughs below them.
      {"quotes, lists and strikethroughs",
       [](int n) { return repeated(QStringLiteral("> - "), n / 4) + strikes(n - n / 4 * 2); },
       [](int n) { return strikeWords(n - n / 4 * 2); },
       [](const QTextBlock&, const QTextCharFormat& f, int) { return f.fontStrikeOut(); }},
      {"a link around emphasis", [](int n) { return QStringLiteral("[") + emphases(n - 1) + QStringLiteral("](https://e.x)"); },
       [](int n) { return emphasisWords(n - 1); },
       [](const QTextBlock&, const QTextCharFormat& f, int n) { return f.isAnchor() && (n == 1 || f.fontItalic()); }},
  };
  return all;
}

struct Built {
  QString plain;
  bool innermostFound = false;
  bool innermostFormatted = false;
};

Built build(const Shape& shape, int depth, const QString& lastWord) {
  DescriptionDocument doc;
  // Laid out once at the end, as the preview does, not after every insert.
  doc.setPageSize(QSizeF(0, 0));
  DescriptionDocumentBuilder({}).build(doc, shape.text(depth));
  Built out;
  out.plain = doc.toPlainText();
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QString t = it.fragment().text();
      const qsizetype at = t.lastIndexOf(lastWord);
      // The whole word, not the start of a longer one ("s1" in "s12").
      if (at >= 0 && (at + lastWord.size() == t.size() || !t[at + lastWord.size()].isLetterOrNumber())) {
        out.innermostFound = true;
        out.innermostFormatted = shape.innermostFormatted(b, it.fragment().charFormat(), depth);
      }
    }
  }
  return out;
}

// Every word, each once, in the order written.
void expectAllWordsInOrder(const QString& plain, const QStringList& words, const std::string& where) {
  const QStringList found = plain.split(QRegularExpression(QStringLiteral("[\\s\\x{2028}]+")), Qt::SkipEmptyParts);
  const QSet<QString> wanted(words.begin(), words.end());
  QStringList kept;
  for (const QString& f : found)
    if (wanted.contains(f)) kept << f;
  EXPECT_EQ(kept.size(), words.size()) << where;
  EXPECT_TRUE(kept == words) << where;
}

TEST(DescriptionNestingTest, EveryShapeKeepsItsTextAtAnyDepth) {
  // Below, at and just past the limit, then a depth that overflowed the stack before.
  for (const Shape& shape : shapes()) {
    // 31,000 list items and 20,000 levels of the rest overflowed the stack of the release build.
    const int deepest = QString::fromLatin1(shape.name) == u"list items" ? 31'000 : 20'000;
    for (int depth : {1, kLimit - 1, kLimit, kLimit + 1, 3 * kLimit, deepest}) {
      const std::string where = std::string(shape.name) + " at depth " + std::to_string(depth);
      // The shapes written a line per level grow with the square of the depth.
      const bool lineShape = QString::fromLatin1(shape.name).contains(QLatin1String("a word each"));
      if (lineShape && depth > 3 * kLimit) continue;
      const QStringList words = shape.words(depth);
      const Built b = build(shape, depth, words.last());
      expectAllWordsInOrder(b.plain, words, where);
      ASSERT_TRUE(b.innermostFound) << where;
      if (depth <= kLimit) {
        EXPECT_TRUE(b.innermostFormatted) << where;
      } else if (shape.blockShape) {
        // Past the limit the innermost word is plain text of the block its level stands in.
        EXPECT_FALSE(b.innermostFormatted) << where;
      }
    }
  }
}

TEST(DescriptionNestingTest, BlocksPastTheLimitKeepTheirLinesAndCode) {
  // A quote past the limit (a list item around as many quotes as one line may open) holding a
  // heading, a paragraph, a table, a code block and a footnote reference: each piece on a line of
  // its own, none lost, none formatted.
  QString inner = QStringLiteral("# 标题\n\n段落 *强调*\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```\ncode 1\ncode 2\n```\n\n注[^n]\n\n[^n]: 脚注\n");
  QString text = QStringLiteral("- 项\n");
  for (const QString& line : inner.split(u'\n'))
    text += QStringLiteral("  ") + repeated(QStringLiteral(">"), kMaxMarkdownLineNesting) + u' ' + line + u'\n';
  DescriptionDocument doc;
  DescriptionDocumentBuilder({}).build(doc, text);
  const QString plain = doc.toPlainText();
  for (const char* piece : {"标题", "段落 强调", "脚注", "a b", "1 2", "code 1", "code 2", "注[^"})
    EXPECT_TRUE(plain.contains(QString::fromUtf8(piece))) << piece << " in " << plain.toStdString();
  EXPECT_EQ(plain.count(QStringLiteral("code 1")), 1);
  // One flat block, its pieces on separate lines.
  int flat = 0;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    if (b.text().contains(QStringLiteral("标题"))) {
      ++flat;
      EXPECT_TRUE(b.text().contains(QStringLiteral("标题") + QChar(QChar::LineSeparator) + QStringLiteral("段落")));
      EXPECT_EQ(b.blockFormat().headingLevel(), 0);
    }
  EXPECT_EQ(flat, 1);
}

TEST(DescriptionNestingTest, NestedPicturesKeepEveryAddress) {
  // Pictures nest in their alt text without bound; each address is written once.
  const int n = 20'000;
  QString text = repeated(QStringLiteral("!["), n) + QStringLiteral("x");
  for (int i = 0; i < n; ++i) text += QStringLiteral("](u%1)").arg(i);
  DescriptionDocument doc;
  DescriptionDocumentBuilder({}).build(doc, text);
  const QString plain = doc.toPlainText();
  EXPECT_TRUE(plain.startsWith(QStringLiteral("[图片] [图片] "))) << plain.left(80).toStdString();
  EXPECT_EQ(plain.count(QStringLiteral("[图片] ")), n);
  // Innermost first, as the alt texts close.
  const QString addresses = plain.mid(plain.indexOf(u'x'));
  QString expected = QStringLiteral("x");
  for (int i = 0; i < n; ++i) expected += QStringLiteral(" <u%1>").arg(i);
  EXPECT_TRUE(addresses == expected) << addresses.left(80).toStdString();
}

TEST(DescriptionNestingTest, OneLineOpensAtMostTheLimitOfContainers) {
  const int n = kMaxMarkdownLineNesting;
  const QByteArray deep = QByteArray(">").repeated(n + 3) + " x";
  const QByteArray cut = QByteArray(">").repeated(n) + "x";
  struct Case {
    const char* what;
    QByteArray in, out;
  };
  const std::vector<Case> cases = {
      {"quotes at the limit stay", QByteArray("> ").repeated(n) + "x", QByteArray("> ").repeated(n) + "x"},
      {"the quotes past it go", deep, cut},
      {"list marks count alike", QByteArray("- 1. ").repeated(n / 2) + "+ 12) x" + QByteArray(" - ").repeated(2),
       QByteArray("- 1. ").repeated(n / 2) + "x" + QByteArray(" - ").repeated(2)},
      {"every line on its own, line numbers kept", "a\n" + deep + "\nb\n" + deep, "a\n" + cut + "\nb\n" + cut},
      {"fenced code is left alone", "```\n" + deep + "\n```\n" + deep, "```\n" + deep + "\n```\n" + cut},
      {"a thematic break is left alone", QByteArray("- ").repeated(3 * n), QByteArray("- ").repeated(3 * n)},
      {"a number without its mark ends the marks", QByteArray("> ").repeated(n) + "12 x",
       QByteArray("> ").repeated(n) + "12 x"},
  };
  for (const Case& c : cases) EXPECT_EQ(boundMarkdownNesting(c.in, n), c.out) << c.what;
}

}  // namespace
}  // namespace vostrel::app
