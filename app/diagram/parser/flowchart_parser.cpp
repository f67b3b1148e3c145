/*
 * Reads flowchart text into nodes, edges and subgraphs. parse() finds the line that names the
 * diagram, takes the direction from it and hands the later statements in turn to parseStatement(),
 * which picks a handler by the first word. Lines with arrows are cut at the places findArrows()
 * gives; the parts between become nodes and the arrows edges. The handlers share the node list
 * with its index, the stack of open subgraphs and the class tables. Source order matters: a
 * subgraph's id counts as one only after its opening line, and a style needs its node, while
 * classes are applied at the end.
 */
#include "app/diagram/parser/flowchart_parser.h"

#include <array>

#include "app/diagram/parser/kind_line.h"
#include "app/diagram/text/text_util.h"

namespace vostrel::app::diagram {
namespace {

struct ShapePattern {
  QRegularExpression re;
  NodeShape shape;
};

// The first match wins, so doubled and mixed brackets stand before the single ones: "A((x))" also
// fits the rounded pattern, which would give the label "(x)".
const std::vector<ShapePattern>& shapePatterns() {
  static const std::vector<ShapePattern> table = {
      {pattern("^(" DIAGRAM_ID "+)\\(\\((.+)\\)\\)$"), NodeShape::circle},
      {pattern("^(" DIAGRAM_ID "+)\\{\\{(.+)\\}\\}$"), NodeShape::hexagon},
      {pattern("^(" DIAGRAM_ID "+)\\[\\[(.+)\\]\\]$"), NodeShape::subroutine},
      {pattern("^(" DIAGRAM_ID "+)\\[\\((.+)\\)\\]$"), NodeShape::cylinder},
      {pattern("^(" DIAGRAM_ID "+)\\(\\[(.+)\\]\\)$"), NodeShape::stadium},
      {pattern("^(" DIAGRAM_ID "+)\\[/(.+)/\\]$"), NodeShape::parallelogram},
      {pattern("^(" DIAGRAM_ID "+)\\[\\\\(.+)\\\\\\]$"), NodeShape::parallelogramAlt},
      {pattern("^(" DIAGRAM_ID "+)\\[/(.+)\\\\\\]$"), NodeShape::trapezoid},
      {pattern("^(" DIAGRAM_ID "+)\\[\\\\(.+)/\\]$"), NodeShape::trapezoidAlt},
      {pattern("^(" DIAGRAM_ID "+)>(.+)\\]$"), NodeShape::asymmetric},
      {pattern("^(" DIAGRAM_ID "+)\\[(.+)\\]$"), NodeShape::rectangle},
      {pattern("^(" DIAGRAM_ID "+)\\((.+)\\)$"), NodeShape::roundedRect},
      {pattern("^(" DIAGRAM_ID "+)\\{(.+)\\}$"), NodeShape::diamond},
  };
  return table;
}

bool isLineTerminator(QChar c) {
  const char16_t u = c.unicode();
  return u == '\n' || u == '\r' || u == 0x2028 || u == 0x2029;
}

// The arrow tokens in the order they are tried at one position.
qsizetype arrowTokenAt(const QString& s, qsizetype i) {
  // Where one token begins another, the longer comes first: "====" tried after "===" would leave a
  // stray "=".
  static constexpr std::array<std::u16string_view, 7> fixed = {u"==>", u"-->",  u"---->", u"---",
                                                               u"...", u"====", u"==="};
  const QStringView rest = QStringView(s).mid(i);
  for (auto token : fixed)
    if (rest.startsWith(QStringView(token.data(), qsizetype(token.size())))) return qsizetype(token.size());
  // "-", any one character, "->"
  if (rest.size() >= 4 && rest[0] == u'-' && !isLineTerminator(rest[1])) {
    qsizetype width = 1;
    // A character outside the BMP takes two units, so the token is 5 long instead of the 4 of
    // "-.->".
    if (rest[1].isHighSurrogate() && rest.size() >= 5 && rest[2].isLowSurrogate()) width = 2;
    if (rest.size() >= 3 + width && rest[1 + width] == u'-' && rest[2 + width] == u'>') return 3 + width;
  }
  return 0;
}

ArrowType arrowTypeOf(const QString& token) {
  // Letters are tested before ">": "-x->" holds both and is a cross.
  if (token.contains(u'x')) return ArrowType::cross;
  if (token.contains(u'o')) return ArrowType::circle;
  if (token.contains(u'>')) return ArrowType::arrow;
  return ArrowType::none;
}

LineType lineTypeOf(const QString& token) {
  if (token.contains(u'=')) return LineType::thick;
  if (token.contains(u'.')) return LineType::dotted;
  return LineType::solid;
}

// An arrow with its label inside: "A-- text -->B", "A== text ==>B", "A-. text .->B". At `i` stands the
// opening half; the closing half is the first of its closers after some text. Gives the token the two
// halves spell together and the end of the closer, or nothing.
struct LabelledArrow {
  QString token;
  QString label;
  qsizetype end = 0;
};
// The next place of each closer, remembered across one line's scan so a line of openers without a closer
// costs linear time: a search that found nothing, or found a place still ahead, answers every later start.
struct CloserCache {
  std::array<std::array<qsizetype, 4>, 3> found{};  // -1: none at or after `from`
  std::array<std::array<qsizetype, 4>, 3> from{};
  // -2 means not searched yet; it differs from -1, which in `found` records a search without a
  // hit.
  CloserCache() {
    for (auto& row : from) row.fill(-2);
  }
};

// In "A-- yes -->B" the opener is at 1, the text starts at 3 and "-->" is found at 8, giving label
// "yes", end 11 and token "---->", from which the arrow and line types are later read. The cache
// belongs to one line and needs calls with rising `i`, since a missing closer is not searched for
// again.
std::optional<LabelledArrow> labelledArrowAt(const QString& s, qsizetype i, CloserCache& cache) {
  struct Form {
    std::u16string_view opener;
    std::array<std::u16string_view, 4> closers;
  };
  static constexpr std::array<Form, 3> forms = {{
      {u"--", {u"-->", u"---", u"--x", u"--o"}},
      {u"==", {u"==>", u"===", u"==x", u"==o"}},
      {u"-.", {u".->", u".-x", u".-o", u".-"}},
  }};
  const QStringView rest = QStringView(s).mid(i);
  for (size_t f = 0; f < forms.size(); ++f) {
    const Form& form = forms[f];
    const QStringView opener(form.opener.data(), qsizetype(form.opener.size()));
    if (!rest.startsWith(opener)) continue;
    const qsizetype textStart = i + opener.size();
    // "A---B" and "A==>B" are plain arrows, found before this is tried; "A--- x" is no opener.
    if (textStart >= s.size() || s[textStart] == opener.back() || s[textStart] == u'>') continue;
    std::optional<LabelledArrow> best;
    qsizetype bestAt = s.size();
    for (size_t c = 0; c < form.closers.size(); ++c) {
      const QStringView closer(form.closers[c].data(), qsizetype(form.closers[c].size()));
      qsizetype& found = cache.found[f][c];
      qsizetype& searchedFrom = cache.from[f][c];
      if (searchedFrom == -2 || (found >= 0 && found < textStart + 1)) {
        // One past the text's start, so at least one character stands between the halves.
        found = QStringView(s).indexOf(closer, textStart + 1);
        searchedFrom = textStart + 1;
      }
      const qsizetype at = found;
      // The nearest closer wins; at the same place the one listed first does, so ".->" is
      // preferred to ".-".
      if (at < 0 || at >= bestAt) continue;
      const QString label = s.mid(textStart, at - textStart).trimmed();
      if (label.isEmpty() || label.contains(u'|')) continue;
      best = LabelledArrow{opener.toString() + closer.toString(), label, at + closer.size()};
      bestAt = at;
    }
    if (best) return best;
  }
  return std::nullopt;
}

qsizetype skipWs(const QString& s, qsizetype i) {
  while (i < s.size() && isWs(s[i])) ++i;
  return i;
}

}  // namespace

std::optional<MermaidDiagramData> FlowchartParser::parse(const QStringList& lines) {
  if (lines.isEmpty()) return std::nullopt;
  // Without a recognised kind line the first line is taken for it. Lines before the kind line are
  // not read.
  const qsizetype kind = kindLineIndex(lines).value_or(0);
  // "graph TD; A-->B;" holds statements after the kind on its own line.
  QStringList head = splitStatements(lines[kind], true);
  // The first piece names the kind and direction; lower case lets "TD" match. If no direction
  // matches, direction_ keeps its value.
  const QString kindLine = head.isEmpty() ? QString() : head.takeFirst().toLower();
  if (kindLine.contains(u" td") || kindLine.contains(u" tb"))
    direction_ = DiagramDirection::topToBottom;
  else if (kindLine.contains(u" bt"))
    direction_ = DiagramDirection::bottomToTop;
  else if (kindLine.contains(u" lr"))
    direction_ = DiagramDirection::leftToRight;
  else if (kindLine.contains(u" rl"))
    direction_ = DiagramDirection::rightToLeft;
  for (const QString& statement : head) parseStatement(statement);
  for (qsizetype i = kind + 1; i < lines.size(); ++i)
    for (const QString& statement : splitStatements(lines[i], true)) parseStatement(statement);
  // Must follow the last statement, so a class line may come before its nodes and its classDef.
  applyClassStyles();
  MermaidStyle style;
  style.classStyles = classDefs_;
  // The lists are moved out while nodeIndex_ keeps its positions in them, so a parser object
  // serves one parse.
  return MermaidDiagramData(DiagramType::flowchart, std::move(nodes_), std::move(edges_), direction_,
                            std::move(finished_), std::move(style), std::nullopt);
}

void FlowchartParser::parseStatement(const QString& raw) {
  const QString line = raw.trimmed();
  if (line.isEmpty()) return;
  // The blank after each keyword and the whole-line test for "end" keep ids such as "classes" and
  // "endpoint" nodes. A class, classDef or style line that does not fit its pattern is dropped,
  // not tried as a node.
  if (line.startsWith(u"classDef "))
    parseClassDef(line);
  else if (line.startsWith(u"class "))
    parseClassAssignment(line);
  else if (line.startsWith(u"style "))
    parseStyle(line);
  else if (line.startsWith(u"subgraph "))
    parseSubgraphStart(line);
  else if (line == u"end")
    parseSubgraphEnd();
  else
    parseNodeOrEdge(line);
}

std::vector<FlowchartParser::Arrow> FlowchartParser::findArrows(const QString& s) {
  // A hand scanner in place of a pattern with blanks around the token: the blanks only widen the match,
  // and the parts between arrows are trimmed anyway, so scanning from each token start gives the same
  // arrows in linear time.
  std::vector<qsizetype> nextPipe(size_t(s.size()) + 1, s.size());
  for (qsizetype i = s.size() - 1; i >= 0; --i) nextPipe[size_t(i)] = s[i] == u'|' ? i : nextPipe[size_t(i) + 1];
  std::vector<Arrow> arrows;
  qsizetype i = 0;
  int depth = 0;  // brackets of a node's label, where a labelled arrow's halves are text
  CloserCache closers;
  while (i < s.size()) {
    const qsizetype length = arrowTokenAt(s, i);
    if (length == 0) {
      if (depth == 0)
        if (auto labelled = labelledArrowAt(s, i, closers)) {
          Arrow arrow;
          arrow.start = i;
          arrow.token = std::move(labelled->token);
          arrow.label = std::move(labelled->label);
          arrow.end = skipWs(s, labelled->end);
          arrows.push_back(std::move(arrow));
          i = arrows.back().end;
          continue;
        }
      const char16_t c = s[i].unicode();
      if (c == u'[' || c == u'(' || c == u'{') ++depth;
      // The ">" that opens "A>text]" is not counted, so its "]" arrives at depth 0 and must not
      // push it below.
      if ((c == u']' || c == u')' || c == u'}') && depth > 0) --depth;
      ++i;
      continue;
    }
    Arrow arrow;
    arrow.start = i;
    arrow.token = s.mid(i, length);
    qsizetype j = skipWs(s, i + length);
    // In "A-->|yes|B" the token is at 1 and the pipes at 4 and 8, so the label is "yes" and the
    // arrow ends at 9. A pipe that is never closed stays outside the arrow, as text of the next
    // part.
    if (j < s.size() && s[j] == u'|') {
      const qsizetype close = nextPipe[size_t(j) + 1];
      if (close < s.size()) {
        arrow.label = s.mid(j + 1, close - j - 1);
        j = skipWs(s, close + 1);
      }
    }
    arrow.end = j;
    arrows.push_back(std::move(arrow));
    i = j;
  }
  return arrows;
}

// Takes the leading letters, digits and underscores: "A[Start]" gives "A". A part that begins with
// something else is its own id, so an edge end has a non-empty key.
QString FlowchartParser::extractId(const QString& part) {
  qsizetype n = 0;
  while (n < part.size()) {
    const QChar c = part[n];
    if (c.isHighSurrogate() && n + 1 < part.size()) {
      const char32_t cp = QChar::surrogateToUcs4(c, part[n + 1]);
      if (!(QChar::isLetter(cp) || QChar::isNumber(cp))) break;
      n += 2;
      continue;
    }
    if (!(c.isLetter() || c.isNumber() || c == u'_')) break;
    ++n;
  }
  return n == 0 ? part : part.left(n);
}

// Gives nothing for text that is neither a shape nor a bare id, such as "A & B"; on edge lines
// parseNodeOrEdge() then falls back on the key from extractId().
std::optional<MermaidNode> FlowchartParser::parseNode(const QString& raw) {
  const QString text = raw.trimmed();
  if (text.isEmpty()) return std::nullopt;
  for (const auto& p : shapePatterns()) {
    const auto m = p.re.match(text);
    if (!m.hasMatch()) continue;
    MermaidNode node;
    node.id = m.captured(1);
    QString label = m.captured(2);
    label.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    label.replace(QStringLiteral("\\'"), QStringLiteral("'"));
    node.label = std::move(label);
    node.shape = p.shape;
    return node;
  }
  static const QRegularExpression bare = pattern("^(" DIAGRAM_ID "+)$");
  if (bare.match(text).hasMatch()) {
    MermaidNode node;
    node.id = text;
    // A label equal to the id marks a node without text of its own, which shouldUpdateNode()
    // checks.
    node.label = text;
    return node;
  }
  return std::nullopt;
}

MermaidNode FlowchartParser::bareNode(const QString& id) {
  MermaidNode node;
  node.id = id;
  node.label = id;
  return node;
}

// Lets a fuller mention replace a poorer one on edge lines. After "A-->B", "A[Start]" replaces A,
// whose label was just its id; a later "A[Other]" does not, as A has a label and both shapes are
// rectangles.
bool FlowchartParser::shouldUpdateNode(const MermaidNode& existing, const MermaidNode& incoming) {
  if (existing.label == existing.id && incoming.label != incoming.id) return true;
  return existing.shape == NodeShape::rectangle && incoming.shape != NodeShape::rectangle;
}

// The pointer leads into nodes_, so the next putNode() that adds a node may invalidate it.
MermaidNode* FlowchartParser::findNode(const QString& id) {
  auto it = nodeIndex_.constFind(id);
  return it == nodeIndex_.constEnd() ? nullptr : &nodes_[*it];
}

void FlowchartParser::putNode(MermaidNode node) {
  if (MermaidNode* existing = findNode(node.id)) {
    *existing = std::move(node);
    return;
  }
  nodeIndex_.insert(node.id, nodes_.size());
  nodes_.push_back(std::move(node));
}

// The set answers whether an id is known and the list keeps first-seen order. Only the innermost
// open subgraph is touched; the one around it gets the members when it ends.
void FlowchartParser::trackNodeForSubgraph(const QString& id) {
  if (!open_ || open_->memberSet.contains(id)) return;
  open_->memberSet.insert(id);
  open_->members.push_back(id);
}

void FlowchartParser::parseNodeOrEdge(const QString& line) {
  const std::vector<Arrow> arrows = findArrows(line);
  QStringList parts;
  qsizetype from = 0;
  for (const Arrow& a : arrows) {
    const QString part = line.mid(from, a.start - from).trimmed();
    if (!part.isEmpty()) parts.push_back(part);
    from = a.end;
  }
  const QString last = line.mid(from).trimmed();
  if (!last.isEmpty()) parts.push_back(last);

  if (arrows.empty() || parts.size() <= 1) {
    // Alone on its line a node replaces an earlier one without asking shouldUpdateNode(). The id
    // is copied first because the node is moved away.
    if (auto node = parseNode(line); node && !subgraphIds_.contains(node->id)) {
      const QString id = node->id;
      putNode(std::move(*node));
      trackNodeForSubgraph(id);
    }
    return;
  }

  QStringList keys;
  for (const QString& part : parts) keys.push_back(extractId(part));
  for (qsizetype i = 0; i < parts.size(); ++i) {
    // A subgraph's id can be an edge end but must not become a node.
    if (!subgraphIds_.contains(keys[i])) {
      if (auto node = parseNode(parts[i])) {
        const QString id = node->id;
        MermaidNode* existing = findNode(id);
        if (!existing || shouldUpdateNode(*existing, *node)) putNode(std::move(*node));
        trackNodeForSubgraph(id);
      } else {
        // A part that declares nothing ("A & B", "A:::hot") still names an edge end: the id alone
        // is a node, as a bare mention would be, so the edge has both its ends.
        if (!findNode(keys[i])) putNode(bareNode(keys[i]));
        trackNodeForSubgraph(keys[i]);
      }
    }
    // "A-->B-->C" has three parts and two arrows: arrow 0 joins A and B, arrow 1 joins B and C.
    if (size_t(i) < arrows.size() && i + 1 < parts.size()) {
      const Arrow& a = arrows[size_t(i)];
      MermaidEdge edge;
      edge.from = keys[i];
      edge.to = keys[i + 1];
      edge.label = a.label;
      edge.arrowType = arrowTypeOf(a.token);
      edge.lineType = lineTypeOf(a.token);
      edge.isSubgraphEdge = subgraphIds_.contains(keys[i]) || subgraphIds_.contains(keys[i + 1]);
      edges_.push_back(std::move(edge));
    }
  }
}

void FlowchartParser::parseSubgraphStart(const QString& line) {
  const QString rest = line.mid(9).trimmed();
  if (open_) enclosing_.push_back(std::move(*open_));  // replaced below: no copy of its members is needed
  static const QRegularExpression titled = pattern("^(" DIAGRAM_ID "+)" DIAGRAM_WS "*\\[(.+)\\]$");
  static const QRegularExpression words = pattern(DIAGRAM_WS "+");
  OpenSubgraph sub;
  // "s1 [My title]" gives id "s1" and title "My title"; without brackets, "My group" gives id "My"
  // and the whole text as title.
  if (const auto m = titled.match(rest); m.hasMatch()) {
    sub.id = m.captured(1);
    sub.title = m.captured(2);
  } else {
    sub.id = rest.split(words).front();
    sub.title = rest;
  }
  subgraphIds_.insert(sub.id);
  open_ = std::move(sub);
  deepest_ = std::max(deepest_, int(enclosing_.size()) + 1);
}

// A surplus "end" is ignored. An inner subgraph finishes before the one around it, so finished_
// lists children before parents, and its members are also handed to the outer one.
void FlowchartParser::parseSubgraphEnd() {
  if (!open_) return;
  finished_.push_back(Subgraph{open_->id, open_->title, open_->members});
  if (enclosing_.empty()) {
    open_.reset();
    return;
  }
  OpenSubgraph outer = std::move(enclosing_.back());
  enclosing_.pop_back();
  outer.members += open_->members;  // no check for repeats
  outer.memberSet.unite(open_->memberSet);
  open_ = std::move(outer);
}

void FlowchartParser::parseClassDef(const QString& line) {
  static const QRegularExpression re = pattern("classDef" DIAGRAM_WS "+(" DIAGRAM_ID "+)" DIAGRAM_WS "+(.+)");
  if (const auto m = re.match(line); m.hasMatch()) classDefs_[m.captured(1)] = parseStyleString(m.captured(2));
}

void FlowchartParser::parseClassAssignment(const QString& line) {
  static const QRegularExpression re =
      pattern("class" DIAGRAM_WS "+(" DIAGRAM_NOT_WS "+)" DIAGRAM_WS "+(" DIAGRAM_ID "+)");
  const auto m = re.match(line);
  if (!m.hasMatch()) return;
  const QString className = m.captured(2);
  for (const QString& piece : m.captured(1).split(u',')) {
    const QString id = piece.trimmed();
    // A second class for the same id overwrites the name in its old place, so the last one holds.
    if (auto it = assignmentIndex_.constFind(id); it != assignmentIndex_.constEnd()) {
      classAssignments_[*it].second = className;
    } else {
      assignmentIndex_.insert(id, classAssignments_.size());
      classAssignments_.emplace_back(id, className);
    }
  }
}

void FlowchartParser::parseStyle(const QString& line) {
  static const QRegularExpression re = pattern("style" DIAGRAM_WS "+(" DIAGRAM_ID "+)" DIAGRAM_WS "+(.+)");
  const auto m = re.match(line);
  if (!m.hasMatch()) return;
  // Applied at once, unlike classes: a node not yet declared gets nothing, and a class assigned to
  // the node is applied later by applyClassStyles().
  if (MermaidNode* node = findNode(m.captured(1))) *node = node->copyWith({.style = parseStyleString(m.captured(2))});
}

void FlowchartParser::applyClassStyles() {
  for (const auto& [id, className] : classAssignments_) {
    MermaidNode* node = findNode(id);
    auto def = classDefs_.find(className);
    if (!node || def == classDefs_.end()) continue;
    *node = node->copyWith({.style = def->second, .className = className});
  }
}

// "fill:#f9f,stroke-width:2px" gives fill 0xFFFF99FF and width 2; a width that parseReal() rejects
// becomes 1.
NodeStyle FlowchartParser::parseStyleString(const QString& text) {
  NodeStyle style;
  // Cleared so that a colour the text does not name, or one parseColor() cannot read, stays
  // absent.
  style.fillColor.reset();
  style.strokeColor.reset();
  style.textColor.reset();
  for (const QString& piece : text.split(u',')) {
    const QStringList halves = piece.split(u':');
    if (halves.size() != 2) continue;
    const QString key = halves[0].trimmed();
    const QString value = halves[1].trimmed();
    if (key == u"fill")
      style.fillColor = parseColor(value);
    else if (key == u"stroke")
      style.strokeColor = parseColor(value);
    else if (key == u"stroke-width")
      style.strokeWidth = parseReal(QString(value).remove(QStringLiteral("px"))).value_or(1.0);
    else if (key == u"color")
      style.textColor = parseColor(value);
  }
  return style;
}

std::optional<Argb> FlowchartParser::parseColor(const QString& value) {
  if (value.startsWith(u'#') && (value.size() == 4 || value.size() == 7 || value.size() == 9)) {
    const QString digits = value.mid(1);
    // With hex digits only, and at most eight, toUInt() below cannot fail or overflow.
    for (QChar c : digits) {
      const char16_t u = c.unicode();
      if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))) return std::nullopt;
    }
    bool ok = false;
    if (digits.size() == 3) {
      QString doubled;
      // Each digit is doubled: "#f9f" becomes "ff99ff", then 0xFFFF99FF.
      for (QChar c : digits) doubled += QString(2, c);
      return Argb(0xFF000000u | doubled.toUInt(&ok, 16));
    }
    const uint rgb = digits.toUInt(&ok, 16);
    // Six digits are made opaque; eight fill the whole value, with the first two as alpha.
    return digits.size() == 6 ? Argb(0xFF000000u | rgb) : Argb(rgb);
  }
  static const std::map<QString, Argb> names = {
      {QStringLiteral("red"), 0xFFFF0000},       {QStringLiteral("green"), 0xFF00FF00},
      {QStringLiteral("blue"), 0xFF0000FF},      {QStringLiteral("white"), 0xFFFFFFFF},
      {QStringLiteral("black"), 0xFF000000},     {QStringLiteral("yellow"), 0xFFFFFF00},
      {QStringLiteral("orange"), 0xFFFFA500},    {QStringLiteral("purple"), 0xFF800080},
      {QStringLiteral("pink"), 0xFFFFC0CB},      {QStringLiteral("cyan"), 0xFF00FFFF},
      {QStringLiteral("gray"), 0xFF808080},      {QStringLiteral("grey"), 0xFF808080},
      {QStringLiteral("lightgray"), 0xFFD3D3D3}, {QStringLiteral("lightgrey"), 0xFFD3D3D3},
      {QStringLiteral("darkgray"), 0xFFA9A9A9},  {QStringLiteral("darkgrey"), 0xFFA9A9A9},
  };
  auto it = names.find(value.toLower());
  if (it == names.end()) return std::nullopt;
  return it->second;
}

}  // namespace vostrel::app::diagram
