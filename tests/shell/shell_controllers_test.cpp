/*
 * Checks the shared controller store in two respects: what it makes and what it keeps alive.
 * Preview controllers come from the class registry by name and are cached, while the toolbar and
 * common preview are held weakly and the root strongly.
 */
#include "shell/shell_controllers.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "shell/preview_view_controller.h"

namespace shell_controllers_test {

// The store only keeps and hands back the controllers' pointers, so the
// tests use handles that own some memory and are never dereferenced.
template <class T>
std::shared_ptr<T> opaqueHandle() {
  // Using max_align_t gives the address an alignment fit for ordinary types. The aliasing pointer
  // shares the block's count, so the last reset frees the block and expires weak pointers without
  // running a destructor of T.
  auto owner = std::make_shared<std::max_align_t>();
  return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

TEST(ShellControllers, PreviewControllersAreMadeOnceByClassName) {
  PXShellControllers& store = PXShellControllers::shared();
  int made = 0;
  // The factory counts its calls, so two equal pointers with made at 1 prove the second lookup
  // came from the cache.
  fnd::ClassRegistry<PXPreviewViewController>::shared().add("PXTestPreviewViewController", [&made] {
    ++made;
    return opaqueHandle<PXPreviewViewController>();
  });

  auto first = store.getPreviewViewControllerFromClassName("PXTestPreviewViewController");
  auto second = store.getPreviewViewControllerFromClassName("PXTestPreviewViewController");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(made, 1);

  fnd::LogCapture capture;
  EXPECT_EQ(store.getPreviewViewControllerFromClassName("PXNoSuchPreviewViewController"), nullptr);
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"previewViewControllerClassName[PXNoSuchPreviewViewController] isn't exist."});
}

TEST(ShellControllers, ControllersHeldByOthersAreKeptWeakly) {
  PXShellControllers& store = PXShellControllers::shared();
  auto toolbar = opaqueHandle<PXTopToolbarViewController>();
  auto preview = opaqueHandle<PXPreviewViewController>();
  auto root = opaqueHandle<PXRootViewController>();
  store.setTopToolbarViewController(toolbar);
  store.setCommonPreviewViewController(preview);
  store.setRootViewController(root);
  EXPECT_EQ(store.topToolbarViewController(), toolbar);

  toolbar.reset();
  preview.reset();
  root.reset();
  EXPECT_EQ(store.topToolbarViewController(), nullptr);
  EXPECT_EQ(store.commonPreviewViewController(), nullptr);
  EXPECT_NE(store.rootViewController(), nullptr) << "the root controller is owned";
  // The store is shared by the whole process, so the owned root is let go here.
  store.setRootViewController(nullptr);
}

}  // namespace
