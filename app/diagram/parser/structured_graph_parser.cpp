/*
 * Builds nodes and edges from class, state and entity-relation texts, with the kind fixed at
 * construction. The parse loop first serves an open brace block, then direction lines, and hands
 * the rest to the reader for its kind. The readers go through node(), which finds or creates a
 * node by name, so a name may be used before it is declared. Class relations are matched by a
 * scanner that works on positions in the line, the other statements by regular expressions. A
 * reader that returns false ends the parse without a result.
 */
#include "app/diagram/parser/structured_graph_parser.h"

#include <array>

#include "app/diagram/text/text_util.h"

namespace vostrel::app::diagram {
namespace {

// Each end is handled by itself, so a quote on one side alone is removed too, and a lone quote
// becomes empty text.
QString unquote(QString text) {
  if (text.startsWith(u'"')) text.remove(0, 1);
  if (text.endsWith(u'"')) text.chop(1);
  return text;
}

// An o stands for zero and a brace for many, whichever side the token is on: }o is zero or more,
// |{ one or more, o| zero or one, and || exactly one.
std::optional<EdgeMarker> cardinality(const QString& token) {
  if (token.contains(u'{') || token.contains(u'}'))
    return token.contains(u'o') ? EdgeMarker::zeroOrMore : EdgeMarker::oneOrMore;
  return token.contains(u'o') ? EdgeMarker::zeroOrOne : EdgeMarker::exactlyOne;
}

// Positions precomputed once per line, so the relation scanner below answers every step in constant time
// and copies text only for the match it returns.
struct RelationScanner {
  // A start of -1 means the group is absent. A group that is present but empty has a real start
  // and length 0, and optionalText keeps the two apart.
  struct Span {
    qsizetype at = -1;
    qsizetype length = 0;
    bool present() const { return at >= 0; }
  };
  struct Match {
    Span left, leftMultiplicity, token, rightMultiplicity, right, label;
  };

  // A reference, not a copy: the line must outlive the scanner, because the spans are cut from it
  // at the end.
  const QString& s;
  qsizetype n;
  std::vector<qsizetype> runEnd;     // end of the run of name characters from i
  std::vector<qsizetype> wsEnd;      // first non-blank at or after i
  std::vector<qsizetype> nextQuote;  // first '"' at or after i

  // Each table has n + 1 entries with n meaning "none", so looking one place past the last
  // character needs no extra check. Filling from the right lets each entry reuse its neighbour:
  // for "ab c" wsEnd is 0, 1, 3, 3, 4.
  explicit RelationScanner(const QString& line) : s(line), n(line.size()) {
    runEnd.assign(size_t(n) + 1, n);
    wsEnd.assign(size_t(n) + 1, n);
    nextQuote.assign(size_t(n) + 1, n);
    for (qsizetype i = n - 1; i >= 0; --i) {
      runEnd[size_t(i)] = isNameChar(s[i]) ? runEnd[size_t(i) + 1] : i;
      wsEnd[size_t(i)] = isWs(s[i]) ? wsEnd[size_t(i) + 1] : i;
      nextQuote[size_t(i)] = s[i] == u'"' ? i : nextQuote[size_t(i) + 1];
    }
  }

  // `(?:\s*:\s*(.*))?$` at p.
  bool tail(qsizetype p, Match& m) const {
    // Blanks are accepted here when a colon follows them. Without a colon the name must end
    // exactly at the end of the line.
    const qsizetype q = wsEnd[size_t(p)];
    if (q < n && s[q] == u':') {
      // With nothing after the colon this is n, which gives a label that is present and empty.
      const qsizetype from = wsEnd[size_t(q) + 1];
      m.label = {from, n - from};
      return true;
    }
    // One Match is reused for every attempt, so a group that does not take part has to be reset or
    // it would keep the span of a failed try.
    m.label = {};
    return p == n;
  }

  // `\s*(NAME+)` followed by the tail. A shorter name would leave a name character, which the tail
  // cannot take, so only the whole run counts.
  bool rightClass(qsizetype b, Match& m) const {
    const qsizetype p = wsEnd[size_t(b)];
    if (p >= n || !isNameChar(s[p])) return false;
    const qsizetype q = runEnd[size_t(p)];
    m.right = {p, q - p};
    return tail(q, m);
  }

