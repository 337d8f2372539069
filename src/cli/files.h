#pragma once
// Host paths the commands are given: the directory part ("." when it has
// none) and the name.
#include "platform/core/text.h"

namespace kx::cli {

using text::base_name;
using text::dir_of;

}  // namespace kx::cli
