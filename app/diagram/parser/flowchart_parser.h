#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

#include "app/diagram/model/diagram.h"

namespace vostrel::app::diagram {

// Reads "graph" and "flowchart" text line by line. It never rejects a text: a line it does not understand
// has no effect. One parser serves one parse.
class FlowchartParser {
 public:
  // Absent only for an empty list.
  std::optional<MermaidDiagramData> parse(const QStringList& lines);

  // The deepest nesting of subgraph blocks met; 1 for a block at the top level.
  int deepestNesting() const { return deepest_; }

  static std::optional<Argb> parseColor(const QString& value);
  static NodeStyle parseStyleString(const QString& text);

 private:
  struct OpenSubgraph {
    QString id;
    QString title;
    QStringList members;
    QSet<QString> memberSet;
  };
  struct Arrow {
    qsizetype start = 0;
    qsizetype end = 0;
    QString token;
    std::optional<QString> label;
  };

  void parseStatement(const QString& statement);
  void parseNodeOrEdge(const QString& line);
  static std::optional<MermaidNode> parseNode(const QString& text);
  static bool shouldUpdateNode(const MermaidNode& existing, const MermaidNode& incoming);
  // A rectangle labelled with its id: what an edge end that declares nothing becomes.
  static MermaidNode bareNode(const QString& id);
  void trackNodeForSubgraph(const QString& id);
  void parseSubgraphStart(const QString& line);
  void parseSubgraphEnd();
  void parseStyle(const QString& line);
  void parseClassAssignment(const QString& line);
  void parseClassDef(const QString& line);
  void applyClassStyles();
  static std::vector<Arrow> findArrows(const QString& line);
  static QString extractId(const QString& part);

  void putNode(MermaidNode node);  // replaces in place, or appends
  MermaidNode* findNode(const QString& id);

  std::vector<MermaidNode> nodes_;
  QHash<QString, size_t> nodeIndex_;
  std::vector<MermaidEdge> edges_;
  std::vector<Subgraph> finished_;
  std::map<QString, NodeStyle> classDefs_;
  std::vector<std::pair<QString, QString>> classAssignments_;  // node id → class, in first-assignment order
  QHash<QString, size_t> assignmentIndex_;
  std::optional<OpenSubgraph> open_;
  std::vector<OpenSubgraph> enclosing_;
  QSet<QString> subgraphIds_;
  DiagramDirection direction_ = DiagramDirection::topToBottom;
  int deepest_ = 0;
};

}  // namespace vostrel::app::diagram