  // `(?:\s*"([^"]*)")?` then the right class.
  bool afterToken(qsizetype a, Match& m) const {
    const qsizetype j = wsEnd[size_t(a)];
    if (j < n && s[j] == u'"') {
      const qsizetype k = nextQuote[size_t(j) + 1];
      if (k < n) {
        m.rightMultiplicity = {j + 1, k - j - 1};
        if (rightClass(k + 1, m)) return true;
      }
    }
    // The quoted reading failed, so the optional group is given up and the class name is tried
    // right after the token.
    m.rightMultiplicity = {};
    return rightClass(a, m);
  }

  // `\s*(token)` in the order of the alternation, then the rest.
  bool token(qsizetype pos, Match& m) const {
    // The order decides ties. A --oB is tried with --o first and gives class B; with -- first it
    // would give a class named oB.
    static constexpr std::array<std::u16string_view, 14> tokens = {u"<|--", u"--|>", u"<|..", u"..|>", u"*--",
                                                                   u"--*",  u"o--",  u"--o",  u"<--",  u"-->",
                                                                   u"<..",  u"..>",  u"--",   u".."};
    const qsizetype p = wsEnd[size_t(pos)];
    if (p >= n) return false;
    // Every token starts with one of these five characters, so other positions are refused without
    // trying the list.
    if (const char16_t c = s[p].unicode(); c != '<' && c != '-' && c != '.' && c != '*' && c != 'o') return false;
    const QStringView rest = QStringView(s).mid(p);
    for (auto t : tokens) {
      const QStringView tv(t.data(), qsizetype(t.size()));
      if (!rest.startsWith(tv)) continue;
      m.token = {p, tv.size()};
      if (afterToken(p + tv.size(), m)) return true;
    }
    return false;
  }

  // In A "1" --> "n" B the left class ends at 1, the first multiplicity is the character at 3, the
  // token starts at 6, the second multiplicity is at 11 and the right class at 14. Ao--B is read
  // as class Ao with a plain --, while A o--B is class A with o--.
  std::optional<Match> match() const {
    if (n == 0 || !isNameChar(s[0])) return std::nullopt;
    Match m;
    // The left class is greedy: the longest run first, then shorter ones, as a backtracking match would.
    for (qsizetype e = runEnd[0]; e >= 1; --e) {
      m.left = {0, e};
      const qsizetype j = wsEnd[size_t(e)];
      // The left multiplicity needs at least one blank before its quote (j > e); the right one may
      // follow the token directly.
      if (j > e && j < n && s[j] == u'"') {
        const qsizetype k = nextQuote[size_t(j) + 1];
        if (k < n) {
          m.leftMultiplicity = {j + 1, k - j - 1};
          if (token(k + 1, m)) return m;
        }
      }
      m.leftMultiplicity = {};
      if (token(e, m)) return m;
    }
    return std::nullopt;
  }

