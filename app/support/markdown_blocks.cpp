/*
 * Splits Markdown into top-level blocks, numbers its headings and renders it as plain text, all on
 * trees parsed by cmark-gfm. Each parse first goes through boundMarkdownNesting, which drops
 * excess container marks but keeps every line break, so the tree's line numbers still fit the
 * caller's text. Heading numbering finds its lines through splitTopLevelBlocks, plans edits as
 * offsets into the unchanged text and leaves it to applyEdits to carry them out. The shift
 * functions translate positions in the old text into the numbered one, using those same edits.
 */
#include "app/support/markdown_blocks.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>

namespace vostrel::app {

namespace {

// Splits at line feeds only and drops one trailing carriage return, so an index here is the
// parser's line number minus one for both kinds of line ending.
QStringList linesOf(const QString& text) {
  QStringList lines = text.split('\n');
  for (QString& l : lines) {
    if (l.endsWith('\r')) l.chop(1);
  }
  return lines;
}

std::optional<QString> tagOf(cmark_node* node) {
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_HEADING: return QStringLiteral("h%1").arg(cmark_node_get_heading_level(node));
    case CMARK_NODE_PARAGRAPH: return QStringLiteral("p");
    case CMARK_NODE_CODE_BLOCK: return QStringLiteral("pre");
    case CMARK_NODE_LIST:
      return cmark_node_get_list_type(node) == CMARK_ORDERED_LIST ? QStringLiteral("ol") : QStringLiteral("ul");
    case CMARK_NODE_BLOCK_QUOTE: return QStringLiteral("blockquote");
    case CMARK_NODE_THEMATIC_BREAK: return QStringLiteral("hr");
    case CMARK_NODE_HTML_BLOCK: return QStringLiteral("html");
    default: break;
  }
  // The table node type belongs to an extension and gets its number at run time, so it is
  // recognised by name and not in the switch.
  const char* type = cmark_node_get_type_string(node);
  if (type && QString(type) == "table") return QStringLiteral("table");
  return std::nullopt;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// A line of one of "-", "*", "_" and blanks, three marks or more: a thematic break, not list items.
bool isThematicBreak(const char* p, const char* end) {
  char mark = 0;
  int count = 0;
  for (; p < end; ++p) {
    if (isBlank(*p) || *p == '\r') continue;
    if (*p != '-' && *p != '*' && *p != '_') return false;
    if (mark && *p != mark) return false;
    mark = *p;
    ++count;
  }
  // "- - -" counts three marks and is a break, while "- -" counts two and is left to be read as
  // list marks.
  return count >= 3;
}

// The fence a line opens or closes: its mark and length, after at most three blanks.
std::optional<std::pair<char, int>> fenceOf(const char* p, const char* end) {
  // After a fourth blank the next character is not a fence mark, so the line counts as no fence.
  for (int i = 0; i < 3 && p < end && *p == ' '; ++i) ++p;
  if (p >= end || (*p != '`' && *p != '~')) return std::nullopt;
  const char mark = *p;
  int n = 0;
  while (p < end && *p == mark) ++p, ++n;
  if (n < 3) return std::nullopt;
  return std::pair{mark, n};
}

// Frees the parser and the tree with cmark's own functions; the tree, declared last, goes first.
struct Parsed {
  std::unique_ptr<cmark_parser, void (*)(cmark_parser*)> parser{nullptr, cmark_parser_free};
  std::unique_ptr<cmark_node, void (*)(cmark_node*)> doc{nullptr, cmark_node_free};
};

}  // namespace

QByteArray boundMarkdownNesting(const QByteArray& utf8, int maxLevels) {
  // Stays empty until the first line that needs a cut, so a text within the limit is returned
  // without copying its bytes. An empty value can mean "no cut yet" only while maxLevels is at
  // least 1, because a cut line then keeps a mark.
  QByteArray out;
  std::pair<char, int> fence{0, 0};  // the open top-level fence; no mark while none is open
  qsizetype lineStart = 0;
  // The bound is inclusive so that a last line without a line feed, or an empty one, also gets its
  // turn; after it lineStart passes the size and the loop ends.
  while (lineStart <= utf8.size()) {
    qsizetype lineEnd = utf8.indexOf('\n', lineStart);
    if (lineEnd < 0) lineEnd = utf8.size();
    const char* begin = utf8.constData() + lineStart;
    const char* end = utf8.constData() + lineEnd;
    qsizetype cutFrom = -1, cutTo = -1;
    if (const auto f = fenceOf(begin, end)) {
      // A fence closes only on the same mark at no less than its length, so three backticks inside
      // a fence of four leave it open. Lines inside a fence are code and keep all their marks.
      if (!fence.first)
        fence = *f;
      else if (f->first == fence.first && f->second >= fence.second)
        fence = {0, 0};
    } else if (!fence.first && !isThematicBreak(begin, end)) {
      int levels = 0;
      const char* p = begin;
      // Each turn reads one container mark. With a limit of 2, "> > > - x" is cut from the third
      // mark up to the text and becomes "> > x".
      while (p < end) {
        while (p < end && isBlank(*p)) ++p;
        if (p >= end) break;
        const char* mark = p;
        if (*p == '>') {
          ++p;
        } else if ((*p == '-' || *p == '+' || *p == '*') && (p + 1 == end || isBlank(p[1]))) {
          ++p;
        } else if (*p >= '0' && *p <= '9') {
          const char* d = p;
          while (d < end && d - p < 9 && *d >= '0' && *d <= '9') ++d;
          // A number is a list mark only with a blank or the line's end after its dot or bracket:
          // "12. a" counts as a level, "12.5" ends the scan.
          if (d < end && (*d == '.' || *d == ')') && (d + 1 == end || isBlank(d[1])))
            p = d + 1;
          else
            break;
        } else {
          break;
        }
        if (++levels > maxLevels && cutFrom < 0) cutFrom = mark - utf8.constData();
        // The marks past the limit go up to the line's text, with the blanks between them.
        if (cutFrom >= 0) {
          while (p < end && isBlank(*p)) ++p;
          cutTo = p - utf8.constData();
        }
      }
    }
    if (cutFrom >= 0) {
      // The first cut copies all earlier lines at once; from then on each line is appended, cut or
      // whole.
      if (out.isEmpty()) out = utf8.left(lineStart);
      out += utf8.mid(lineStart, cutFrom - lineStart);
      out += utf8.mid(cutTo, lineEnd - cutTo);
    } else if (!out.isEmpty()) {
      out += utf8.mid(lineStart, lineEnd - lineStart);
    }
    // A line feed is written back only where the source had one, which keeps the number of lines
    // the same.
    if (lineEnd < utf8.size() && !out.isEmpty()) out += '\n';
    lineStart = lineEnd + 1;
  }
  return out.isEmpty() ? utf8 : out;
}

namespace {

Parsed parse(const QByteArray& raw) {
  const QByteArray utf8 = boundMarkdownNesting(raw, kMaxMarkdownLineNesting);
  // The extensions must be registered before they can be found by name; calling this again does no
  // harm.
  cmark_gfm_core_extensions_ensure_registered();
  Parsed p;
  p.parser.reset(cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES));
  for (const char* name : {"table", "tasklist", "strikethrough", "autolink"}) {
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(p.parser.get(), ext);
    }
  }
  cmark_parser_feed(p.parser.get(), utf8.constData(), size_t(utf8.size()));
  // Finishing hands over a tree the caller must free, hence the second owner in Parsed.
  p.doc.reset(cmark_parser_finish(p.parser.get()));
  return p;
}

}  // namespace

