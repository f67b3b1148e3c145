/*
 * Holds the registry of pages and tracked controls as compile-time constants. A control points to
 * the page it sits on, so the page table has to come before the control table. Each table ends in
 * a kAll array that lists its entries for code that needs to walk them, and the lookups by id or
 * route are declared last. Everything is immutable and lives as long as the program, so pointers
 * to entries can be kept and compared freely.
 */
#pragma once

#include <string>
#include <string_view>

// Pages, tracked controls and pickable controls by their fixed identifiers.
namespace vostrel::app {

// All three members are string_views filled by position, so a swapped title and route would
// compile. The views own nothing: the text behind them must outlive the page, which string
// literals do.
struct NavPage {
  std::string_view id;  // "page-…", the key the log stores
  std::string_view title;
  std::string_view route;  // empty for pages opened without a named route
  // True for cockpit ("/cockpit") and false for about, whose route is "". Test this before
  // navigating by name.
  bool hasRoute() const { return !route.empty(); }
  // The views are copied into std::string first because + does not join a literal and a
  // string_view.
  std::string toString() const { return "NavPage(" + std::string(id) + ", " + std::string(title) + ")"; }
};

// A control that is tracked, together with the page it belongs to. The same action on two pages is
// two controls with two ids, so the id alone tells where it was used.
struct NavControl {
  std::string_view id;  // "btn-…"
  // The text names the action and is not unique: several controls share a label, so do not look a
  // control up by it.
  std::string_view actionLabel;
  // Not owned. It points at one of the NavPages constants, and code that follows it has to test
  // for null first.
  const NavPage* page;  // null only for the global new-task control
  std::string toString() const {
    return "NavControl(" + std::string(id) + ", " + std::string(actionLabel) + ")";
  }
};

// A control that pick mode can select for a bug report; screens define their own.
struct PickControl {
  std::string_view id;  // "ctl-…"
  std::string_view label;
  // Not owned either; the page must outlive the control, as the constants in NavPages do.
  const NavPage* page;
  std::string toString() const { return "PickControl(" + std::string(id) + ", " + std::string(label) + ")"; }
};

}  // namespace vostrel::app

