/*
 * Turns typed text into a UserPath and walks the provider's folders to find the item it names.
 * Locate starts at the session's root key and calls List once per name. At each level it keeps the
 * single child whose name matches and, at the first level, whose key names the requested machine
 * according to MachineOfKey. List collects one folder through a Request, counts items and folders
 * in the shared Progress, and sorts the result with SortListing.
 */
#include "browser.h"

#include <algorithm>

#include "item_view.h"
#include "uri/uri.h"

namespace Browse {
namespace {

// Empty parts are dropped, so "a//b/" gives {"a", "b"} and "/" gives none; SplitWide below does
// the same for UTF-16 text.
std::vector<std::string> SplitBytes(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == '/') {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

std::vector<std::u16string> SplitWide(const std::u16string& text) {
  std::vector<std::u16string> parts;
  std::u16string part;
  for (char16_t c : text) {
    if (c == u'/') {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

// Only text of exactly 36 characters that StringToGuid accepts gives a GUID; anything else gives
// nullopt.
std::optional<Common::Guid> ParseGuid(const std::string& text) {
  Common::Guid guid;
  if (text.size() != 36 || !Common::StringToGuid(text.c_str(), guid)) return std::nullopt;
  return guid;
}

// Folders (and datastores) before files, then by the bytes of the names.
// The sort keys are read once per item, not once per comparison.
void SortListing(std::vector<std::unique_ptr<Gtob::Gxt::Item>>& items) {
  struct Keyed {
    bool container;
    std::u16string name;
    std::unique_ptr<Gtob::Gxt::Item> item;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(items.size());
  for (std::unique_ptr<Gtob::Gxt::Item>& item : items) {
    const std::string type = item->GetKey().type;
    keyed.push_back({type == kDirType || type == kSysRootType, item->GetName(), std::move(item)});
  }
  // Names compare by UTF-16 code units, and the stable sort keeps the provider's order among items
  // whose keys are equal.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.container != b.container) return a.container;
    return a.name < b.name;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) items[i] = std::move(keyed[i].item);
}

}  // namespace

bool ParseUserPath(const std::string& text, UserPath& path, std::string& error) {
  path = UserPath();
  // Text starting with "zvfs:" is read as a full key id: an outer URI whose query is itself a URI,
  // with the machine GUID as its host and the names as its path.
  if (text.rfind("zvfs:", 0) == 0) {
    try {
      const std::u16string wide = NameFromBytes(text);
      const Common::UriComponents outer = Common::ParseUri(wide);
      if (outer.query.empty()) return true;  // the top: every machine
      const Common::UriComponents inner = Common::ParseUri(outer.query);
      path.machine = ParseGuid(Utf8(inner.host));
      if (!path.machine) {
        error = "'" + text + "' names no machine";
        return false;
      }
      path.names = SplitWide(inner.path);
      return true;
    } catch (const Common::Error& e) {
      error = "'" + text + "' is not a key: " + Utf8(e.Message());
      return false;
    }
  }
  std::string rest = text;
  const std::string::size_type colon = text.find(':');
  // A machine prefix is recognised only when the first colon follows exactly 36 characters;
  // otherwise the whole text, colons included, is the path.
  if (colon == 36) {
    path.machine = ParseGuid(text.substr(0, colon));
    if (!path.machine) {
      error = "'" + text.substr(0, colon) + "' is not a machine GUID";
      return false;
    }
    rest = text.substr(colon + 1);
  }
  // Each part goes through NameFromBytes so it compares equal to the listed names, whose bytes
  // that are not UTF-8 are mapped into U+F700..U+F7FF.
  for (const std::string& part : SplitBytes(rest)) path.names.push_back(NameFromBytes(part));
  return true;
}

// A key id without a query, or one that fails to parse at either level, gives nullopt rather than
// an error.
std::optional<Common::Guid> MachineOfKey(const Gtob::Gxt::ItemKey& key) {
  try {
    const Common::UriComponents outer = Common::ParseUri(key.id);
    if (outer.query.empty()) return std::nullopt;
    return ParseGuid(Utf8(Common::ParseUri(outer.query).host));
  } catch (const Common::Error&) {
    return std::nullopt;
  }
}

Listing Browser::List(const Gtob::Gxt::ItemKey& key) {
  Listing listing;
  std::mutex mutex;
  Request request([&](std::unique_ptr<Gtob::Gxt::Item> item) {
    progress_.items.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex);
    listing.items.push_back(std::move(item));
    return false;
  });
  std::shared_ptr<Async::Job> job =
      session_.Provider().GetChildren(key, session_.RequestOptions(), request, request);
  listing.error = request.Wait(job, &listing.interrupted, tick_);
  progress_.folders.fetch_add(1, std::memory_order_relaxed);
  // Taking the lock before reading items keeps the count and the sort from overlapping an append
  // by the request's callback.
  std::lock_guard<std::mutex> lock(mutex);
  // Reaching the limit is taken as a cut listing, so a folder of exactly kListingLimit items is
  // marked capped too.
  listing.capped = listing.items.size() >= kListingLimit;
  SortListing(listing.items);
  return listing;
}

// With no names the loop does not run and the result has a null item, which stands for the
// machine-level root.
Browser::Located Browser::Locate(const UserPath& path) {
  Located located;
  Gtob::Gxt::ItemKey key = Session::RootKey();
  std::string shown;  // the path walked so far, for messages
  for (std::size_t depth = 0; depth < path.names.size(); ++depth) {
    const std::u16string& name = path.names[depth];
    Listing listing = List(key);
    if (listing.interrupted) {
      located.interrupted = true;
      return located;
    }
    if (listing.error) {
      located.error = (shown.empty() ? std::string("/") : shown) + ": " + Utf8(listing.error.Message());
      return located;
    }
    std::vector<std::unique_ptr<Gtob::Gxt::Item>> matches;
    for (std::unique_ptr<Gtob::Gxt::Item>& item : listing.items) {
      const ItemInfo info = ReadItem(*item);
      // An error item anywhere in the folder aborts the walk, even when its name is not the one
      // being sought.
      if (info.isError) {
        located.error = (shown.empty() ? std::string("/") : shown) + ": " + info.errorText;
        return located;
      }
      if (info.name != name) continue;
      // The machine filter applies only at depth 0; below that, the chosen parent's key already
      // fixes the machine.
      if (depth == 0 && path.machine && MachineOfKey(item->GetKey()) != path.machine) continue;
      matches.push_back(std::move(item));
    }
    const std::string next = shown.empty() ? NameBytes(name) : shown + "/" + NameBytes(name);
    if (matches.empty()) {
      located.error = next + ": no such file or folder";
      if (listing.capped)
        located.error += " among the first " + std::to_string(kListingLimit) + " items of " +
                         (shown.empty() ? std::string("/") : shown);
      return located;
    }
    if (matches.size() > 1) {
      located.error = next + ": the name is on more than one machine; write <GUID>:" + next;
      return located;
    }
    std::unique_ptr<Gtob::Gxt::Item> found = std::move(matches.front());
    // The last name may be a file, but each earlier one must be a container so that its key can be
    // listed next.
    if (depth + 1 < path.names.size() && !ReadItem(*found).isContainer) {
      located.error = next + ": not a folder";
      return located;
    }
    key = found->GetKey();
    located.item = std::move(found);
    shown = next;
  }
  return located;
}

}  // namespace Browse
