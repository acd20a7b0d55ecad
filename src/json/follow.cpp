#include "json/follow.h"

#include <new>
#include <system_error>

namespace json {

namespace {

// How far ahead of a sleeping reader the writer gets before it wakes it.
constexpr size_t kWakeStep = size_t(256) << 10;

}  // namespace

void GrowingText::publish(size_t size) { size_.advance(size); }

void GrowingText::close(bool abandon) {
  if (abandon) abandoned_.store(true);
  size_.end();
}

bool GrowingText::more(const char*& end) {
  const size_t have = static_cast<size_t>(end - data_);
  for (;;) {
    if (abandoned_.load(std::memory_order_acquire)) return false;
    const bool closed = size_.ended();
    // Read after the close was seen, the size is the last one published.
    size_t size = size_.count();
    if (size > have) {
      end = data_ + size;
      return true;
    }
    if (closed) return false;
    if (write_) {
      write_();
    } else {
      size_.waitFor(have + kWakeStep);
    }
  }
}

LocateFollower::LocateFollower(std::vector<std::string> path, Check check) : names_(std::move(path)), check_(check) {
  for (const std::string& name : names_) path_.emplace_back(name);
}

LocateFollower::~LocateFollower() {
  if (reader_.joinable()) finish(false);
}

bool LocateFollower::start(const char* data) {
  text_.emplace(data);
  try {
    reader_ = std::thread([this] {
      try {
        found_ = locate(*text_, path_, check_);
      } catch (const std::bad_alloc&) {
        failed_ = true;  // the text is read afterwards instead
      }
    });
  } catch (const std::system_error&) {
    text_.reset();
    return false;
  } catch (const std::bad_alloc&) {
    text_.reset();
    return false;
  }
  return true;
}

void LocateFollower::publish(size_t size) {
  size_ = size;
  text_->publish(size);
}

void LocateFollower::finish(bool whole) {
  if (!reader_.joinable()) return;
  text_->close(!whole);
  reader_.join();
  whole_ = whole;
}

std::optional<Located> LocateFollower::result(std::string_view text) const {
  if (!whole_ || failed_ || text.size() != size_) return std::nullopt;
  Located out = found_;
  if (out.value) out.value = text.substr(static_cast<size_t>(out.value->data() - text_->data()), out.value->size());
  return out;
}

}  // namespace json