// The fixed identifiers of pages and tracked controls; the log stores these ids, not the texts.
namespace vostrel::app::NavPages {
// Each constant is inline, so the whole program shares one object and its address is the same in
// every source file. That lets pages be compared by pointer. Titles may be reworded at will, but a
// changed id no longer matches what the log already holds.
inline constexpr NavPage cockpit{"page-Ck2mP9xQvT4nR7sL", "面板", "/cockpit"};
inline constexpr NavPage tasks{"page-Dp4nQ1yRwU5oS8tM", "任务", "/tasks"};
inline constexpr NavPage chat{"page-Eq5oR2zSxV6pT9uN", "AI助手", "/chat"};
inline constexpr NavPage profile{"page-Fr6pS3aTyW7qU0vO", "我", "/profile"};
// The route is spelled with a hyphen while the constant is in camel case, so a route cannot be
// derived from the constant's name; read it from the page.
inline constexpr NavPage taskDetail{"page-Gs7qT4bUzX8rV1wP", "任务详情", "/task-detail"};
inline constexpr NavPage editTask{"page-Ht8rU5cVaY9sW2xQ", "编辑任务", "/edit-task"};
// The last page with a named route. Those below leave it empty and are found by id, not by
// byRoute.
inline constexpr NavPage settings{"page-Iu9sV6dWbZ0tX3yR", "设置", "/settings"};
// The empty route is shared by many pages, so it identifies none of them; this is why byRoute
// answers null for an empty name and does not return the first match.
inline constexpr NavPage privacyPolicy{"page-Jv0tW7eXcA1uY4zS", "隐私协议", ""};
inline constexpr NavPage userAgreement{"page-Kw1uX8fYdB2vZ5aT", "用户协议", ""};
// Its controls, saving the configuration and switching a scene's model, are listed under the
// aiModelSettings prefix below.
inline constexpr NavPage aiModelSettings{"page-Lx2vY9gZeC3wA6bU", "设置AI模型", ""};
inline constexpr NavPage about{"page-My3wZ0hAfD4xB7cV", "关于", ""};
inline constexpr NavPage lab{"page-Nz4xA1iBgE5yC8dW", "实验室", ""};
inline constexpr NavPage developerMode{"page-Oa5yB2jChF6zD9eX", "开发者模式", ""};
inline constexpr NavPage userInfo{"page-Pb6zC3kDiG7aE0fY", "用户信息", ""};
inline constexpr NavPage teammateEdit{"page-Qc7aD4lEjH8bF1gZ", "成员编辑", ""};
// The position in the table carries no meaning, since nothing here refers to a page by its index.
inline constexpr NavPage tagEdit{"page-Uo6fJ8pKmM3iI6lO", "标签编辑", ""};
inline constexpr NavPage operationLog{"page-Rd8bE5mFkI9cG2hA", "操作记录", ""};
inline constexpr NavPage rpcStats{"page-Rp3cL0gSt4t5vWx", "RPC 访问统计", ""};
inline constexpr NavPage aiBalance{"page-Sm4dH6nGkJ0eF3iM", "AI 余额", ""};
inline constexpr NavPage aiLatency{"page-Tn5eI7oHlK1fG4jN", "AI 响应时间", ""};
// The full-screen description and remark are two pages with an id each, so a visit to one is not
// counted as a visit to the other.
inline constexpr NavPage fullscreenDescription{"page-Z6aB7cD8eF9gH0iJ", "全屏描述", ""};
inline constexpr NavPage fullscreenRemark{"page-cKOhebFNg0H1085q", "全屏备注", ""};
inline constexpr NavPage moduleLatency{"page-1sJrfDuDZNLC7dVr", "模块函数响应时间", ""};
inline constexpr NavPage cosUploadStats{"page-kO8C6Y9H7hFXgP5G", "上传COS统计", ""};
inline constexpr NavPage archive{"page-12k_N292-3FXSH5I", "归档", ""};
inline constexpr NavPage sessionHistory{"page-ViLDbuhoUCLSGE7j", "会话历史", ""};
// A page title can reappear as the label of a control that sits on another page, as "管理后台" does in
// the developer mode controls.
inline constexpr NavPage adminConsole{"page-qOew1wrGO1VgcY_F", "管理后台", ""};
inline constexpr NavPage website{"page-q8XYgTVrPXor2JJZ", "官网", ""};
inline constexpr NavPage versionInfo{"page-vFD8hN-Ti3VER8Rc", "版本信息", ""};
// Both a page and the target of a same-named control: userInfoEmailLogin carries this title as its
// label but belongs to userInfo.
inline constexpr NavPage emailLogin{"page-LG12lk30QvpFYuEe", "邮箱登录", ""};
inline constexpr NavPage migrateToCloud{"page-Kv1tX7eYcA2uZ4bS", "迁移到云端", ""};
inline constexpr NavPage accountDetail{"page-MBi9SOs0r2sjpAer", "账号详情", ""};
inline constexpr NavPage bindEmail{"page-e7maOP6b4GuRk4BA", "绑定邮箱", ""};
inline constexpr NavPage devices{"page-Wq9dF2mNp7Kx4TzR", "设备", ""};
inline constexpr NavPage dataUsage{"page-Dt7uZq3wYb6nC5vE", "数据使用量", ""};
// The Web variant has its own id beside dataUsage, so the two are told apart by id even if their
// titles are reworded.
inline constexpr NavPage dataUsageWeb{"page-XVO4JwpIar5HNwV0", "数据使用量 (Web)", ""};
inline constexpr NavPage overdueReview{"page-A0M7JbJlhdiKQ2z4", "逾期挑选", ""};
inline constexpr NavPage messages{"page-Hm2Kp9QwErTy4UiO", "消息", ""};
// Lists the pages in the order they are declared above. The array is kept by hand: a page added
// above but not here still compiles, yet stays invisible to any code that walks the table. It
// holds pointers, so its entries are the constants themselves and not copies.
inline constexpr const NavPage* kAll[] = {
    &cockpit,
    &tasks,
    &chat,
    &profile,
    &taskDetail,
    &editTask,
    &settings,
    &privacyPolicy,
    &userAgreement,
    &aiModelSettings,
    &about,
    &lab,
    &developerMode,
    &userInfo,
    &teammateEdit,
    &tagEdit,
    &operationLog,
    &rpcStats,
    &aiBalance,
    &aiLatency,
    &fullscreenDescription,
    &fullscreenRemark,
    &moduleLatency,
    &cosUploadStats,
    &archive,
    &sessionHistory,
    &adminConsole,
    &website,
    &versionInfo,
    &emailLogin,
    &migrateToCloud,
    &accountDetail,
    &bindEmail,
    &devices,
    &dataUsage,
    &dataUsageWeb,
    &overdueReview,
    &messages,
};
}  // namespace vostrel::app::NavPages

