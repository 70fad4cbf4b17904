// The Boot Maintenance Manager: its form set is installed with the other pages and linked from
// the front page; its storage, menus, commit and callback live in this folder.
#pragma once

#include "../Setup.h"

inline constexpr EFI_FORM_ID kBootMaintMainFormId = 0x1001;
