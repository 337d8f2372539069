// Allocation counts of the pop-up paths: drawing primitives allocate
// nothing, saving a rectangle allocates once (and not at all when a stack
// entry's storage is reused).
#include <cstdlib>
#include <new>

#include "ui/colour.h"
#include "ui/dialog.h"
#include "ui/screen.h"
#include "ui_fixture.h"

namespace {
bool g_counting = false;
long g_allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kx::ui::testing {
namespace {

// Allocations made by f.
template <typename F>
long allocations(F&& f) {
  g_allocations = 0;
  g_counting = true;
  f();
  g_counting = false;
  return g_allocations;
}

using AllocTest = UiTest;

TEST_F(AllocTest, PrimitivesAllocateNothing) {
  fill_pattern();
  const std::string saved = SAVESCREEN(ui);
  EXPECT_EQ(allocations([&] {
              BOX(ui, 2, 2, 22, 77, kSingleB, 0x1F, 1, 8);
              BOX(ui, 3, 3, 20, 70, kMFrameStart, -1, 256 + 3, 7);
              SCROLL(ui, 0, 0, 24, 79, 3, 0x17);
              SCROLL(ui, 0, 0, 24, 79, 0);
              SETATTR(ui, 0, 0, 24, 79, kDullClr);
              PRINT(ui, 0, 0, "text", 0x1E, 2000);
              RESTSCREEN(ui, saved);
              LINEDULL(ui, 5, 0, 80);
            }),
            0);
}

TEST_F(AllocTest, ScreenStackSavesWithOneAllocationPerRectangle) {
  fill_pattern();
  EXPECT_EQ(allocations([&] { PUSHDULL(ui); }), 1);  // the whole screen
  EXPECT_EQ(allocations([&] { POPDULL(ui); }), 0);
  EXPECT_EQ(allocations([&] {
              PUSHDULL(ui);  // the entry's storage is reused
              POPDULL(ui);
            }),
            0);
  EXPECT_EQ(allocations([&] { SAVESCREEN(ui, 9, 25, 17, 55); }), 1);
}

TEST_F(AllocTest, YesNoBoxAllocationsDoNotDependOnItsSize) {
  M_DATA(ui, 22, 1);
  fill_pattern();
  keys({keys::kRight, keys::kLeft, 'Y'});
  const long small = allocations([&] { M_QUERY(ui, "Exit System"); });
  keys({keys::kRight, keys::kLeft, 'Y'});
  const std::string text(60, 'x');
  const long large = allocations([&] { M_QUERY(ui, text); });
  // The text, its centred copy and the saved region; nothing per cell.
  EXPECT_LE(small, 3);
  EXPECT_LE(large, 3);
  EXPECT_EQ(allocations([&] {
              COLOR_N(ui);
              COLOR_E(ui);
            }),
            0);
}

}  // namespace
}  // namespace kx::ui::testing