namespace vostrel::app::NavControls {
// The name starts with the page and ends with the action, and the last value must point to that
// same page. Nothing checks that the two agree, so watch the pointer when copying a line from
// another group.
inline constexpr NavControl tasksNewTask{"btn-A1bC2dE3fG4hI5jK", "新建任务", &NavPages::tasks};
// The cockpit has a control with this same label; the ids keep completions from the two pages
// apart.
inline constexpr NavControl tasksCompleteTask{"btn-E5fG6hI7jK8lM9nO", "完成任务", &NavPages::tasks};
inline constexpr NavControl tasksChangeStatus{"btn-F6gH7iJ8kL9mN0oP", "修改状态", &NavPages::tasks};
inline constexpr NavControl tasksBatchDelete{"btn-I9jK0lM1nO2pQ3rS", "批量删除", &NavPages::tasks};
inline constexpr NavControl tasksSendAiMessage{"btn-O5pQ6rS7tU8vW9xY", "发送 AI 消息", &NavPages::tasks};
inline constexpr NavControl tasksSearch{"btn-P6qR7sT8uV9wX0yZ", "搜索", &NavPages::tasks};
inline constexpr NavControl tasksShareTask{"btn-T0uV1wX2yZ3aB4cD", "分享任务", &NavPages::tasks};
inline constexpr NavControl tasksExportPack{"btn-V2wX3yZ4aB5cD6eF", "导出任务包", &NavPages::tasks};
// Each batch action has its own id, so moving, dating, tagging, assigning and deleting many tasks
// can be counted one by one.
inline constexpr NavControl tasksBatchMove{"btn-bWPHRx6O7xZ_awTd", "批量移动", &NavPages::tasks};
inline constexpr NavControl tasksBatchDate{"btn-puFAqsVWSWhgWEns", "批量修改日期", &NavPages::tasks};
inline constexpr NavControl tasksBatchTag{"btn-Abul8Kv-a3oztToS", "批量修改标签", &NavPages::tasks};
inline constexpr NavControl tasksBatchAssign{"btn-ktDdbD0FFeXbS8nw", "批量指派负责人", &NavPages::tasks};
inline constexpr NavControl tasksShareImage{"btn-bgGiMayYFElIJaxn", "分享图片", &NavPages::tasks};
// Carries the same label as tasksNewTask and globalNewTask. A report that shows only the label
// merges the three, so add the page or use the id.
inline constexpr NavControl chatNewTask{"btn-B2cD3eF4gH5iJ6kL", "新建任务", &NavPages::chat};
inline constexpr NavControl chatSendAiMessage{"btn-N4oP5qR6sT7uV8wX", "发送 AI 消息", &NavPages::chat};
inline constexpr NavControl chatNewSession{"btn-Jni9y_tydU5JWQ3j", "新建会话", &NavPages::chat};
inline constexpr NavControl chatDeleteSession{"btn-LpPVUW4KY9Uff_Fl", "删除会话", &NavPages::chat};
// Has no page because it is not tied to one screen. Reading page->title without a null test would
// crash on this entry while working for every other control in the table.
inline constexpr NavControl globalNewTask{"btn-d_S6UW8428UNbhOC", "新建任务", nullptr};
inline constexpr NavControl cockpitCompleteTask{"btn-C3dE4fG5hI6jK7lM", "完成任务", &NavPages::cockpit};
// Undoing a completion is a separate control, so it does not add to the count of
// cockpitCompleteTask.
inline constexpr NavControl cockpitUncompleteTask{"btn-D4eF5gH6iJ7kL8mN", "取消完成", &NavPages::cockpit};
inline constexpr NavControl editTaskChangeStatus{"btn-G7hI8jK9lM0nO1pQ", "修改状态", &NavPages::editTask};
inline constexpr NavControl editTaskDeleteTask{"btn-H8iJ9kL0mN1oP2qR", "删除任务", &NavPages::editTask};
inline constexpr NavControl editTaskChangeDate{"btn-J0kL1mN2oP3qR4sT", "修改日期", &NavPages::editTask};
inline constexpr NavControl editTaskChangePoints{"btn-K1lM2nO3pQ4rS5tU", "修改点数", &NavPages::editTask};
inline constexpr NavControl editTaskChangeAssignee{"btn-L2mN3oP4qR5sT6uV", "修改负责人", &NavPages::editTask};
// One id covers both directions, as the label says, so a logged use does not show whether the date
// was locked or unlocked. The carousel controls further down use two ids instead.
inline constexpr NavControl editTaskToggleDateLock{"btn-U-WznA3VDTpaJBbT", "锁定/解锁日期", &NavPages::editTask};
inline constexpr NavControl editTaskChangeTags{"btn-M3nO4pQ5rS6tU7vW", "修改标签", &NavPages::editTask};
inline constexpr NavControl editTaskStarTask{"btn-czdPxPwmjX4-tg4n", "星标任务", &NavPages::editTask};
// Comments can be sent from three pages, editTask, taskDetail and teammateEdit, each with an id of
// its own.
inline constexpr NavControl editTaskSendComment{"btn-usBUQICdyeo3jexr", "发送评论", &NavPages::editTask};
inline constexpr NavControl editTaskBranchName{"btn-DjsTr_6wu19mHueX", "生成分支名称", &NavPages::editTask};
inline constexpr NavControl editTaskNumericId{"btn-5Buxx3_xkIh0jjU-", "生成数字ID", &NavPages::editTask};
// Shares its label with teammateEditPreview; only the id and the page tell the two apart.
inline constexpr NavControl editTaskPreview{"btn-KlOYvMzaHju6Z2ro", "预览", &NavPages::editTask};
inline constexpr NavControl taskDetailAddDependency{"btn-Q7rS8tU9vW0xY1zA", "添加依赖", &NavPages::taskDetail};
inline constexpr NavControl taskDetailDeleteDependency{"btn-R8sT9uV0wX1yZ2aB", "删除依赖", &NavPages::taskDetail};
inline constexpr NavControl taskDetailShareTask{"btn-S9tU0vW1xY2zA3bC", "分享任务", &NavPages::taskDetail};
inline constexpr NavControl taskDetailExportPack{"btn-U1vW2xY3zA4bC5dE", "导出任务包", &NavPages::taskDetail};
inline constexpr NavControl taskDetailMoveTask{"btn-mkEMFPCftW_Bu8eY", "移动任务", &NavPages::taskDetail};
// Creates a task as well, but has its own id and label, so it is not counted with the new-task
// controls.
inline constexpr NavControl taskDetailNewSuccessor{"btn-qFtEOhy8TvAjDkYc", "新建后置任务", &NavPages::taskDetail};
inline constexpr NavControl taskDetailSendComment{"btn-fsLuTfFoIZRHOaKp", "发送评论", &NavPages::taskDetail};
// Image sharing exists on the tasks, taskDetail and overdueReview pages under one label and three
// ids.
inline constexpr NavControl taskDetailShareImage{"btn-scb4pP8JOAzkYZaK", "分享图片", &NavPages::taskDetail};
// The three export controls of the lab page are split by what is exported, not grouped under one
// export id.
inline constexpr NavControl labDailyReport{"btn-W3xY4zA5bC6dE7fG", "导出日报", &NavPages::lab};
inline constexpr NavControl labWeeklyReport{"btn-X4yZ5aB6cD7eF8gH", "导出周报", &NavPages::lab};
inline constexpr NavControl labDoneList{"btn-Y5zA6bC7dE8fG9hI", "导出完成清单", &NavPages::lab};
inline constexpr NavControl teammateEditSendComment{"btn-Qwt7ZdFogL6D5l6S", "发送评论", &NavPages::teammateEdit};
inline constexpr NavControl teammateEditSave{"btn-CRa-IRVyjxoVPN4X", "保存成员信息", &NavPages::teammateEdit};
inline constexpr NavControl teammateEditPreview{"btn-SX9vGzFn_Zz2sw7C", "预览", &NavPages::teammateEdit};
inline constexpr NavControl aiModelSettingsSave{"btn-0sv_VVx8Znd3-OiL", "保存 AI 配置", &NavPages::aiModelSettings};
inline constexpr NavControl aiModelSettingsSwitchSceneModel{"btn-wMewJiIEaOLEQk1d", "切换场景模型", &NavPages::aiModelSettings};
inline constexpr NavControl userInfoSaveNickname{"btn-lNJOORUSwQE2sC9I", "保存昵称", &NavPages::userInfo};
inline constexpr NavControl userInfoRandomNickname{"btn-xbEJN-9mLK86U1ki", "随机昵称", &NavPages::userInfo};
inline constexpr NavControl userInfoGenerateApiKey{"btn-UFg-HTSeDfUBv3-v", "生成 API key", &NavPages::userInfo};
// Reset and reset-all are separate entries, so the log can tell a single reset from a full one.
inline constexpr NavControl userInfoReset{"btn-kc0yxNiSnmsDmFB1", "重置", &NavPages::userInfo};
inline constexpr NavControl userInfoResetAll{"btn-URc0odf8cLYWG5PJ", "全部重置", &NavPages::userInfo};
inline constexpr NavControl userInfoRevoke{"btn-1gg8UdUfFnb0fr3q", "吊销", &NavPages::userInfo};
inline constexpr NavControl userInfoWechatLogin{"btn-EFo7sR-WLcXgTHpU", "微信登录", &NavPages::userInfo};
// The page is where the control sits, not where it leads: the label matches the title of
// accountDetail, yet the pointer is to userInfo.
inline constexpr NavControl userInfoAccountDetail{"btn-qfjlZ0PXEKmWhIUR", "账号详情", &NavPages::userInfo};
inline constexpr NavControl userInfoEmailLogin{"btn-97knyckY6I4VnKSK", "邮箱登录", &NavPages::userInfo};
inline constexpr NavControl userInfoWechatRegister{"btn-vhq29UvsUni3nV7P", "微信注册", &NavPages::userInfo};
inline constexpr NavControl userInfoRegister{"btn-t79-DdXandqYa75k", "注册", &NavPages::userInfo};
inline constexpr NavControl tagEditSaveName{"btn-oemMYfmoamYvLt7U", "保存标签名", &NavPages::tagEdit};
inline constexpr NavControl tagEditSaveColor{"btn-ZEI_QcboaqDjZba9", "保存标签颜色", &NavPages::tagEdit};
// Same label as userInfoWechatLogin, told apart by its page.
inline constexpr NavControl emailLoginWechatLogin{"btn-eYNw_Z8DONS_Hs6h", "微信登录", &NavPages::emailLogin};
// Here too the pointer names the page holding the control, developerMode, while the label names
// the adminConsole page.
inline constexpr NavControl developerModeAdminConsole{"btn-RFLwOOaTjjBSvQ7u", "管理后台", &NavPages::developerMode};
inline constexpr NavControl developerModeDataUsageWeb{"btn-iQK8w7Wxgz0TeFEw", "数据使用量 (Web)", &NavPages::developerMode};
inline constexpr NavControl developerModeWebsite{"btn-tCp7Kw-EEy-Xdf-T", "官网", &NavPages::developerMode};
inline constexpr NavControl aboutVersionInfo{"btn-cKWcgPv0nVR0aV_N", "版本信息", &NavPages::about};
inline constexpr NavControl accountDetailBindEmail{"btn-WCI5zSZIKljeoccR", "绑定邮箱", &NavPages::accountDetail};
inline constexpr NavControl accountDetailChangeUsername{"btn-JiOEbq_rJ-pW1e2W", "修改用户名", &NavPages::accountDetail};
inline constexpr NavControl overdueReviewSkip{"btn-I28CAavtDrtBPAkZ", "跳过", &NavPages::overdueReview};
inline constexpr NavControl overdueReviewDiscard{"btn-HNSPT6bQZI5dupJ5", "放弃", &NavPages::overdueReview};
// Has the shorter label "完成" and its own id, so completions made while reviewing overdue tasks are
// separate from those on the tasks and cockpit pages.
inline constexpr NavControl overdueReviewComplete{"btn-mPCfff1Tp3ZmP8jw", "完成", &NavPages::overdueReview};
// Each postponement target (tomorrow, this Saturday, next week) is its own control, so the chosen
// target can be read from the id without extra data.
inline constexpr NavControl overdueReviewPostponeTomorrow{"btn-ue06U3xPgLpNArlu", "延后·明天", &NavPages::overdueReview};
inline constexpr NavControl overdueReviewPostponeSaturday{"btn-UF7VWeDQgq_RsJLt", "延后·本周六", &NavPages::overdueReview};
inline constexpr NavControl overdueReviewPostponeNextWeek{"btn-zomjH4dM8YwVarxK", "延后·下周", &NavPages::overdueReview};
// One undo control serves the page; its id alone does not say which action was undone.
inline constexpr NavControl overdueReviewUndo{"btn-Qqf2i0qFoHObwBNQ", "撤销", &NavPages::overdueReview};
inline constexpr NavControl overdueReviewShareImage{"btn-YXnHZuMXfcj-5Wuo", "分享图片", &NavPages::overdueReview};
// On and off are two controls, so the id gives the direction.
inline constexpr NavControl overdueReviewCarouselOn{"btn-dfcBUStU9-dcotXE", "开启轮播", &NavPages::overdueReview};
inline constexpr NavControl overdueReviewCarouselOff{"btn-40IMv8XdZeaGX-YZ", "关闭轮播", &NavPages::overdueReview};
// Follows the declaration order above and is kept by hand like the page array. Both arrays are
// called kAll, so name the namespace when using them: NavPages::kAll holds NavPage pointers and
// this one NavControl pointers. The entry for globalNewTask is in here too, so a loop over the
// table meets a null page.
inline constexpr const NavControl* kAll[] = {
    &tasksNewTask,
    &tasksCompleteTask,
    &tasksChangeStatus,
    &tasksBatchDelete,
    &tasksSendAiMessage,
    &tasksSearch,
    &tasksShareTask,
    &tasksExportPack,
    &tasksBatchMove,
    &tasksBatchDate,
    &tasksBatchTag,
    &tasksBatchAssign,
    &tasksShareImage,
    &chatNewTask,
    &chatSendAiMessage,
    &chatNewSession,
    &chatDeleteSession,
    &globalNewTask,
    &cockpitCompleteTask,
    &cockpitUncompleteTask,
    &editTaskChangeStatus,
    &editTaskDeleteTask,
    &editTaskChangeDate,
    &editTaskChangePoints,
    &editTaskChangeAssignee,
    &editTaskToggleDateLock,
    &editTaskChangeTags,
    &editTaskStarTask,
    &editTaskSendComment,
    &editTaskBranchName,
    &editTaskNumericId,
    &editTaskPreview,
    &taskDetailAddDependency,
    &taskDetailDeleteDependency,
    &taskDetailShareTask,
    &taskDetailExportPack,
    &taskDetailMoveTask,
    &taskDetailNewSuccessor,
    &taskDetailSendComment,
    &taskDetailShareImage,
    &labDailyReport,
    &labWeeklyReport,
    &labDoneList,
    &teammateEditSendComment,
    &teammateEditSave,
    &teammateEditPreview,
    &aiModelSettingsSave,
    &aiModelSettingsSwitchSceneModel,
    &userInfoSaveNickname,
    &userInfoRandomNickname,
    &userInfoGenerateApiKey,
    &userInfoReset,
    &userInfoResetAll,
    &userInfoRevoke,
    &userInfoWechatLogin,
    &userInfoAccountDetail,
    &userInfoEmailLogin,
    &userInfoWechatRegister,
    &userInfoRegister,
    &tagEditSaveName,
    &tagEditSaveColor,
    &emailLoginWechatLogin,
    &developerModeAdminConsole,
    &developerModeDataUsageWeb,
    &developerModeWebsite,
    &aboutVersionInfo,
    &accountDetailBindEmail,
    &accountDetailChangeUsername,
    &overdueReviewSkip,
    &overdueReviewDiscard,
    &overdueReviewComplete,
    &overdueReviewPostponeTomorrow,
    &overdueReviewPostponeSaturday,
    &overdueReviewPostponeNextWeek,
    &overdueReviewUndo,
    &overdueReviewShareImage,
    &overdueReviewCarouselOn,
    &overdueReviewCarouselOff,
};
}  // namespace vostrel::app::NavControls

namespace vostrel::app::NavPages {
// Takes page ids, the ones that begin with "page-"; control ids have their own lookup in
// NavControls. The result is a pointer to const, so a caller cannot alter an entry through it.
const NavPage* byId(std::string_view id);
// Null for a name no page has and for an empty name.
const NavPage* byRoute(std::string_view route);
}  // namespace vostrel::app::NavPages

namespace vostrel::app::NavControls {
// Takes control ids, the ones that begin with "btn-". There is no lookup by label, since labels
// repeat across pages. Test the page of the result for null before using it, because globalNewTask
// has none.
const NavControl* byId(std::string_view id);
}  // namespace vostrel::app::NavControls