std::vector<MarkdownBlock> splitTopLevelBlocks(const QString& text) {
  const QStringList lines = linesOf(text);
  Parsed p = parse(text.toUtf8());
  // covered marks lines that belong to some node; shared marks lines that every block needs to
  // resolve its references.
  std::vector<bool> covered(size_t(lines.size()), false);
  std::vector<bool> shared(size_t(lines.size()), false);
  struct Span {
    int first, last;  // 0-based, inclusive
    std::optional<QString> tag;
  };
  std::vector<Span> spans;
  for (cmark_node* n = cmark_node_first_child(p.doc.get()); n; n = cmark_node_next(n)) {
    // cmark counts lines from 1. Both ends are clamped, so the indexing below stays inside the
    // list.
    const int first = std::max(cmark_node_get_start_line(n) - 1, 0);
    const int end = std::min(cmark_node_get_end_line(n) - 1, int(lines.size()) - 1);
    if (end < first) continue;
    int last = end;
    // A container's span may run over the blank lines after it.
    while (last > first && lines[last].trimmed().isEmpty()) --last;
    if (last < first) continue;
    // Runs to the untrimmed end, while the block's own span stops at its last line with text.
    for (int i = first; i <= end; ++i) covered[size_t(i)] = true;
    // A footnote definition makes no block of its own; its lines are appended to every block.
    if (cmark_node_get_type(n) == CMARK_NODE_FOOTNOTE_DEFINITION) {
      for (int i = first; i <= last; ++i) shared[size_t(i)] = true;
      continue;
    }
    spans.push_back({first, last, tagOf(n)});
  }
  // Lines no block covers are link-reference definitions (or blank).
  for (int i = 0; i < lines.size(); ++i) {
    if (!covered[size_t(i)] && !lines[i].trimmed().isEmpty()) shared[size_t(i)] = true;
  }
  // Restores source order whatever order the tree lists its nodes in.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
  QStringList definitions;
  for (int i = 0; i < lines.size(); ++i) {
    if (shared[size_t(i)]) definitions << lines[i];
  }
  std::vector<MarkdownBlock> blocks;
  for (const Span& s : spans) {
    QString body = lines.mid(s.first, s.last - s.first + 1).join('\n');
    // Blocks are parsed separately later on, so each carries all definitions. They come after the
    // body, which leaves its line positions alone, and the empty line keeps them from joining its
    // last paragraph.
    if (!definitions.isEmpty()) body += "\n\n" + definitions.join('\n');
    blocks.push_back({s.first + 1, s.tag, body});
  }
  return blocks;
}

