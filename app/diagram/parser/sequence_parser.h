#pragma once

#include <QStringList>

#include <optional>

#include "app/diagram/model/diagram.h"

namespace vostrel::app::diagram {

// Participants and actors with aliases, and messages with ten arrow tokens. Notes, activations and blocks
// are accepted and not drawn; every other line is skipped.
class SequenceParser {
 public:
  std::optional<MermaidDiagramData> parse(const QStringList& lines);

 private:
  void parseLine(const QString& line);
  void parseParticipant(const QString& rest, ParticipantType type);
  void parseMessage(const QString& line);
  void ensureParticipant(const QString& id);

  std::vector<MermaidNode> participants_;
  QHash<QString, bool> known_;
  std::vector<MermaidEdge> messages_;
};

}  // namespace vostrel::app::diagram