  QString text(Span span) const { return s.mid(span.at, span.length); }
  std::optional<QString> optionalText(Span span) const {
    return span.present() ? std::optional<QString>(text(span)) : std::nullopt;
  }
};

}  // namespace

std::optional<StructuredGraphParser::Relation> StructuredGraphParser::matchClassRelation(const QString& line) {
  const RelationScanner scanner(line);
  const auto m = scanner.match();
  if (!m) return std::nullopt;
  return Relation{scanner.text(m->left),  scanner.optionalText(m->leftMultiplicity),
                  scanner.text(m->token), scanner.optionalText(m->rightMultiplicity),
                  scanner.text(m->right), scanner.optionalText(m->label)};
}

// The reference points into nodes_ and holds until the next call that adds a node, since growing
// the vector may move its elements. Finish with it, or copy what is needed, before asking for
// another node. Class nodes start with two compartments, entity nodes with one, and states with
// none.
MermaidNode& StructuredGraphParser::node(const QString& name) {
  if (auto it = index_.constFind(name); it != index_.constEnd()) return nodes_[*it];
  MermaidNode n;
  n.id = name;
  n.label = name;
  n.shape = kind_ == DiagramType::stateDiagram ? NodeShape::roundedRect : NodeShape::rectangle;
  if (kind_ == DiagramType::classDiagram) n.compartments = {QStringList(), QStringList()};
  if (kind_ == DiagramType::erDiagram) n.compartments = {QStringList()};
  // The size before the push is the position the new node will get, so this line must stay ahead
  // of push_back.
  index_.insert(name, nodes_.size());
  nodes_.push_back(std::move(n));
  return nodes_.back();
}

// All [*] sources share one start node and all [*] targets one end node, whatever their number.
// The reference is as short-lived as the one from node().
MermaidNode& StructuredGraphParser::pseudoState(bool start) {
  const QString id = start ? QStringLiteral("$state:start") : QStringLiteral("$state:end");
  if (auto it = index_.constFind(id); it != index_.constEnd()) return nodes_[*it];
  MermaidNode n;
  n.id = id;
  n.shape = start ? NodeShape::stateStart : NodeShape::stateEnd;
  index_.insert(id, nodes_.size());
  nodes_.push_back(std::move(n));
  return nodes_.back();
}

std::optional<MermaidDiagramData> StructuredGraphParser::parse(const QStringList& lines) {
  static const QRegularExpression kindLine(QStringLiteral("^(stateDiagram(?:-v2)?|classDiagram|erDiagram)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression direction = pattern("^direction" DIAGRAM_WS "+(TB|TD|BT|LR|RL)$");
  // Lines before the kind line are passed over. If there is no kind line, no statement is left and
  // the empty node list makes the result empty.
  qsizetype first = 0;
  while (first < lines.size() && !kindLine.match(lines[first].trimmed()).hasMatch()) ++first;
  QStringList statements;
  if (first < lines.size()) statements = splitStatements(lines[first], false).mid(1);  // after the kind
  for (qsizetype i = first + 1; i < lines.size(); ++i) statements += splitStatements(lines[i], false);
  for (const QString& line : statements) {
    // Inside a block nothing is interpreted: lines are collected until a } stands alone, and any
    // other brace ends the parse, so blocks cannot nest.
    if (openBlock_) {
      if (line == u"}") {
        if (!closeBlock()) return std::nullopt;
      } else if (line.contains(u'{') || line.contains(u'}')) {
        return std::nullopt;
      } else {
        blockLines_.push_back(line);
      }
      continue;
    }
    if (const auto m = direction.match(line); m.hasMatch()) {
      const QString d = m.captured(1);
      // TB and TD both end in the last branch. A later direction line replaces an earlier one.
      direction_ = d == u"BT"   ? DiagramDirection::bottomToTop
                   : d == u"LR" ? DiagramDirection::leftToRight
                   : d == u"RL" ? DiagramDirection::rightToLeft
                                : DiagramDirection::topToBottom;
      continue;
    }
    bool read = false;
    if (kind_ == DiagramType::stateDiagram)
      read = readState(line);
    else if (readDeclaration(line))
      read = true;
    else
      read = kind_ == DiagramType::classDiagram ? readClass(line) : readEr(line);
    if (!read) return std::nullopt;
  }
  // A block still open at the end of the text fails the parse as well.
  if (openBlock_ || nodes_.empty()) return std::nullopt;
  // Nodes and edges are moved out while index_ keeps its positions, which is why a parser must not
  // be used for a second parse.
  return MermaidDiagramData(kind_, std::move(nodes_), std::move(edges_), direction_, {}, MermaidStyle(), std::nullopt);
}

// A line such as class Foo["Some label"] { gives the name, the label and the brace, and the last
// two may be missing. The node is made even without a block. A repeated declaration without a
// label leaves the earlier label in place.
bool StructuredGraphParser::readDeclaration(const QString& line) {
  static const QRegularExpression classDecl =
      pattern("^class" DIAGRAM_WS "+(" DIAGRAM_NAME "+)(?:" DIAGRAM_WS "*\\[\"(.*)\"\\])?" DIAGRAM_WS "*(\\{)?$");
  static const QRegularExpression erDecl =
      pattern("^((?:\"[^\"]+\"|" DIAGRAM_NAME "+))(?:" DIAGRAM_WS "*\\[\"?(.*?)\"?\\])?" DIAGRAM_WS "*(\\{)?$");
  const auto m = (kind_ == DiagramType::classDiagram ? classDecl : erDecl).match(line);
  if (!m.hasMatch()) return false;
  const QString name = unquote(m.captured(1));
  MermaidNode& n = node(name);
  if (m.hasCaptured(2)) n.label = m.captured(2);
  if (m.hasCaptured(3)) {
    // The parse loop sees this name and sends the following lines to blockLines_ until closeBlock
    // takes them.
    openBlock_ = name;
    blockLines_.clear();
  }
  return true;
}

// In a class block a line with an opening parenthesis goes to the second compartment, any other to
// the first: +int age lands in 0, +eat() in 1. Entity lines all go to the one compartment. Lines
// are appended, so a second block for the same name adds to the first.
bool StructuredGraphParser::closeBlock() {
  MermaidNode& n = node(*openBlock_);
  if (kind_ == DiagramType::classDiagram) {
    n.compartments.resize(2);
    for (const QString& l : blockLines_) n.compartments[l.contains(u'(') ? 1 : 0].push_back(l);
  } else {
    n.compartments.resize(1);
    n.compartments[0] += blockLines_;
  }
  openBlock_.reset();
  blockLines_.clear();
  return true;
}

bool StructuredGraphParser::readClass(const QString& line) {
  if (const auto r = matchClassRelation(line)) {
    node(r->left);
    node(r->right);
    const QString& t = r->token;
    // True when the token carries its sign at the left end, as in <|--, *--, o-- and <--.
    const bool leftEnded = t.startsWith(u'<') || t.startsWith(u'*') || t.startsWith(u'o');
    std::optional<EdgeMarker> marker;
    if (t.contains(u'|'))
      marker = EdgeMarker::inheritance;
    else if (t.contains(u'*'))
      marker = EdgeMarker::composition;
    else if (t.contains(u'o'))
      marker = EdgeMarker::aggregation;
    // A plain left arrow is turned round so that edges with an arrow point at their to end: A <--
    // B becomes an edge from B to A. A <|-- B keeps its order and carries the marker at the from
    // end instead.
    const bool reversed = leftEnded && !marker && t.startsWith(u'<');
    MermaidEdge edge;
    edge.from = reversed ? r->right : r->left;
    edge.to = reversed ? r->left : r->right;
    edge.label = r->label;
    edge.arrowType = !marker && (t.contains(u'>') || t.contains(u'<')) ? ArrowType::arrow : ArrowType::none;
    edge.lineType = t.contains(u'.') ? LineType::dotted : LineType::solid;
    (leftEnded ? edge.fromMarker : edge.toMarker) = marker;
    // The multiplicities turn with the ends: A "1" <-- "n" B has n at its from end, B, and 1 at
    // its to end, A.
    edge.fromLabel = reversed ? r->rightMultiplicity : r->leftMultiplicity;
    edge.toLabel = reversed ? r->leftMultiplicity : r->rightMultiplicity;
    edges_.push_back(std::move(edge));
    return true;
  }
  // Foo : +bar() adds one member without a block, sorted by the parenthesis as in closeBlock, and
  // creates Foo if it is new.
  static const QRegularExpression member = pattern("^(" DIAGRAM_NAME "+)" DIAGRAM_WS "*:" DIAGRAM_WS "*(.+)$");
  if (const auto m = member.match(line); m.hasMatch()) {
    MermaidNode& n = node(m.captured(1));
    n.compartments.resize(2);
    const QString text = m.captured(2);
    n.compartments[text.contains(u'(') ? 1 : 0].push_back(text);
    return true;
  }
  return false;
}

bool StructuredGraphParser::readState(const QString& line) {
  static const QRegularExpression transition =
      pattern("^(\\[\\*\\]|" DIAGRAM_NAME "+)" DIAGRAM_WS "*-->" DIAGRAM_WS "*(\\[\\*\\]|" DIAGRAM_NAME
              "+)(?:" DIAGRAM_WS "*:" DIAGRAM_WS "*(.*))?$");
  static const QRegularExpression described =
      pattern("^state" DIAGRAM_WS "+\"(.*)\"" DIAGRAM_WS "+as" DIAGRAM_WS "+(" DIAGRAM_NAME "+)$");
  static const QRegularExpression declared =
      pattern("^state" DIAGRAM_WS "+(" DIAGRAM_NAME "+)(?:" DIAGRAM_WS "+<<choice>>)?$");
  static const QRegularExpression labelled = pattern("^(" DIAGRAM_NAME "+)" DIAGRAM_WS "*:" DIAGRAM_WS "*(.+)$");
  static const QRegularExpression bare = pattern("^" DIAGRAM_NAME "+$");
  if (const auto m = transition.match(line); m.hasMatch()) {
    const QString a = m.captured(1);
    const QString b = m.captured(2);
    // The ids are copied, because the lookup for the other end may add a node and move the first.
    // [*] --> Idle runs from the start node to Idle.
    const QString from = a == u"[*]" ? pseudoState(true).id : node(a).id;
    const QString to = b == u"[*]" ? pseudoState(false).id : node(b).id;
    MermaidEdge edge;
    edge.from = from;
    edge.to = to;
    if (m.hasCaptured(3)) edge.label = m.captured(3);
    edges_.push_back(std::move(edge));
    return true;
  }
  if (const auto m = described.match(line); m.hasMatch()) {
    node(m.captured(2)).label = m.captured(1);
    return true;
  }
  if (const auto m = declared.match(line); m.hasMatch()) {
    MermaidNode& n = node(m.captured(1));
    // The choice mark has no capture group, so the end of the line is tested instead. The label is
    // cleared because node() had set it to the name.
    if (line.endsWith(u"<<choice>>")) {
      n.label.clear();
      n.shape = NodeShape::diamond;
    }
    return true;
  }
  if (const auto m = labelled.match(line); m.hasMatch()) {
    // Both this form and the one with "as" replace the label, so the last description read wins.
    node(m.captured(1)).label = m.captured(2);
    return true;
  }
  if (bare.match(line).hasMatch()) {
    node(line);
    return true;
  }
  return false;
}

// CUSTOMER ||--o{ ORDER : places gives exactly one on the left, a solid line, and zero or more on
// the right. The text after the colon is required; without it the line is not read and the parse
// fails.
bool StructuredGraphParser::readEr(const QString& line) {
  static const QRegularExpression relation =
      pattern("^((?:\"[^\"]+\"|" DIAGRAM_NAME "+))" DIAGRAM_WS "+(\\|\\||o\\||\\|o|\\}\\||\\}o)" DIAGRAM_WS
              "*(--|\\.\\.)" DIAGRAM_WS "*(\\|\\||o\\||\\|o|\\|\\{|o\\{)" DIAGRAM_WS "*((?:\"[^\"]+\"|" DIAGRAM_NAME
              "+))" DIAGRAM_WS "*:" DIAGRAM_WS "*(.+)$");
  const auto m = relation.match(line);
  if (!m.hasMatch()) return false;
  // Names lose their quotes here as in readDeclaration, so the quoted and the bare spelling of a
  // name reach the same node.
  const QString left = unquote(m.captured(1));
  const QString right = unquote(m.captured(5));
  node(left);
  node(right);
  MermaidEdge edge;
  edge.from = left;
  edge.to = right;
  edge.label = unquote(m.captured(6));
  edge.arrowType = ArrowType::none;
  edge.lineType = m.captured(3) == u".." ? LineType::dotted : LineType::solid;
  edge.fromMarker = cardinality(m.captured(2));
  edge.toMarker = cardinality(m.captured(4));
  edges_.push_back(std::move(edge));
  return true;
}

}  // namespace vostrel::app::diagram
