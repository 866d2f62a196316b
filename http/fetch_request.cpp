/*
 * Holds one download as a shared group, which carries the folder and the front of the URL, plus a
 * single string with the rest of the URL and, where needed, the local name. The constructor
 * decides whether the name must be stored, and name() relies on that decision when it reads the
 * string back.
 */
#include <utility>

#include "http/fetch.h"

namespace {

// Whether `base` followed by `rest` ends in "/" and `name`: the name need not be held then.
bool endsInName(std::string_view base, std::string_view rest, std::string_view name) {
  // name() would cut a name holding "/" to its last segment, so such a name is stored.
  if (name.empty() || name.find('/') != std::string_view::npos) return false;
  if (rest.size() > name.size())
    return rest.substr(rest.size() - name.size()) == name &&
           rest[rest.size() - name.size() - 1] == '/';
  return rest == name && !base.empty() && base.back() == '/';
}

}  // namespace

FetchRequest::FetchRequest(std::string url, FolderHandle folder, std::string_view name) {
  auto own = std::make_shared<FetchGroup>();
  own->folder = std::move(folder);
  *this = FetchRequest(std::move(own), url, name);
}

FetchRequest::FetchRequest(std::shared_ptr<const FetchGroup> group, std::string_view rest,
                           std::string_view name, std::uint32_t index)
    : group(std::move(group)), index(index), urlSize_(static_cast<std::uint32_t>(rest.size())) {
  // The parameter has been moved from, so this->group must be read. "x0" with name "0" stores
  // "x00" and urlSize_ 2.
  const bool named = !endsInName(this->group->urlBase, rest, name);
  parts_.reserve(rest.size() + (named ? name.size() : 0));
  parts_.append(rest);
  if (named) parts_.append(name);
}

std::string FetchRequest::url() const {
  std::string url;
  url.reserve(group->urlBase.size() + urlSize_);
  return url.append(group->urlBase).append(parts_, 0, urlSize_);
}

std::string FetchRequest::name() const {
  // Text past urlSize_ is a stored name; otherwise the URL's last segment is the name.
  if (parts_.size() > urlSize_) return parts_.substr(urlSize_);
  const std::size_t slash = parts_.rfind('/');
  return slash == std::string::npos ? parts_ : parts_.substr(slash + 1);
}

std::string failureLine(const FetchFailure& failure, const FetchRequest& request) {
  if (!failure.namesUrl) return failure.text;
  const std::string url = request.url();
  std::string line;
  line.reserve(failure.text.size() + url.size() + failure.afterUrl.size());
  return line.append(failure.text).append(url).append(failure.afterUrl);
}

const std::shared_ptr<const FetchFailure>& FetchOutcome::notFetched() {
  static const std::shared_ptr<const FetchFailure> failure =
      std::make_shared<const FetchFailure>(FetchFailure::saying("not fetched"));
  return failure;
}