// ---------------------------------------------------------------- heading numbers

namespace {

// Offsets count QString characters in the whole text; lineEnd leaves out the line's ending, a
// carriage return included.
struct HeadingLine {
  int level;
  int lineStart;
  int lineEnd;
};

const QRegularExpression& headingHead() {
  static const QRegularExpression re("^(#{1,3})[ \\t]");
  return re;
}

// Picks the form an existing number must have to be replaced. A level 1 number needs its dot, and
// a lone number below level 1 has at most three digits, so "## 2024 Review" keeps its year.
const QRegularExpression& oldNumber(int level, int parts) {
  static const QRegularExpression top("^\\d+\\.[ \\t]+");
  static const QRegularExpression one("^\\d{1,3}[ \\t]+");
  static const QRegularExpression two("^\\d+(?:\\.\\d+){1}\\.?[ \\t]+");
  static const QRegularExpression three("^\\d+(?:\\.\\d+){2}\\.?[ \\t]+");
  if (level == 1) return top;
  return parts <= 1 ? one : parts == 2 ? two : three;
}

std::vector<HeadingLine> scanHeadings(const QString& text) {
  const QStringList raw = text.split('\n');
  std::vector<int> offsets;
  int at = 0;
  for (const QString& l : raw) {
    offsets.push_back(at);
    // One more for the line feed. The raw lines keep their carriage returns, so the offsets fit
    // the text.
    at += int(l.size()) + 1;
  }
  std::vector<HeadingLine> out;
  for (const MarkdownBlock& b : splitTopLevelBlocks(text)) {
    if (!b.tag || b.tag->size() != 2 || !b.tag->startsWith('h')) continue;
    const int level = b.tag->at(1).digitValue();
    // Also drops "hr", which passes the test above but has no digit in second place.
    if (level < 1 || level > 3) continue;
    const int index = b.startLine - 1;
    if (index < 0 || index >= raw.size()) continue;
    QString line = raw[index];
    if (line.endsWith('\r')) line.chop(1);
    const auto m = headingHead().match(line);
    // Headings underlined with "=" or "-" have a level but no leading marks, and are passed over
    // here.
    if (!m.hasMatch() || m.capturedLength(1) != level) continue;
    out.push_back({level, offsets[size_t(index)], offsets[size_t(index)] + int(line.size())});
  }
  return out;
}

int skipBlanks(const QString& text, int i, int end) {
  while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i;
}

}  // namespace

