/*
 * Supplies the diagram texts that the gallery program draws into picture files, as one fixed table
 * built on first use. Plain samples of the different kinds come first, then variants with
 * semicolons, labelled arrows, front matter or long text, and last a generated 300-node flowchart
 * and a text with no diagram type. The program walks the table in order and draws each text at two
 * widths.
 */
#include "app/diagram/gallery/gallery_samples.h"

#include <QStringList>

namespace vostrel::app::diagram {
namespace {

// 300 tasks in layers of 10, each leading to one or two tasks of the next layer, a few labelled.
QString largeFlowchart() {
  QStringList lines{QStringLiteral("flowchart TD")};
  // A single arg(i) fills both %1 markers, so node 12 is written as n12 with the label 任务 12.
  for (int i = 0; i < 300; ++i) lines << QStringLiteral("  n%1[任务 %1]").arg(i);
  // Stops at 289: nodes 290 to 299 form the last layer and have no next layer to point to.
  for (int i = 0; i + 10 < 300; ++i) {
    // Integer division finds the layer: for i = 21, (2 + 1) * 10 = 30 is the first node of the
    // next one.
    const int next = (i / 10 + 1) * 10;
    // 3 and 10 share no factor, so the ten nodes of a layer reach ten different targets and no
    // later node is left without an incoming arrow. For i = 21 the target is 30 + 63 % 10 = n33,
    // and the arrow is labelled because 21 is a multiple of 7.
    lines << (i % 7 == 0 ? QStringLiteral("  n%1 -->|第 %1 步| n%2") : QStringLiteral("  n%1 --> n%2"))
                 .arg(i)
                 .arg(next + (i * 3) % 10);
    // The second arrow never repeats the first: the offsets differ by 4i + 1, which is odd and so
    // no multiple of 10. Node 21 also leads to 30 + 148 % 10 = n38.
    if (i % 3 == 0) lines << QStringLiteral("  n%1 --> n%2").arg(i).arg(next + (i * 7 + 1) % 10);
  }
  return lines.join(u'\n');
}

}  // namespace

// The reference stays valid until the program ends. Each name becomes part of a picture's file
// name, so names must be unique and usable there, or one picture overwrites another.
const std::vector<GallerySample>& gallerySamples() {
  static const std::vector<GallerySample> samples = {
      {"flowchart", DiagramType::flowchart,
       "flowchart TD\n"
       "  subgraph 研发[研发阶段]\n"
       "    界面[画界面] --> 联调[[联调]]\n"
       "    subgraph 服务[服务端]\n"
       "      接口[写接口] --> 库[(数据库)]\n"
       "    end\n"
       "    库 --> 联调\n"
       "  end\n"
       "  联调 --> 测试{回归测试}\n"
       "  测试 ==>|通过| 上线((上线))\n"
       "  测试 -.->|失败| 返工[修复缺陷]\n"
       "  返工 --> 测试\n"
       "  classDef done fill:#e8f5e9,stroke:#43a047\n"
       "  class 上线 done"},
      {"class", DiagramType::classDiagram,
       "classDiagram\n"
       "  class Task {\n"
       "    +String title\n"
       "    +int points\n"
       "    +complete()\n"
       "  }\n"
       "  Task <|-- Milestone\n"
       "  Task \"1\" o-- \"*\" Comment\n"
       "  Milestone : +Date due"},
      {"state", DiagramType::stateDiagram,
       "stateDiagram-v2\n"
       "  [*] --> 待办\n"
       "  待办 --> 进行中 : 开始\n"
       "  进行中 --> 已完成 : 完成\n"
       "  进行中 --> 待办 : 退回\n"
       "  state 检查 <<choice>>\n"
       "  已完成 --> 检查\n"
       "  检查 --> [*]"},
      {"er", DiagramType::erDiagram,
       "erDiagram\n"
       "  USER ||--o{ TASK : owns\n"
       "  TASK ||--|{ TAG : \"tagged\"\n"
       "  USER {\n"
       "    string name\n"
       "    string email\n"
       "  }"},
      {"sequence", DiagramType::sequence,
       "sequenceDiagram\n"
       "  actor 用户\n"
       "  participant App as 桌面应用\n"
       "  participant Core\n"
       "  用户->>App: 新建任务\n"
       "  App->>Core: Task.Create\n"
       "  Core-->>App: uuid\n"
       "  App-xCore: 同步失败\n"
       "  App->>App: 重试\n"
       "  App-->>用户: 已保存"},
      {"gantt", DiagramType::ganttChart,
       "gantt\n"
       "  title 发布计划\n"
       "  section 设计\n"
       "  需求评审 : done, des1, 2024-05-20, 3d\n"
       "  原型 : active, des2, after des1, 5d\n"
       "  section 开发\n"
       "  编码 : crit, dev1, 2024-05-29, 10d\n"
       "  联调 : 4d\n"
       "  发布 : milestone, 2024-06-14, 0d"},
      {"timeline", DiagramType::timeline,
       "timeline\n"
       "  title 产品路线\n"
       "  2023 : 立项\n"
       "  2024 : 桌面版\n"
       "       : 云同步\n"
       "  首个公开版本\n"
       "  2025 : 助手"},
      {"pie", DiagramType::pieChart,
       "pie showData\n"
       "  title 本周工时\n"
       "  \"开发\" : 21\n"
       "  \"评审\" : 6\n"
       "  \"会议\" : 4.5\n"
       "  \"其他\" : 1"},
      {"kanban", DiagramType::kanban,
       "kanban\n"
       "  todo[待办] wip:3\n"
       "    t1[写周报] @{assigned: '张 三', priority: 'High'}\n"
       "    t2[整理需求] @{ticket: 'VT-12'}\n"
       "  doing[进行中] wip:1\n"
       "    t3[修复同步] @{assigned: 'build bot', ticket: 'VT-7', priority: 'Very High'}\n"
       "    t4[评审设计] @{priority: 'Low'}\n"
       "  done[已完成]\n"
       "    t5[发布 0.1]"},
      {"radar", DiagramType::radar,
       "radar-beta\n"
       "  title 能力评估\n"
       "  axis a[\"设计\"], b[\"开发\"], c[\"测试\"], d[\"沟通\"], e[\"运维\"]\n"
       "  curve x[\"张三\"]{4, 5, 3, 4, 2}\n"
       "  curve y[\"李四\"]{3, 3, 5, 2, 4}\n"
       "  max 5"},
      {"xy", DiagramType::xyChart,
       "xychart-beta\n"
       "  title \"每月完成任务\"\n"
       "  x-axis [一月, 二月, 三月, 四月, 五月]\n"
       "  y-axis \"任务数\" 0 --> 60\n"
       "  bar [22, 35, 41, 28, 50]\n"
       "  line [18, 30, 38, 33, 45]"},
      {"flowchart-semicolons", DiagramType::flowchart,
       "graph TD;\n"
       "  A[提交申请] --> B{创建中};\n"
       "  B -->|成功| C[待审批]; B -->|失败| D[退回修改];\n"
       "  D --> A; C --> E((完成));"},
      {"flowchart-arrow-labels", DiagramType::flowchart,
       "flowchart LR\n"
       "  A[需求]-- 评审 -->B[设计]\n"
       "  B == 拆分任务 ==> C[开发]\n"
       "  C-. 提交测试 .->D[测试]\n"
       "  D-- 缺陷<br>退回 -->C\n"
       "  D -- 通过 --- E[发布]"},
      {"gantt-front-matter", DiagramType::ganttChart,
       "---\n"
       "displayMode: compact\n"
       "---\n"
       "gantt\n"
       "  title 迭代计划\n"
       "  dateFormat YYYY-MM-DD\n"
       "  section 开发\n"
       "  接口 : a1, 2024-05-27, 6d\n"
       "  界面 : a2, after a1, 5d\n"
       "  section 测试\n"
       "  回归 : 2024-06-05, 4d"},
      {"pie-front-matter", DiagramType::pieChart,
       "---\n"
       "config:\n"
       "  pie:\n"
       "    textPosition: 0.5\n"
       "---\n"
       "pie showData\n"
       "  title 缺陷来源\n"
       "  \"界面\" : 12\n"
       "  \"同步\" : 7\n"
       "  \"导入\" : 3"},
      {"timeline-long-event", DiagramType::timeline,
       "timeline\n"
       "  title 版本历程\n"
       "  2023 : 立项\n"
       "  2024 : Fight against the long list of open questions that keeps every release waiting for one more "
       "review of the whole plan\n"
       "  2025 : 发布<br>正式版"},
      {"sequence-self-message", DiagramType::sequence,
       "sequenceDiagram\n"
       "  participant 用户\n"
       "  participant 服务\n"
       "  用户->>+服务: 请求同步\n"
       "  服务->>服务: Fight against stale rows\n"
       "  服务-->>-用户: 完成"},
      {"er-three-relations", DiagramType::erDiagram,
       "erDiagram\n"
       "  CUSTOMER ||--o{ ORDER : places\n"
       "  ORDER ||--|{ LINE-ITEM : contains\n"
       "  CUSTOMER }|..|{ DELIVERY-ADDRESS : uses\n"
       "  CUSTOMER ||--o{ INVOICE : receives"},
      {"flowchart-300", DiagramType::flowchart, largeFlowchart()},
      {"error", std::nullopt, "mindmap\n  根节点\n    分支"},
  };
  return samples;
}

}  // namespace vostrel::app::diagram
