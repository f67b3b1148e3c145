#include "app/diagram/gallery/gallery_samples.h"

namespace vostrel::app::diagram {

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
      {"error", std::nullopt, "mindmap\n  根节点\n    分支"},
  };
  return samples;
}

}  // namespace vostrel::app::diagram