std::vector<HeadingEdit> planHeadingNumbers(const QString& text) {
  const std::vector<HeadingLine> headings = scanHeadings(text);
  if (headings.empty()) return {};
  int base = 3;
  // The highest level in use starts the numbering: a text whose headings begin at level 2 numbers
  // them 1, 2, 3 and not 0.1, 0.2.
  for (const auto& h : headings) base = std::min(base, h.level);
  int counter[4] = {0, 0, 0, 0};
  std::vector<HeadingEdit> edits;
  for (const auto& h : headings) {
    const int L = h.level;
    counter[L] += 1;
    for (int i = L + 1; i <= 3; ++i) counter[i] = 0;
    // Fills levels that were skipped: a level 3 heading straight after the first level 1 heading
    // becomes 1.1.1, and a level 2 heading after that 1.2.
    for (int i = base; i < L; ++i) {
      if (counter[i] == 0) counter[i] = 1;
    }
    QStringList parts;
    for (int i = base; i <= L; ++i) parts << QString::number(counter[i]);
    const QString prefix = QString(L, '#') + " " + parts.join('.') + (L == 1 ? "." : "") + " ";
    int content = h.lineStart;
    while (content < h.lineEnd && text[content] == '#') ++content;
    content = skipBlanks(text, content, h.lineEnd);
    const auto m = oldNumber(L, L - base + 1).match(text.mid(content, h.lineEnd - content));
    // The edit takes in the old number, so numbers do not pile up: in "## 3 Intro" the range is
    // "## 3 ", replaced by "## 1 " for a first heading at base level 2.
    if (m.hasMatch()) content = skipBlanks(text, content + int(m.capturedLength()), h.lineEnd);
    edits.push_back({h.lineStart, content, prefix, L});
  }
  return edits;
}

QString applyEdits(const QString& text, const std::vector<HeadingEdit>& edits) {
  if (edits.empty()) return text;
  std::vector<HeadingEdit> sorted = edits;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const HeadingEdit& a, const HeadingEdit& b) { return a.replaceStart < b.replaceStart; });
  QString out;
  int c = 0;
  for (const auto& e : sorted) {
    // Edits that overlap one already applied, run backwards or reach past the text are skipped; c
    // is the end of what has been consumed.
    if (e.replaceStart < c || e.replaceEnd < e.replaceStart || e.replaceEnd > text.size()) continue;
    out += text.mid(c, e.replaceStart - c);
    out += e.prefix;
    c = e.replaceEnd;
  }
  out += text.mid(c);
  return out;
}

// Expects edits in ascending order, as planned. When "# " at 0 becomes "# 1. ", offset 4 moves to
// 7, offset 1 inside the replaced part goes to 5, the end of the new prefix, and offset 0 stays.
int shiftOffset(int offset, const std::vector<HeadingEdit>& edits) {
  if (offset < 0) return -1;
  int d = 0;
  for (const auto& e : edits) {
    const int delta = int(e.prefix.size()) - (e.replaceEnd - e.replaceStart);
    if (e.replaceEnd <= offset) {
      d += delta;
    } else if (e.replaceStart < offset) {
      return d + e.replaceStart + int(e.prefix.size());
    }
  }
  return offset + d;
}

// Gives 0 when there are no edits; otherwise the smallest level number among them.
int headingBaseLevel(const std::vector<HeadingEdit>& edits) {
  if (edits.empty()) return 0;
  int base = edits.front().level;
  for (const auto& e : edits) base = std::min(base, e.level);
  return base;
}

namespace detail {
// Returns only the distance, from edits that end at or before the position; one that straddles it
// adds nothing, unlike in shiftOffset.
int shiftBy(int position, const std::vector<HeadingEdit>& edits) {
  int d = 0;
  for (const auto& e : edits) {
    if (e.replaceEnd <= position) d += int(e.prefix.size()) - (e.replaceEnd - e.replaceStart);
  }
  return d;
}
}  // namespace detail

}  // namespace vostrel::app

namespace vostrel::app {

QString markdownToPlainText(const QString& text) {
  Parsed p = parse(text.toUtf8());
  if (!p.doc) return text;
  // Width 0: lines break where the text breaks them, not at a column.
  std::unique_ptr<char, void (*)(void*)> out(cmark_render_plaintext(p.doc.get(), CMARK_OPT_DEFAULT, 0), free);
  // The rendered buffer is a C allocation, released with free. If parsing or rendering gives
  // nothing, the Markdown itself is returned.
  return out ? QString::fromUtf8(out.get()).trimmed() : text;
}

}  // namespace vostrel::app
