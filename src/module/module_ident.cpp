// The shared module is assembled from the static libraries of src/; its
// entry point LoadAddons comes from vmfs_addons. This unit only stamps the
// file with a name `strings` can find.

namespace {

[[gnu::used]] const char kModuleIdent[] = "@(#) vmfs_item_provider";

}  // namespace
