#include "app/shell/task_count.h"

#include <nlohmann/json.hpp>

namespace vostrel::app {
namespace {

// Counts the elements of the top-level "data" list; everything else is only stepped over.
class DataListCounter final : public nlohmann::json_sax<json> {
 public:
  std::int64_t count = 0;
  bool sawData = false;
  bool sawError = false;
  bool dataIsNull = false;
  bool badShape = false;

  bool null() override { return value(true); }
  bool boolean(bool) override { return value(false); }
  bool number_integer(number_integer_t) override { return value(false); }
  bool number_unsigned(number_unsigned_t) override { return value(false); }
  bool number_float(number_float_t, const string_t&) override { return value(false); }
  bool string(string_t&) override { return value(false); }
  bool binary(binary_t&) override { return value(false); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) topIsObject_ = true;
    if (inData() && depth_ == 2) ++count;
    if (depth_ == 1 && key_ == "data") badShape = true;
    ++depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 1) {
      key_ = k;
      if (k == "data") sawData = true;
      if (k == "error") sawError = true;
    }
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1 && key_ == "data") dataList_ = true;
    if (inData() && depth_ == 2) badShape = true;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    if (depth_ == 1) dataList_ = false;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool topIsObject() const { return topIsObject_; }

 private:
  bool inData() const { return dataList_; }
  bool value(bool isNull) {
    if (depth_ == 1 && key_ == "data") {
      if (isNull) {
        dataIsNull = true;
      } else {
        badShape = true;
      }
    }
    if (inData() && depth_ == 2) badShape = true;
    return true;
  }

  int depth_ = 0;
  bool topIsObject_ = false;
  bool dataList_ = false;
  std::string key_;
};

}  // namespace

Result<std::int64_t> countTasksInReply(const std::string& replyText) {
  DataListCounter counter;
  const bool parsed = json::sax_parse(replyText, &counter);
  // Errors and odd replies get the ordinary decoding, which says what is wrong.
  if (!parsed || !counter.topIsObject() || counter.sawError) {
    Result<json> decoded = CoreService::decodeReply(replyText);
    if (!decoded) return fail(decoded.error());
  }
  if (!parsed || !counter.topIsObject()) return fail(CoreError::parse("core reply is not a JSON object"));
  if (counter.badShape) return fail(CoreError::parse("Task list: expected a list of task objects"));
  return counter.count;
}

Future<std::int64_t> countListedTasks(CoreService& core, const TraceContext& ctx) {
  return core.callWorker(CoreService::buildRPCEnvelope(ctx, "Task", "List", json::object()))
      .map([](const std::string& text) { return countTasksInReply(text); });
}

}  // namespace vostrel::app
