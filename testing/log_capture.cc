/*
 * Points the default logger's normal and error streams at one ostream backed by a mutex-guarded
 * string buffer. The constructor saves and the destructor restores both streams and the level.
 * Readers always get a copy of the text taken under the lock.
 */
#include "testing/log_capture.h"

#include <mutex>
#include <sstream>
#include <streambuf>

namespace testing_support {

// The logger writes each line under its own lock, but the test reads from
// its own thread: the text has a lock of its own.
class LogCapture::Buffer : public std::streambuf {
 public:
  // Returns a copy, so the test can read while logging threads keep appending.
  std::string Text() const {
    std::lock_guard lock(mu_);
    return text_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    text_.clear();
  }

 protected:
  // No put area is ever set, so every write reaches either this function or xsputn. Both take the
  // same lock.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      std::lock_guard lock(mu_);
      text_.push_back(static_cast<char>(c));
    }
    // not_eof turns an eof argument into a success value, so the stream is never marked bad.
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard lock(mu_);
    text_.append(s, static_cast<size_t>(n));
    return n;
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

// `stream_` takes `buffer_.get()`, which is valid only because `buffer_` is declared, and so
// built, before `stream_`.
LogCapture::LogCapture(qxlog::Level level) : buffer_(std::make_unique<Buffer>()), stream_(buffer_.get()) {
  qxlog::Logger& logger = qxlog::Default();
  saved_out_ = logger.Out;
  saved_error_out_ = logger.ErrorOut;
  saved_level_ = logger.GetLevel();
  logger.Out = &stream_;
  logger.ErrorOut = &stream_;
  logger.SetLevel(level);
}

LogCapture::~LogCapture() {
  qxlog::Logger& logger = qxlog::Default();
  logger.Out = saved_out_;
  logger.ErrorOut = saved_error_out_;
  logger.SetLevel(saved_level_);
}

// Changes the live level only; the destructor still restores the level saved at construction.
void LogCapture::SetLevel(qxlog::Level level) { qxlog::Default().SetLevel(level); }

std::string LogCapture::Text() const { return buffer_->Text(); }

std::vector<std::string> LogCapture::Messages() const {
  std::vector<std::string> messages;
  std::istringstream in(buffer_->Text());
  for (std::string line; std::getline(in, line);) {
    // Cuts only when the line also ends with "\"}": `ready {"src":"a.cc:3"}` becomes `ready`, and
    // other lines pass unchanged.
    const size_t at = line.rfind(" {\"src\":\"");
    if (at != std::string::npos && line.ends_with("\"}")) line.resize(at);
    messages.push_back(line);
  }
  return messages;
}

void LogCapture::Clear() { buffer_->Clear(); }

}  // namespace testing_support
