/*
 * Builds errors and searches the tree of causes behind them. A wrapping error has no kind of its
 * own, so matching a kind and finding a code both work by descending into the causes.
 */
#include "core/base/error.h"

namespace vostrel::base {

Error ErrorKind::operator()() const { return (*this)(message_); }

Error ErrorKind::operator()(std::string message) const {
  Error e(std::move(message));
  // The address is the identity that is() compares, so a kind has to outlive the errors made from
  // it.
  e.kind_ = this;
  return e;
}

const std::string& Error::code() const {
  if (!code_.empty() || causes_.empty()) return code_;
  return causes_.front()->code();
}

bool Error::is(const ErrorKind& kind) const {
  if (kind_ == &kind) return true;
  for (const auto& c : causes_)
    if (c->is(kind)) return true;
  return false;
}

bool Error::is(const Error& target) const {
  if (target.kind_ != nullptr) return is(*target.kind_);
  // An unnamed target matches by message, and only an unnamed error without causes; wrapped ones
  // are reached through the loop below.
  if (kind_ == nullptr && message_ == target.message_ && causes_.empty()) return true;
  for (const auto& c : causes_)
    if (c->is(target)) return true;
  return false;
}

Error Error::wrap(std::string_view context) const {
  return wrapping(std::string(context) + ": " + message_, {*this});
}

Error Error::wrapZh(std::string_view context) const {
  return wrapping(std::string(context) + "：" + message_, {*this});
}

Error Error::wrapping(std::string message, std::vector<Error> causes) {
  Error e(std::move(message));
  e.causes_.reserve(causes.size());
  // Causes are shared and const, so copying an error later copies pointers, not the tree.
  for (auto& c : causes) e.causes_.push_back(std::make_shared<const Error>(std::move(c)));
  return e;
}

}  // namespace vostrel::base
