// Every handle that owns an open file, a mapping or a held lock gives it
// back when destroyed; a copy would give it back twice (or close a
// descriptor another copy still uses), so none of them can be copied.
#include <gtest/gtest.h>

#include <type_traits>

#include "platform/fs/file_system.h"
#include "platform/xbase/dbf.h"
#include "platform/xbase/memo.h"
#include "platform/xbase/new_table.h"
#include "platform/xbase/ntx.h"
#include "platform/xbase/ntx_impl.h"

namespace kx::xbase::test {
namespace {

template <class T>
constexpr bool not_copyable = !std::is_copy_constructible_v<T> && !std::is_copy_assignable_v<T>;

TEST(OwningHandles, CannotBeCopied) {
  static_assert(not_copyable<File>);
  static_assert(not_copyable<FileView>);
  static_assert(not_copyable<Table>);
  static_assert(not_copyable<MemoFile>);
  static_assert(not_copyable<NewTable>);
  static_assert(not_copyable<NtxFile>);
  static_assert(not_copyable<NtxGuard>);
  SUCCEED();
}

}  // namespace
}  // namespace kx::xbase::test
