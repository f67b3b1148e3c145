/*
 * Reads a sequence diagram statement by statement into participants and messages, which become the
 * nodes and edges of the result. A participant enters the list when it is declared or when a
 * message first names it, so the order of the text is the order of the list. A statement that
 * cannot be read is skipped without failing the parse.
 */
#include "app/diagram/parser/sequence_parser.h"

#include <array>

#include "app/diagram/text/text_util.h"

namespace vostrel::app::diagram {

// The members are cleared first so that one parser can serve several texts; ids left in known_
// would keep ensureParticipant from adding them again. Only an empty list of lines gives no
// diagram.
std::optional<MermaidDiagramData> SequenceParser::parse(const QStringList& lines) {
  participants_.clear();
  known_.clear();
  messages_.clear();
  if (lines.isEmpty()) return std::nullopt;
  QStringList head = splitStatements(lines.front(), false);
  if (!head.isEmpty()) head.removeFirst();  // the kind
  for (const QString& statement : head) parseLine(statement);
  for (qsizetype i = 1; i < lines.size(); ++i)
    for (const QString& statement : splitStatements(lines[i], false)) parseLine(statement);
  return MermaidDiagramData(DiagramType::sequence, std::move(participants_), std::move(messages_),
                            DiagramDirection::leftToRight, {}, MermaidStyle(), std::nullopt);
}

void SequenceParser::parseLine(const QString& raw) {
  const QString line = raw.trimmed();
  if (line.isEmpty()) return;
  if (line.startsWith(u"participant ")) return parseParticipant(line.mid(12).trimmed(), ParticipantType::participant);
  if (line.startsWith(u"actor ")) return parseParticipant(line.mid(6).trimmed(), ParticipantType::actor);
  // The blank at the end of each prefix matters: a message from loopback must not be taken for a
  // loop block.
  static constexpr std::array<std::u16string_view, 8> ignored = {u"Note ", u"note ", u"activate ", u"deactivate ",
                                                                 u"loop ", u"alt ",  u"opt ",      u"par "};
  for (auto prefix : ignored)
    if (line.startsWith(QStringView(prefix.data(), qsizetype(prefix.size())))) return;
  if (line == u"end" || line.startsWith(u"else ")) return;
  parseMessage(line);
}

void SequenceParser::parseParticipant(const QString& rest, ParticipantType type) {
  static const QRegularExpression alias = pattern("^(" DIAGRAM_ID "+)" DIAGRAM_WS "+as" DIAGRAM_WS "+(.+)$");
  MermaidNode p;
  if (const auto m = alias.match(rest); m.hasMatch()) {
    p.id = m.captured(1);
    p.label = m.captured(2);
  } else {
    p.id = rest;
    p.label = rest;
  }
  p.shape = type == ParticipantType::actor ? NodeShape::circle : NodeShape::rectangle;
  p.participantType = type;
  known_.insert(p.id, true);
  participants_.push_back(std::move(p));
}

// A participant that was declared earlier keeps its alias and shape, since a known id returns at
// once.
void SequenceParser::ensureParticipant(const QString& id) {
  if (known_.contains(id)) return;
  MermaidNode p;
  p.id = id;
  p.label = id;
  p.participantType = ParticipantType::participant;
  known_.insert(id, true);
  participants_.push_back(std::move(p));
}

void SequenceParser::parseMessage(const QString& line) {
  // A "+" or "-" after the head activates or deactivates the target; activations are not drawn.
  static const QRegularExpression message =
      pattern("^(" DIAGRAM_ID "+)(--?)(?:(>>?|x|\\))[+-]?)?(" DIAGRAM_ID "+)(?::" DIAGRAM_WS "*(.*))?$");
  // One or two dashes with no head, >, >>, x or ) make the ten arrow tokens. A-->>B: hi gives A,
  // --, >>, B and hi.
  const auto m = message.match(line);
  if (!m.hasMatch()) return;
  const QString head = m.captured(3);
  MermaidEdge msg;
  msg.from = m.captured(1);
  msg.to = m.captured(4);
  msg.lineType = m.captured(2) == u"--" ? LineType::dotted : LineType::solid;
  msg.arrowType = head.isEmpty() ? ArrowType::none : head == u"x" ? ArrowType::cross : ArrowType::arrow;
  // A colon with nothing after it sets an empty label; without a colon the label stays unset.
  if (m.hasCaptured(5)) msg.label = m.captured(5).trimmed();
  // The sender comes first, so of two new names it takes the earlier place.
  ensureParticipant(msg.from);
  ensureParticipant(msg.to);
  messages_.push_back(std::move(msg));
}

}  // namespace vostrel::app::diagram
