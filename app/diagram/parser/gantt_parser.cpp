/*
 * Turns the lines of a Gantt chart into dated tasks, or into an error text when a length is too
 * great to draw. The loop carries two values from line to line: the current section, and the start
 * for a task that names none. parseTask handles one line and is given the tasks already read,
 * because "after" looks up an earlier one by id. End days are inclusive, so a following task
 * starts one day after the end of the one before it.
 */
#include "app/diagram/parser/gantt_parser.h"

#include "app/diagram/limits.h"
#include "app/diagram/parser/kind_line.h"
#include "app/diagram/text/text_util.h"

namespace vostrel::app::diagram {
namespace {

// The prefix carries its trailing space, so "Sections: 3d" is still read as a task.
bool hasPrefix(const QString& line, QStringView lowerPrefix) {
  return line.startsWith(lowerPrefix, Qt::CaseInsensitive);
}

QString tooLong(qint64 days) {
  return QStringLiteral("Gantt chart spans %1 days; at most %2 days can be drawn")
      .arg(days)
      .arg(limits::kMaxGanttSpanDays);
}

}  // namespace

std::expected<ChartParse<GanttChartData>, QString> GanttParser::parse(const QStringList& lines) const {
  if (lines.isEmpty()) return std::nullopt;
  GanttChartData chart;
  std::optional<QString> section;
  // The first task starts at the clock's current time if it gives no start of its own.
  QDateTime defaultStart = clock_.now();
  // A front-matter block before the kind line is configuration, not tasks.
  for (qsizetype i = kindLineIndex(lines).value_or(0) + 1; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (line.isEmpty()) continue;
    // Keywords are tried before the task form, so a colon in a title or section name does not make
    // a task.
    if (hasPrefix(line, u"title ")) {
      chart.title = line.mid(6).trimmed();
    } else if (hasPrefix(line, u"dateformat ") || hasPrefix(line, u"axisformat ") || hasPrefix(line, u"excludes ")) {
      // dates are read in the three fixed forms; no day is excluded
    } else if (hasPrefix(line, u"todaymarker ")) {
      chart.showTodayMarker = line.mid(12).trimmed().toLower() != u"off";
    } else if (hasPrefix(line, u"section ")) {
      section = line.mid(8).trimmed();
    } else {
      auto task = parseTask(line, chart.tasks, defaultStart, section);
      if (!task) return std::unexpected(task.error());
      if (*task) {
        // Taken before the move below, which may leave the task empty.
        defaultStart = (*task)->endDate.addDays(1);
        chart.tasks.push_back(std::move(**task));
      }
    }
  }
  if (chart.tasks.empty()) return std::nullopt;
  const qint64 span = chart.totalDays();
  if (span > limits::kMaxGanttSpanDays) return std::unexpected(tooLong(span));
  MermaidDiagramData data = chartDiagram(DiagramType::ganttChart, chart.title);
  return std::make_pair(std::move(data), std::move(chart));
}

// After an optional status, one item is the end; two are a start or an id, then the end; three or
// more are id, start and end, and the rest is ignored. "Build: done, b1, 2024-03-01, 2w" gets the
// id b1 and runs from 1 to 14 March. An empty optional means the line is no task and the caller
// skips it.
std::expected<std::optional<GanttTask>, QString> GanttParser::parseTask(const QString& line,
                                                                        const std::vector<GanttTask>& tasks,
                                                                        const QDateTime& defaultStart,
                                                                        const std::optional<QString>& section) const {
  const qsizetype colon = line.indexOf(u':');
  if (colon < 0) return std::nullopt;
  GanttTask task;
  task.name = line.left(colon).trimmed();
  const QString meta = line.mid(colon + 1).trimmed();
  if (task.name.isEmpty() || meta.isEmpty()) return std::nullopt;
  QStringList items;
  for (const QString& item : meta.split(u',')) items.push_back(item.trimmed());
  const QString tag = items.front().toLower();
  if (tag == u"done")
    task.status = GanttTaskStatus::done;
  else if (tag == u"active")
    task.status = GanttTaskStatus::active;
  else if (tag == u"crit" || tag == u"critical")
    task.status = GanttTaskStatus::critical;
  else if (tag == u"milestone")
    task.status = GanttTaskStatus::milestone;
  // The status has to go before the items are counted, since their number decides what each one
  // means.
  if (task.status != GanttTaskStatus::normal) items.removeFirst();
  if (items.isEmpty()) return std::nullopt;

  std::optional<QString> reference;
  std::optional<QString> startText;
  QString endText;
  // Stands unless the line gives an id, so "after design" finds a task written as "Design: 3d".
  task.id = generateId(task.name);
  if (items.size() == 1) {
    endText = items[0];
  } else {
    const bool explicitId = items.size() >= 3;
    const QString& a = items[explicitId ? 1 : 0];
    endText = items[explicitId ? 2 : 1];
    if (explicitId) task.id = items[0];
    if (a.toLower().startsWith(u"after "))
      reference = a.mid(6).trimmed();
    else if (explicitId || isDate(a))
      startText = a;
    else
      task.id = a;
  }

  task.startDate = defaultStart;
  if (reference) {
    // The first task with the id wins; an id that is not found leaves the default start.
    for (const GanttTask& earlier : tasks) {
      if (earlier.id != *reference) continue;
      if (!earlier.id.isEmpty()) task.startDate = earlier.endDate.addDays(1);
      break;
    }
  } else if (startText) {
    task.startDate = parseDate(*startText).value_or(defaultStart);
  }

  if (isDate(endText)) {
    task.endDate = parseDate(endText).value_or(task.startDate);
  } else {
    static const QRegularExpression duration = pattern("^(\\d+)([dwmMy]?)$");
    const bool milestone = task.status == GanttTaskStatus::milestone;
    const QString tooLongText = QStringLiteral("Gantt chart: the duration %1 is longer than %2 days")
                                    .arg(endText)
                                    .arg(limits::kMaxGanttSpanDays);
    // Text that is neither a date nor a duration counts as one day.
    qint64 days = 1;
    if (const auto m = duration.match(endText.trimmed()); m.hasMatch()) {
      const auto n = parseInteger(m.captured(1));
      if (!n) return std::unexpected(QStringLiteral("Gantt chart: the duration %1 is too large").arg(endText));
      const QString unit = m.captured(2).toLower();
      const qint64 factor = unit == u"w" ? 7 : unit == u"m" ? 30 : unit == u"y" ? 365 : 1;
      // Testing the count before multiplying keeps a huge number from overflowing; one day over
      // the limit is enough to fail the check below.
      days = *n > limits::kMaxGanttSpanDays ? limits::kMaxGanttSpanDays + 1 : *n * factor;
    }
    if (days > limits::kMaxGanttSpanDays) {
      if (!milestone) return std::unexpected(tooLongText);
      days = 1;
    }
    // The start day counts as the first, so "1w" ends six days after it.
    task.endDate = task.startDate.addDays(days - 1);
  }
  if (task.status == GanttTaskStatus::milestone) task.endDate = task.startDate;
  task.section = section;
  return task;
}

// Runs are collapsed before the ends are trimmed, because the last pattern takes one underscore
// from each side: "Design & Build!" becomes "design___build_", "design_build_", then
// "design_build". A name without ASCII letters or digits gives an empty id.
QString GanttParser::generateId(const QString& name) {
  static const QRegularExpression notWord(QStringLiteral("[^a-z0-9]"));
  static const QRegularExpression runs(QStringLiteral("_+"));
  static const QRegularExpression ends(QStringLiteral("^_|_$"));
  QString id = name.toLower();
  id.replace(notWord, QStringLiteral("_"));
  id.replace(runs, QStringLiteral("_"));
  id.replace(ends, QString());
  return id;
}

// Tests the shape alone: 99/99/2024 passes.
bool GanttParser::isDate(const QString& text) {
  static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
  static const QRegularExpression dayFirst(QStringLiteral("^\\d{2}/\\d{2}/\\d{4}$"));
  static const QRegularExpression monthFirst(QStringLiteral("^\\d{2}-\\d{2}-\\d{4}$"));
  return iso.match(text).hasMatch() || dayFirst.match(text).hasMatch() || monthFirst.match(text).hasMatch();
}

std::optional<QDateTime> GanttParser::parseDate(const QString& text) const {
  if (!isDate(text)) return std::nullopt;
  QDate date;
  // Only the year-first form has a dash at index 4; the other two have a digit there.
  if (text[4] == u'-') {
    date = QDate(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
  } else {
    const int first = text.left(2).toInt();
    const int second = text.mid(3, 2).toInt();
    const int year = text.mid(6, 4).toInt();
    // 05/03/2024 is 5 March, but 05-03-2024 is 3 May.
    const int day = text[2] == u'/' ? first : second;
    const int month = text[2] == u'/' ? second : first;
    // calendar arithmetic: a month or day beyond its range rolls over
    date = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
  }
  // The year-first form does not roll over, so 2024-02-30 stops here, while 31/02/2024 has already
  // become 2 March.
  if (!date.isValid()) return std::nullopt;
  QDateTime midnight(date, QTime(0, 0), clock_.zone);
  if (!midnight.isValid()) return std::nullopt;
  return midnight;
}

}  // namespace vostrel::app::diagram
