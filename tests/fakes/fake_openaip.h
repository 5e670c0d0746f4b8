// openAIP's export store on a loopback port, as its clients see it: files held with their ETags
// under /openaip-system-exports/<name>, "Range: bytes=a-b" answered 206 with Content-Range,
// If-None-Match answered 304 when it names the file's ETag, If-Match answered 412 when it doesn't,
// 404 for a file it hasn't and 410 for one it no longer has. It can ignore Range (answering 200
// with the whole file), refuse a file with any status, stall its answers, and change a file's ETag right
// after the first request for it, as when the export is replaced in the middle of a download. Every request
// is logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fake_site.h"

namespace tbn::testing {

class FakeExportStore {
 public:
  static constexpr std::string_view prefix = "/openaip-system-exports/";

  FakeExportStore() {
    site_.respond_with([this](const FakeSite::Request& request) { return answer(request); });
  }

  std::string base() const { return site_.base(); }

  void put(const std::string& name, std::string body, std::string etag) {
    std::lock_guard lock(mutex_);
    files_[name] = {std::move(body), std::move(etag)};
    gone_.erase(name);
  }
  // 410 from now on.
  void withdraw(const std::string& name) {
    std::lock_guard lock(mutex_);
    files_.erase(name);
    gone_.insert(name);
  }
  // Every request for the file is answered with this status.
  void refuse(const std::string& name, int status) {
    std::lock_guard lock(mutex_);
    refused_[name] = status;
  }
  void ignore_range(bool ignore) {
    std::lock_guard lock(mutex_);
    ignore_range_ = ignore;
  }
  void stall(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    stall_ = delay;
  }
  // The file's ETag becomes `etag` once the next request without If-Match (a download's first) has
  // been answered.
  void change_etag_after_first(const std::string& name, std::string etag) {
    std::lock_guard lock(mutex_);
    changes_[name] = std::move(etag);
  }

  std::vector<FakeSite::Request> requests() const { return site_.requests(); }
  std::vector<FakeSite::Request> requests_for(const std::string& name) const {
    return site_.requests_to(std::string(prefix) + name);
  }

 private:
  struct File {
    std::string body;
    std::string etag;
  };

  FakeSite::Answer answer(const FakeSite::Request& request) {
    std::lock_guard lock(mutex_);
    FakeSite::Answer out;
    out.delay = stall_;
    const std::string path = request.path();
    const std::string name = path.starts_with(prefix) ? path.substr(prefix.size()) : std::string();
    if (auto refused = refused_.find(name); refused != refused_.end()) {
      out.status = refused->second;
      return out;
    }
    const auto found = files_.find(name);
    if (found == files_.end()) {
      out.status = gone_.contains(name) ? 410 : 404;
      return out;
    }
    File& file = found->second;
    out.headers = {{"ETag", file.etag}};
    if (auto match = request.header("If-Match"); match && *match != file.etag) {
      out.status = 412;
    } else if (auto none = request.header("If-None-Match"); none && *none == file.etag) {
      out.status = 304;
    } else if (auto range = byte_range(request, file.body.size()); range && !ignore_range_) {
      out.status = 206;
      out.body = file.body.substr(range->first, range->second - range->first + 1);
      out.headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                    std::to_string(range->second) + "/" +
                                                    std::to_string(file.body.size()));
    } else {
      out.body = file.body;
    }
    // A download's first request carries no If-Match; its pieces do.
    if (auto change = changes_.find(name); change != changes_.end() && !request.header("If-Match")) {
      file.etag = change->second;
      changes_.erase(change);
    }
    return out;
  }

  // "bytes=a-b", the end cut to the file's last byte.
  static std::optional<std::pair<std::uint64_t, std::uint64_t>> byte_range(const FakeSite::Request& request,
                                                                           std::uint64_t size) {
    const auto value = request.header("Range");
    if (!value || !value->starts_with("bytes=")) return std::nullopt;
    const auto dash = value->find('-');
    if (dash == std::string::npos || size == 0) return std::nullopt;
    const std::uint64_t first = std::stoull(value->substr(6, dash - 6));
    const std::uint64_t last = std::min<std::uint64_t>(std::stoull(value->substr(dash + 1)), size - 1);
    if (first > last) return std::nullopt;
    return std::pair(first, last);
  }

  std::mutex mutex_;
  std::map<std::string, File> files_;
  std::set<std::string> gone_;
  std::map<std::string, std::string> changes_;
  std::map<std::string, int> refused_;
  bool ignore_range_ = false;
  std::chrono::milliseconds stall_{0};
  // Last, so that it stops answering before what it answers from goes.
  FakeSite site_;
};

}  // namespace tbn::testing
